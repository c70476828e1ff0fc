/*
 * Owns the inventory store from a successful Open until Close. Apply, Prune and the user's changes
 * first ask Writable(), so without a store or after a failed write they do nothing. Their results
 * all end in Check, which turns the first error into the one failed signal.
 */
#include "inventory_worker.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace {

constexpr std::chrono::hours kPruneInterval{24};

}  // namespace

InventoryWorker::InventoryWorker(InventoryLimits limits) : m_limits(limits) {}

InventoryWorker::~InventoryWorker() = default;

StoreError InventoryWorker::Open(const QString& path, std::vector<KnownUnit>& known, QString& notice,
                                 QString& reason) {
  m_store = std::make_unique<InventoryStore>(m_limits);
  StoreError error = m_store->Open(path);
  // Each step runs only if the one before succeeded. Pruning comes before listing, so `known`
  // holds what is left after it.
  if (!error) error = m_store->Prune(QDateTime::currentMSecsSinceEpoch());
  if (!error) error = m_store->ListUnits({}, known);
  if (error) {
    // Read before the reset, as the store that holds the reason goes with it.
    reason = m_store->FaultReason();
    m_store.reset();
    return error;
  }
  notice = m_store->Notice();
  m_pruneTimer = new QTimer(this);
  m_pruneTimer->setInterval(kPruneInterval);
  connect(m_pruneTimer, &QTimer::timeout, this, &InventoryWorker::Prune);
  m_pruneTimer->start();
  return std::nullopt;
}

void InventoryWorker::Close() {
  // The timer and the connection are this thread's: both go here.
  delete m_pruneTimer;
  m_pruneTimer = nullptr;
  m_store.reset();
}

void InventoryWorker::Check(const StoreError& error) {
  if (!error || m_failed) return;
  // Set before the signal, so a slot that calls straight back already finds the store not
  // writable.
  m_failed = true;
  emit failed(*error, m_store->FaultReason());
}

void InventoryWorker::Prune() {
  if (Writable()) Check(m_store->Prune(QDateTime::currentMSecsSinceEpoch()));
}

void InventoryWorker::Apply(const InventoryTick& tick) {
  if (Writable()) Check(m_store->Apply(tick));
}

void InventoryWorker::ChangeKnown(KnownUnitsChange change, const std::vector<UnitKey>& keys) {
  std::vector<UnitKey> unknown;
  StoreError error = ((*m_store).*change)(keys, unknown);
  // With keys A, B, C and only B unknown, the first call changes nothing and the second runs for A
  // and C. With all of them unknown there is no second call and no error.
  if (!error && !unknown.empty()) {
    std::vector<UnitKey> known;
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(known), [&unknown](const UnitKey& key) {
      return std::find(unknown.begin(), unknown.end(), key) == unknown.end();
    });
    if (!known.empty()) error = ((*m_store).*change)(known, unknown);
  }
  Check(error);
}

void InventoryWorker::SetExpected(const std::vector<UnitKey>& keys, bool expected) {
  if (!Writable()) return;
  if (expected)
    Check(m_store->Expect(keys));
  else
    ChangeKnown(&InventoryStore::Unexpect, keys);
}

void InventoryWorker::Forget(const std::vector<UnitKey>& keys) {
  if (Writable()) ChangeKnown(&InventoryStore::Forget, keys);
}

void InventoryWorker::SetNote(UnitKey key, const std::string& note) {
  if (!Writable()) return;
  std::vector<UnitKey> unknown;
  Check(m_store->Name(key, note, unknown));
}
