// Heap bytes per distinct unit with 1,000,000 units found: the scan core's registry alone (all the
// terminal mode keeps per unit) and with the window's found-unit list (its model and its view, shown
// on the offscreen platform). Every unit announces once, 1,000 per tick, as the poll ticks would hand
// them on.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <vector>

#include "replay_engine.h"
#include "scan_core.h"
#include "simulated_units.h"
#include "uniform_row_view.h"
#include "unit_log_model.h"

namespace {

constexpr int kPerTick = 1000;

double HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// Feeds `units` distinct units through the core's poll tick; `afterTick` runs after each tick.
template <typename AfterTick>
void FindUnits(kelo::bench::ReplayEngine& engine, CKeloScanCore& core, int units, AfterTick afterTick) {
  std::vector<std::vector<std::uint8_t>> datagrams(kPerTick);
  for (int first = 0; first < units; first += kPerTick) {
    for (int j = 0; j < kPerTick; ++j) {
      datagrams[static_cast<std::size_t>(j)] = kelo::bench::AnnouncementDatagram(first + j);
      engine.Queue(j % 4, datagrams[static_cast<std::size_t>(j)]);
    }
    core.PollAnnouncements();
    afterTick();
  }
}

// Goal: at most 256 bytes per distinct unit at 1,000,000 units.
void BM_TerminalMemoryPerUnit(benchmark::State& state) {
  const auto units = static_cast<int>(state.range(0));
  double before = 0, filled = 0;
  int found = 0;
  for (auto _ : state) {
    kelo::bench::ReplayEngine engine(4);
    CKeloScanCore core(engine, engine, nullptr, std::make_unique<kelo::bench::StillTimers>());
    core.OnBnClickedRestart();
    before = HeapInUse();
    FindUnits(engine, core, units, [] {});
    filled = HeapInUse();
    found = core.State().Units().Count();
  }
  if (found != units) state.SkipWithError("the registry does not hold every unit");
  state.counters["units"] = found;
  state.counters["bytes_per_unit"] = (filled - before) / found;
  state.counters["unit_record_bytes"] = sizeof(UnitRecord);
}
BENCHMARK(BM_TerminalMemoryPerUnit)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WindowMemoryPerUnit(benchmark::State& state) {
  const auto units = static_cast<int>(state.range(0));
  double before = 0, filled = 0;
  int rows = 0;
  for (auto _ : state) {
    kelo::bench::ReplayEngine engine(4);
    CKeloScanCore core(engine, engine, nullptr, std::make_unique<kelo::bench::StillTimers>());
    UnitLogModel model(UnitLogModel::Kind::FoundUnits, core);
    QObject::connect(&core, &CKeloScanCore::announcementsAccepted, &model, &UnitLogModel::Add);
    UniformRowView view;
    view.setModel(&model);
    view.show();
    core.OnBnClickedRestart();
    QApplication::processEvents();
    before = HeapInUse();
    FindUnits(engine, core, units, [] { QApplication::processEvents(); });
    filled = HeapInUse();
    rows = model.rowCount();
  }
  if (rows != units) state.SkipWithError("the found-unit list does not hold every unit");
  state.counters["units"] = rows;
  state.counters["bytes_per_unit"] = (filled - before) / rows;
}
BENCHMARK(BM_WindowMemoryPerUnit)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
