// How long the window takes to lay itself out again when it is resized with a long scan behind it:
// 1,000,000 rows in the message list and 100,000 found units, on the offscreen platform.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QAbstractItemView>
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "replay_engine.h"
#include "sample_stats.h"
#include "scan_core.h"
#include "scanner_dlg.h"
#include "simulated_units.h"

namespace {

using kelo::bench::Percentile;
using kelo::bench::ThreadCpuMs;

using Clock = std::chrono::steady_clock;

constexpr int kAdapters = 4;
constexpr int kUnits = 100'000;
constexpr int kMessageRows = 1'000'000;

// Goal: a relayout within 50 ms. The window is filled as ticks fill it (every unit announcing in turn,
// ten times), then each iteration resizes it, in turn to 600 x 400 pixels larger than its start size
// (as a maximise does) and back, and runs the event loop until the window has laid itself out, set its
// lists' columns and painted.
void BM_RelayoutOnLongLog(benchmark::State& state) {
  kelo::bench::ReplayEngine engine(kAdapters);
  CKeloScanCore core(engine, engine, nullptr, std::make_unique<kelo::bench::StillTimers>());
  CKeloScannerDlg dialog(core);
  dialog.show();
  core.OnBnClickedRestart();
  QApplication::processEvents();

  const auto* messages = dialog.findChild<QAbstractItemView*>(IDC_MESSAGE_LIST);
  const auto* found = dialog.findChild<QAbstractItemView*>(IDC_FOUND_LIST);
  std::vector<std::vector<std::uint8_t>> datagrams;
  datagrams.reserve(kUnits);
  for (int unit = 0; unit < kUnits; ++unit) datagrams.push_back(kelo::bench::AnnouncementDatagram(unit));
  // The core hands a tick's announcements on in slices, one per turn of the event loop.
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  for (int rows = kUnits; rows <= kMessageRows; rows += kUnits) {
    for (int unit = 0; unit < kUnits; ++unit)
      engine.Queue(unit % kAdapters, datagrams[static_cast<std::size_t>(unit)]);
    core.PollAnnouncements();
    while (messages->model()->rowCount() < rows && Clock::now() < deadline) QApplication::processEvents();
  }
  if (messages->model()->rowCount() != kMessageRows || found->model()->rowCount() != kUnits) {
    state.SkipWithError(("the lists hold " + std::to_string(messages->model()->rowCount()) +
                         " messages and " + std::to_string(found->model()->rowCount()) + " units")
                            .c_str());
    return;
  }

  const QSize sizes[] = {dialog.size() + QSize(600, 400), dialog.size()};
  const int listWidths[] = {messages->width() + 1, messages->width()};  // the larger at least wider
  std::vector<double> samples, cpuMs;
  bool laidOut = true;
  for (auto _ : state) {
    const std::size_t turn = samples.size() % 2;
    const double cpuStart = ThreadCpuMs();
    const auto start = Clock::now();
    dialog.resize(sizes[turn]);
    QApplication::processEvents();
    dialog.repaint();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1e3);
    cpuMs.push_back(ThreadCpuMs() - cpuStart);
    laidOut = laidOut && dialog.size() == sizes[turn] &&
              (turn == 0 ? messages->width() >= listWidths[0] : messages->width() == listWidths[1]);
  }
  if (!laidOut) state.SkipWithError("the window did not take the size asked for");
  state.counters["message_rows"] = messages->model()->rowCount();
  state.counters["found_rows"] = found->model()->rowCount();
  state.counters["p50_ms"] = Percentile(samples, 0.50);
  state.counters["p99_ms"] = Percentile(samples, 0.99);
  state.counters["max_ms"] = *std::max_element(samples.begin(), samples.end());
  state.counters["cpu_p99_ms"] = Percentile(cpuMs, 0.99);
}
BENCHMARK(BM_RelayoutOnLongLog)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
