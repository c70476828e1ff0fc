// What the web side costs at 10,000 units: composing the body of /api/units for one scan and for the
// fleet view, and a quiet tick of a scan's web source, which renders /metrics (every unit's two series
// among them). Goal: each under 100 ms, so that an answer never waits longer.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <vector>

#include "fleet_topics.h"
#include "fleet_view.h"
#include "fleet_web_source.h"
#include "replay_engine.h"
#include "sample_stats.h"
#include "scan_core.h"
#include "scan_web_source.h"
#include "simulated_units.h"

namespace {

using kelo::bench::Percentile;
using kelo::bench::ThreadCpuMs;
using Clock = std::chrono::steady_clock;

constexpr int kAdapters = 4;
constexpr int kUnits = 10'000;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A scan that has found kUnits units, with its web source.
struct ScanWithUnits {
  ScanWithUnits() : core(engine, engine, nullptr, std::make_unique<kelo::bench::StillTimers>()) {
    core.OnBnClickedRestart();
    for (int unit = 0; unit < kUnits; ++unit) datagrams.push_back(kelo::bench::AnnouncementDatagram(unit));
    for (int unit = 0; unit < kUnits; ++unit)
      engine.Queue(unit % kAdapters, datagrams[static_cast<std::size_t>(unit)]);
    Tick();
  }
  // One poll tick, its report handed on whole (a long one goes a slice per event-loop turn).
  void Tick() {
    const std::int64_t before = source.Tick();
    core.PollAnnouncements();
    while (source.Tick() == before) QCoreApplication::processEvents();
  }

  kelo::bench::ReplayEngine engine{kAdapters};
  CKeloScanCore core;
  ScanWebSource source{core, nullptr, true};
  std::vector<std::vector<std::uint8_t>> datagrams;
};

void Report(benchmark::State& state, const std::vector<double>& ms, const std::vector<double>& cpuMs) {
  state.counters["p50_ms"] = Percentile(ms, 0.50);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  state.counters["cpu_p50_ms"] = Percentile(cpuMs, 0.50);
}

// The body of /api/units, composed afresh after a tick (a tick drops the one composed before).
void BM_ScanUnitsBody(benchmark::State& state) {
  ScanWithUnits scan;
  std::vector<double> ms, cpuMs;
  qsizetype bytes = 0;
  for (auto _ : state) {
    scan.Tick();
    const double c0 = ThreadCpuMs();
    const auto t0 = Clock::now();
    const QByteArray body = scan.source.UnitsJson();
    const auto t1 = Clock::now();
    cpuMs.push_back(ThreadCpuMs() - c0);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    ms.push_back(Milliseconds(t1 - t0));
    bytes = body.size();
  }
  if (scan.core.State().FoundCount() != kUnits) state.SkipWithError("the scan did not find every unit");
  state.counters["body_bytes"] = static_cast<double>(bytes);
  Report(state, ms, cpuMs);
}
BENCHMARK(BM_ScanUnitsBody)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// A tick that heard nothing: what it costs is the web source's, /metrics rendered with every unit's two
// series (the scan core's own share of a quiet tick is a look at its silence queue).
void BM_ScanTickWithMetrics(benchmark::State& state) {
  ScanWithUnits scan;
  std::vector<double> ms, cpuMs;
  for (auto _ : state) {
    const double c0 = ThreadCpuMs();
    const auto t0 = Clock::now();
    scan.Tick();
    const auto t1 = Clock::now();
    cpuMs.push_back(ThreadCpuMs() - c0);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    ms.push_back(Milliseconds(t1 - t0));
  }
  state.counters["metrics_bytes"] = static_cast<double>(scan.source.MetricsText().size());
  Report(state, ms, cpuMs);
}
BENCHMARK(BM_ScanTickWithMetrics)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// The fleet view's /api/units with kUnits units over ten scanners.
void BM_FleetUnitsBody(benchmark::State& state) {
  const QString prefix = QStringLiteral("kelo");
  FleetView view(prefix);
  FleetWebSource source(view, nullptr, true);
  FleetUnit unit;
  unit.text = "Woohoo LAB:1:";
  unit.firstHeard = unit.lastHeard = QDateTime::currentDateTimeUtc();
  unit.announcements = 1;
  unit.adapters = {0};
  for (int n = 0; n < kUnits; ++n) {
    unit.unitAddress = kelo::bench::SimulatedUnitAddress(n);
    unit.serialNumber = n;
    unit.units = {{static_cast<std::uint16_t>(n), 1}};
    view.OnMessage(UnitTopic(prefix, QStringLiteral("hall%1").arg(n % 10), unit.unitAddress),
                   UnitStatePayload(unit));
  }
  std::vector<double> ms, cpuMs;
  for (auto _ : state) {
    source.Tick();
    const double c0 = ThreadCpuMs();
    const auto t0 = Clock::now();
    const QByteArray body = source.UnitsJson();
    const auto t1 = Clock::now();
    cpuMs.push_back(ThreadCpuMs() - c0);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    ms.push_back(Milliseconds(t1 - t0));
    benchmark::DoNotOptimize(body.size());
  }
  if (view.Units().size() != static_cast<std::size_t>(kUnits)) state.SkipWithError("the view lacks units");
  Report(state, ms, cpuMs);
}
BENCHMARK(BM_FleetUnitsBody)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
