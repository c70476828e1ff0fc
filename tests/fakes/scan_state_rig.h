#pragma once

#include <QList>
#include <memory>
#include <utility>
#include <vector>

#include "fake_scan_engine.h"
#include "fake_scan_timers.h"
#include "scan_core.h"

// A scan state filled the way the scan core fills it, for tests of what reads it: the records of a fake
// engine's table, listed by a restart, and announcements heard through the core's ticks on a clock the
// test moves. Announcements keep the receive times they are given.
class ScanStateRig {
 public:
  explicit ScanStateRig(std::vector<FakeAdapter> adapters = {}) {
    engine.adapters = std::move(adapters);
    auto timers = std::make_unique<FakeScanTimers>();
    m_timers = timers.get();
    m_timers->onTimer = [](int) {};
    core = std::make_unique<CKeloScanCore>(engine, engine, nullptr, std::move(timers));
    QObject::connect(core.get(), &CKeloScanCore::announcementsAccepted,
                     [this](const QList<AcceptedAnnouncement>& batch) { m_lastBatch += batch; });
    core->OnBnClickedRestart();
  }

  const ScanState& State() const { return core->State(); }

  // Hears `announcement` on record `adapterIndex` in a tick of its own; returns what the tick accepted.
  QList<AcceptedAnnouncement> Hear(int adapterIndex, const Announcement& announcement) {
    return Hear({{adapterIndex, announcement}});
  }
  // Hears each (record, announcement) in one tick, in order; returns what the tick accepted.
  QList<AcceptedAnnouncement> Hear(const std::vector<std::pair<int, Announcement>>& announcements) {
    for (const auto& [index, announcement] : announcements) engine.Send(index, announcement);
    m_lastBatch.clear();
    core->PollAnnouncements();
    return m_lastBatch;
  }
  // Runs a tick at the clock's time: the changes the test queued on the engine are applied, drops
  // reported.
  void Tick() { core->PollAnnouncements(); }
  // Moves the clock to `monotonicMs` after the rig's start and runs a tick there: units not heard for
  // longer than their threshold fall silent.
  void TickAt(long monotonicMs) {
    m_timers->Advance(monotonicMs - m_timers->NowMs());
    core->PollAnnouncements();
  }

  // Moves the clock to `monotonicMs` after the rig's start without a tick, as while the scan is stopped.
  void AdvanceTo(long monotonicMs) { m_timers->Advance(monotonicMs - m_timers->NowMs()); }

  // Where the clock stands: monotonic milliseconds since the rig's start.
  long NowMs() const { return m_timers->NowMs(); }

  FakeScanEngine engine;
  std::unique_ptr<CKeloScanCore> core;

 private:
  FakeScanTimers* m_timers = nullptr;
  QList<AcceptedAnnouncement> m_lastBatch;
};
