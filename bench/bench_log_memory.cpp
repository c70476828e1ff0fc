// Heap bytes per row of the message log, measured from the allocator's own figures.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QList>
#include <vector>

#include "replay_engine.h"
#include "scanner_dlg.h"
#include "simulated_tick.h"
#include "simulated_units.h"
#include "unit_log_model.h"

namespace {

constexpr int kUnits = 1000;
constexpr int kRowsPerBatch = 1000;

// Bytes the allocator has handed out and not yet taken back: chunks in use in every arena plus the
// separately mapped large blocks.
double HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// Goal: at most 64 bytes per row with 1,000,000 rows. The model is filled the way the poll ticks fill
// it, 1,000 rows at a time.
void BM_LogMemoryPerRow(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  const kelo::bench::SimulatedTick tick(kUnits);
  const QList<AcceptedAnnouncement>& batch = tick.batch;
  double filled = 0, before = 0, afterRelease = 0;
  int rowCount = 0;
  for (auto _ : state) {
    before = HeapInUse();
    {
      UnitLogModel log(UnitLogModel::Kind::Messages, tick.Core());
      for (int added = 0; added < rows; added += kRowsPerBatch) log.Add(batch);
      filled = HeapInUse();
      rowCount = log.rowCount();
    }
    afterRelease = HeapInUse();
  }
  if (rowCount != rows) state.SkipWithError("the log does not hold every row added");
  state.counters["rows"] = rowCount;
  state.counters["heap_bytes"] = filled - before;
  state.counters["bytes_per_row"] = (filled - before) / rowCount;
  state.counters["row_record_bytes"] = sizeof(UnitLogRow);
  state.counters["left_after_release"] = afterRelease - before;
}
BENCHMARK(BM_LogMemoryPerRow)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same rows seen from the whole window, shown on the offscreen platform: besides the model, the
// message list's view keeps per-row state of its own (its header's sections).
void BM_WindowMemoryPerRow(benchmark::State& state) {
  constexpr int kAdapters = 4;
  const auto rows = static_cast<int>(state.range(0));
  std::vector<std::vector<std::uint8_t>> datagrams;
  for (int unit = 0; unit < kUnits; ++unit) datagrams.push_back(kelo::bench::AnnouncementDatagram(unit));
  double filled = 0, before = 0;
  int rowCount = 0;
  for (auto _ : state) {
    kelo::bench::ReplayEngine engine(kAdapters);
    CKeloScanCore core(engine, engine, nullptr, std::make_unique<kelo::bench::StillTimers>());
    CKeloScannerDlg dialog(core);
    dialog.show();
    core.OnBnClickedRestart();
    QApplication::processEvents();
    before = HeapInUse();
    for (int added = 0; added < rows; added += kRowsPerBatch) {
      for (int j = 0; j < kRowsPerBatch; ++j)
        engine.Queue(j % kAdapters, datagrams[static_cast<std::size_t>(j)]);
      core.PollAnnouncements();
      QApplication::processEvents();
    }
    filled = HeapInUse();
    rowCount = dialog.findChild<QAbstractItemView*>(IDC_MESSAGE_LIST)->model()->rowCount();
  }
  if (rowCount != rows) state.SkipWithError("the message list does not hold every row added");
  state.counters["rows"] = rowCount;
  state.counters["heap_bytes"] = filled - before;
  state.counters["bytes_per_row"] = (filled - before) / rowCount;
}
BENCHMARK(BM_WindowMemoryPerRow)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
