/*
 * Connects a fleet view's signals to a tracker and the tracker's ticks to the worker that stores
 * them. The constructor opens the file first, because the tracker starts from the units read
 * there; if that fails there is no tracker and no running timer, so the other methods check for a
 * null tracker. From then on each timeout calls Tick, whose signals carry the changes onward.
 */
#include "fleet_inventory.h"

#include <chrono>

#include "inventory_store.h"

namespace {

// As often as a scan polls: the events follow the unit states that bring them within half a second.
constexpr std::chrono::milliseconds kPollInterval{500};

InventoryLimits LimitsOf(const InventoryChoice& choice) {
  InventoryLimits limits;
  limits.retentionDays = choice.retentionDays;
  return limits;
}

}  // namespace

FleetInventory::FleetInventory(FleetView& view, const InventoryChoice& choice, QObject* parent)
    : QObject(parent),
      m_path(choice.path.isEmpty() ? InventoryStore::DefaultPath() : choice.path),
      m_worker(LimitsOf(choice)) {
  std::vector<KnownUnit> known;
  if (const StoreError error = m_worker.Open(m_path, known, m_notice, m_errorReason)) {
    m_error = *error;
    return;
  }
  connect(&m_worker, &InventoryWorker::failed, this, [this](const QString& message, const QString& reason) {
    // Only the first failure is kept and signalled, however many writes fail after it.
    if (!m_error.isEmpty()) return;
    m_error = message;
    m_errorReason = reason;
    emit failed();
  });

  m_tracker = std::make_unique<FleetInventoryTracker>(known);
  FleetInventoryTracker* tracker = m_tracker.get();
  connect(&view, &FleetView::unitChanged, tracker, &FleetInventoryTracker::OnUnitChanged);
  connect(&view, &FleetView::unitCleared, tracker, &FleetInventoryTracker::OnUnitCleared);
  connect(&view, &FleetView::scannerOnline, tracker, &FleetInventoryTracker::OnScannerOnline);
  connect(&view, &FleetView::scannerOffline, tracker, &FleetInventoryTracker::OnScannerOffline);
  connect(tracker, &FleetInventoryTracker::eventsReported, this, &FleetInventory::eventsReported);
  connect(tracker, &FleetInventoryTracker::tickReady, &m_worker, &InventoryWorker::Apply);
  m_poll.setInterval(kPollInterval);
  connect(&m_poll, &QTimer::timeout, tracker, &FleetInventoryTracker::Tick);
  m_poll.start();
}

FleetInventory::~FleetInventory() {
  // Closing does not poll, so changes since the last poll are handed on only if Finish() ran
  // before.
  m_worker.Close();
}

std::vector<MissingUnit> FleetInventory::MissingUnits() const {
  return m_tracker ? m_tracker->MissingUnits() : std::vector<MissingUnit>{};
}

void FleetInventory::Finish() {
  m_poll.stop();
  if (m_tracker) m_tracker->Tick();
}
