// How long one poll tick holds the window's thread once the log is long: the scan core's tick, the
// models and the views' layout and painting, on the offscreen platform.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <vector>

#include "replay_engine.h"
#include "sample_stats.h"
#include "scan_core.h"
#include "scanner_dlg.h"
#include "simulated_units.h"
#include "unit_log_model.h"

namespace {

using kelo::bench::Percentile;
using kelo::bench::ThreadCpuMs;

using Clock = std::chrono::steady_clock;

constexpr int kAdapters = 4;
constexpr int kUnits = 1000;
constexpr int kRowsPerTick = 1000;

// Counts the paint events a widget receives, to show that each tick's rows were really painted.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  long long paints = 0;
};

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Goal: with 1,000,000 rows already in the log, a tick adding 1,000 rows takes under 16 ms at the
// 99th percentile, the views' work included. Each iteration is one tick: the core decodes and
// registers 1,000 queued announcements (1,000 known units over four adapters) and hands them to the
// window, then the event loop runs until the views have laid out and painted them.
void BM_TickOnLongLog(benchmark::State& state) {
  const auto prefillRows = static_cast<int>(state.range(0));
  const bool filtered = state.range(1) != 0;
  kelo::bench::ReplayEngine engine(kAdapters);
  CKeloScanCore core(engine, engine, nullptr, std::make_unique<kelo::bench::StillTimers>());
  CKeloScannerDlg dialog(core);
  dialog.show();
  core.OnBnClickedRestart();
  QApplication::processEvents();

  auto* messages = dialog.findChild<QAbstractItemView*>(IDC_MESSAGE_LIST);
  if (messages == nullptr) {
    state.SkipWithError("the window has no message list");
    return;
  }
  PaintCounter painted;
  messages->viewport()->installEventFilter(&painted);

  std::vector<std::vector<std::uint8_t>> datagrams;
  for (int unit = 0; unit < kUnits; ++unit) datagrams.push_back(kelo::bench::AnnouncementDatagram(unit));
  const auto queueTick = [&] {
    for (int j = 0; j < kRowsPerTick; ++j)
      engine.Queue(j % kAdapters, datagrams[static_cast<std::size_t>(j % kUnits)]);
  };

  for (int rows = 0; rows < prefillRows; rows += kRowsPerTick) {
    queueTick();
    core.PollAnnouncements();
  }
  // With a filter, about one row in nine matches ("Woohoo LAB:1..."), in the log and in every tick.
  if (filtered) dialog.findChild<QLineEdit*>(IDC_FILTER)->setText(QStringLiteral("LAB:1"));
  QApplication::processEvents();
  const auto* log = static_cast<const UnitLogModel*>(messages->model());
  const int rowsBefore = log->TotalRows();

  std::vector<double> tickMs, coreMs, cpuMs;
  const long long paintsBefore = painted.paints;
  for (auto _ : state) {
    queueTick();
    const double c0 = ThreadCpuMs();
    const auto t0 = Clock::now();
    core.PollAnnouncements();
    const auto t1 = Clock::now();
    QApplication::processEvents();
    const auto t2 = Clock::now();
    const double c2 = ThreadCpuMs();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    tickMs.push_back(Milliseconds(t2 - t0));
    coreMs.push_back(Milliseconds(t1 - t0));
    cpuMs.push_back(c2 - c0);
  }

  const int rowsAfter = log->TotalRows();
  if (rowsBefore != prefillRows ||
      rowsAfter != prefillRows + static_cast<int>(state.iterations()) * kRowsPerTick)
    state.SkipWithError("the message list does not hold every row added");
  state.counters["rows_before"] = rowsBefore;
  state.counters["rows_shown"] = messages->model()->rowCount();
  state.counters["p50_ms"] = Percentile(tickMs, 0.50);
  state.counters["p99_ms"] = Percentile(tickMs, 0.99);
  const auto slowest = std::max_element(tickMs.begin(), tickMs.end());
  state.counters["max_ms"] = *slowest;
  state.counters["slowest_tick"] = static_cast<double>(slowest - tickMs.begin());
  state.counters["cpu_p50_ms"] = Percentile(cpuMs, 0.50);
  state.counters["cpu_p99_ms"] = Percentile(cpuMs, 0.99);
  state.counters["cpu_max_ms"] = *std::max_element(cpuMs.begin(), cpuMs.end());
  state.counters["core_and_models_p50_ms"] = Percentile(coreMs, 0.50);
  state.counters["paints_per_tick"] =
      static_cast<double>(painted.paints - paintsBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TickOnLongLog)
    ->ArgNames({"rows", "filtered"})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
