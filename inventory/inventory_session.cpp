/*
 * Ties the inventory to one scan across two threads. The constructor starts the store's thread,
 * opens the file there and, when that went well, makes the tracker from the units read. The
 * tracker's ticks and the user's changes are then queued to the worker in the order they come.
 * Once m_error is set nothing more is queued, though the tracker goes on.
 */
#include "inventory_session.h"

#include <utility>

#include "inventory_store.h"
#include "inventory_tracker.h"
#include "inventory_worker.h"
#include "scan_core.h"

InventorySession::InventorySession(CKeloScanCore& core, const InventoryChoice& choice, QObject* parent)
    : QObject(parent) {
  InventoryLimits limits;
  limits.retentionDays = choice.retentionDays;
  m_worker = new InventoryWorker(limits);
  m_worker->moveToThread(&m_thread);
  // The worker has no parent and lives on the thread, so it is deleted there as the thread
  // finishes.
  connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
  m_thread.setObjectName(QStringLiteral("inventory"));
  m_thread.start();

  m_path = choice.path.isEmpty() ? InventoryStore::DefaultPath() : choice.path;
  std::vector<KnownUnit> known;
  StoreError error;
  // Blocking keeps the captured locals alive until Open has filled them, and needs the thread to
  // be running already.
  QMetaObject::invokeMethod(
      m_worker, [&] { error = m_worker->Open(m_path, known, m_notice, m_errorReason); },
      Qt::BlockingQueuedConnection);
  if (error) {
    m_error = *error;
    QMetaObject::invokeMethod(
        this, [this] { emit failed(m_error); }, Qt::QueuedConnection);
    return;
  }
  connect(m_worker, &InventoryWorker::failed, this, &InventorySession::Fail);

  m_tracker = new InventoryTracker(core, known, this);
  connect(m_tracker, &InventoryTracker::eventsReported, this, &InventorySession::eventsReported);
  connect(m_tracker, &InventoryTracker::tickReady, this, [this](const InventoryTick& tick) {
    // The tick is copied, since the signal's reference may be gone when the store's thread gets to
    // it.
    OnStoreThread([tick](InventoryWorker& worker) { worker.Apply(tick); });
  });
}

InventorySession::~InventorySession() {
  // Queued calls run in order: the ticks queued before are written before the store closes.
  QMetaObject::invokeMethod(
      m_worker, [worker = m_worker] { worker->Close(); }, Qt::BlockingQueuedConnection);
  m_thread.quit();
  m_thread.wait();
}

template <typename Call>
void InventorySession::OnStoreThread(Call&& call) {
  if (!m_error.isEmpty()) return;
  QMetaObject::invokeMethod(
      m_worker, [worker = m_worker, call = std::forward<Call>(call)] { call(*worker); },
      Qt::QueuedConnection);
}

void InventorySession::Fail(const QString& message, const QString& reason) {
  // The first failure stands: ticks already queued may fail as well and are not told again.
  if (!m_error.isEmpty()) return;
  m_error = message;
  m_errorReason = reason;
  emit failed(message);
}

std::vector<MissingUnit> InventorySession::MissingUnits() const {
  return m_tracker ? m_tracker->MissingUnits() : std::vector<MissingUnit>{};
}

std::optional<UnitStanding> InventorySession::Standing(UnitKey key) const {
  return m_tracker ? m_tracker->Standing(key) : std::nullopt;
}

void InventorySession::SetExpected(std::span<const UnitKey> keys, bool expected) {
  if (!m_tracker) return;
  m_tracker->SetExpected(keys, expected);
  // The span is copied into a vector, as the caller's keys may be gone when the call runs.
  OnStoreThread([keys = std::vector<UnitKey>(keys.begin(), keys.end()), expected](InventoryWorker& worker) {
    worker.SetExpected(keys, expected);
  });
  emit standingChanged();
}

void InventorySession::Forget(std::span<const UnitKey> keys) {
  if (!m_tracker) return;
  m_tracker->Forget(keys);
  OnStoreThread([keys = std::vector<UnitKey>(keys.begin(), keys.end())](InventoryWorker& worker) {
    worker.Forget(keys);
  });
  emit standingChanged();
}

void InventorySession::SetNote(UnitKey key, const QString& note) {
  if (!m_tracker) return;
  m_tracker->SetNote(key, note.toStdString());
  OnStoreThread([key, note = note.toStdString()](InventoryWorker& worker) { worker.SetNote(key, note); });
  emit standingChanged();
}
