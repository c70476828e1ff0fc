#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

#include "fleet_inventory_tracker.h"
#include "fleet_view.h"
#include "inventory_choice.h"
#include "inventory_worker.h"

// The inventory of a fleet view: its file, written on the view's own thread (the view reads a broker,
// which waits for it, not sockets that overflow), and the fleet's tracker, fed by the view and polled
// twice a second, each poll's changes one transaction.
class FleetInventory : public QObject {
  Q_OBJECT

 public:
  // Opens the file the user chose. When that fails nothing is tracked, and Error() says why.
  FleetInventory(FleetView& view, const InventoryChoice& choice, QObject* parent = nullptr);
  ~FleetInventory() override;

  // Why the inventory is not kept (the opening failed, or a write later), naming the file; empty while
  // it is kept. ErrorReason() says it without the file's name.
  const QString& Error() const { return m_error; }
  const QString& ErrorReason() const { return m_errorReason; }
  const QString& Path() const { return m_path; }
  // How the file is kept, when the user should know (another journal mode than write-ahead logging).
  const QString& Notice() const { return m_notice; }
  bool IsTracking() const { return m_tracker != nullptr; }
  std::vector<MissingUnit> MissingUnits() const;

  // The last poll, so that what the view learned since is told and written before the end.
  void Finish();

 signals:
  void eventsReported(const std::vector<InventoryEvent>& events);
  // A write failed: the inventory is not kept from now on (Error() says why). Once.
  void failed();

 private:
  QString m_path;
  QString m_error;
  QString m_errorReason;
  QString m_notice;
  InventoryWorker m_worker;
  std::unique_ptr<FleetInventoryTracker> m_tracker;
  QTimer m_poll;
};
