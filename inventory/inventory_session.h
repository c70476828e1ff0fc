#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <optional>
#include <span>
#include <vector>

#include "inventory_choice.h"
#include "inventory_types.h"

class CKeloScanCore;
class InventoryTracker;
class InventoryWorker;

// The inventory of one scan: the tracker over the scan core on the scan's thread, and the store on a
// thread of its own, which takes each report's changes by queued call, so that the scan's thread never
// waits on the file after the opening.
class InventorySession : public QObject {
  Q_OBJECT

 public:
  // Opens the store and waits for its units, which the tracker needs before the first report; prunes
  // by the retention at the opening and then once a day. Makes the tracker on `core`, so it must be made
  // before anything that may stop or restart the core from its own slots connects to the core (see
  // InventoryTracker). An opening that fails makes no tracker: there is nothing to compare with.
  InventorySession(CKeloScanCore& core, const InventoryChoice& choice, QObject* parent = nullptr);
  // Writes what is pending and closes the store.
  ~InventorySession() override;

  // Why the inventory is not kept (the opening failed, or a write failed later), naming the file;
  // empty while it is kept.
  QString Error() const { return m_error; }
  // The same without the file's name; and the file.
  QString ErrorReason() const { return m_errorReason; }
  QString Path() const { return m_path; }
  // Whether the inventory follows the scan: its opening went well (a write that failed later does
  // not end that; the file is then no longer written).
  bool IsTracking() const { return m_tracker != nullptr; }
  // How the file is kept, when the user should know (a journal mode other than write-ahead logging);
  // empty when nothing.
  QString Notice() const { return m_notice; }
  // The expected units not heard in this run, or missing now; none without a tracker.
  std::vector<MissingUnit> MissingUnits() const;
  // What the inventory knows of a unit; nothing when it does not know it.
  std::optional<UnitStanding> Standing(UnitKey key) const;

  // The user's changes: the tracker takes them at once, so missing units and events follow them, and
  // the store writes them on its thread.
  void SetExpected(std::span<const UnitKey> keys, bool expected);
  void Forget(std::span<const UnitKey> keys);
  void SetNote(UnitKey key, const QString& note);

 signals:
  // The tracker's events, as each report of the core brought them.
  void eventsReported(const std::vector<InventoryEvent>& events);
  // Once: the inventory is not kept from now on (Error() says why). For an opening that failed it comes
  // on the event loop's first turn after the session was made, so that whoever connects to it learns it.
  void failed(const QString& reason);
  // Marks or notes changed.
  void standingChanged();

 private:
  void Fail(const QString& message, const QString& reason);
  // Runs `call` on the store's thread, unless the inventory is not kept.
  template <typename Call>
  void OnStoreThread(Call&& call);

  QThread m_thread;
  InventoryWorker* m_worker = nullptr;  // lives on m_thread
  InventoryTracker* m_tracker = nullptr;
  QString m_path;
  QString m_error;
  QString m_errorReason;
  QString m_notice;
};
