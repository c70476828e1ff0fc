#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "inventory_store.h"

class QTimer;

// The inventory store on a thread of its own: a Qt SQL connection belongs to the thread that made it,
// so the worker makes, uses and closes its store only there, and is called only through queued
// calls. After a write fails it writes nothing more, so nothing stored is overwritten by a run that
// has lost track of what the file holds.
class InventoryWorker : public QObject {
  Q_OBJECT

 public:
  explicit InventoryWorker(InventoryLimits limits);
  ~InventoryWorker() override;

  // Opens the store at `path`, prunes it and loads its units; then prunes once a day. Failing, also
  // gives the reason without the file's name.
  StoreError Open(const QString& path, std::vector<KnownUnit>& known, QString& notice, QString& reason);
  // Closes the store; everything queued before was written.
  void Close();

  void Apply(const InventoryTick& tick);
  void SetExpected(const std::vector<UnitKey>& keys, bool expected);
  void Forget(const std::vector<UnitKey>& keys);
  void SetNote(UnitKey key, const std::string& note);

 signals:
  // A write failed: the inventory is not kept from now on. Once. `message` names the file, `reason`
  // does not.
  void failed(const QString& message, const QString& reason);

 private:
  void Prune();
  // Whether the store is there to write to.
  bool Writable() const { return m_store && !m_failed; }
  void Check(const StoreError& error);
  // Runs a change that discards the lot when one unit is unknown again for the known ones alone: a
  // unit the file has not kept yet has nothing there to change.
  using KnownUnitsChange = StoreError (InventoryStore::*)(std::span<const UnitKey>, std::vector<UnitKey>&);
  void ChangeKnown(KnownUnitsChange change, const std::vector<UnitKey>& keys);

  InventoryLimits m_limits;
  std::unique_ptr<InventoryStore> m_store;
  QTimer* m_pruneTimer = nullptr;
  bool m_failed = false;
};
