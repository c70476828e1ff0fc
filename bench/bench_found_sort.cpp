// Sorting the window's found-unit list of 100,000 units by each key: from choosing the order in the
// list's context menu until the list has painted in it. The window runs over the real scan core on the
// replay engine (no socket), on the offscreen platform, without an inventory.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <algorithm>
#include <chrono>
#include <vector>

#include "replay_engine.h"
#include "scanner_dlg.h"
#include "scanner_settings.h"
#include "simulated_units.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUnits = 100'000;
constexpr int kAdapters = 4;

QAction* SortCommand(QAbstractItemView* list, const QString& text) {
  for (QAction* action : list->actions())
    if (action->menu())
      for (QAction* item : action->menu()->actions())
        if (item->text() == text) return item;
  return nullptr;
}

// Goal: under 200 ms for 100,000 units, whichever the key. Each iteration goes back to the original
// order (not timed), then chooses the key: a whole sort with nothing kept from the last (no text's
// collation key). A row is selected, so the selection follows its row.
void BM_SortFoundUnits(benchmark::State& state, const char* key) {
  ScannerSettings settings;
  settings.SetInventoryEnabled(false);
  settings.SetFoundListSort({});
  kelo::bench::ReplayEngine engine(kAdapters);
  CKeloScanCore core(engine, engine, nullptr, std::make_unique<kelo::bench::StillTimers>());
  CKeloScannerDlg dialog(core);
  dialog.show();
  core.OnBnClickedRestart();
  // The units are found in an order unlike any key's, a slice's worth per tick, so that their last
  // heard times differ from tick to tick too.
  constexpr int kPerTick = 4096;
  std::vector<std::vector<std::uint8_t>> datagrams;
  for (int n = 0; n < kUnits; ++n)
    datagrams.push_back(kelo::bench::AnnouncementDatagram(static_cast<int>((n * 7919LL) % kUnits)));
  for (int first = 0; first < kUnits; first += kPerTick) {
    for (int n = first; n < std::min(first + kPerTick, kUnits); ++n)
      engine.Queue(n % kAdapters, datagrams[static_cast<std::size_t>(n)]);
    core.PollAnnouncements();
    QApplication::processEvents();
  }
  auto* found = dialog.findChild<QAbstractItemView*>(IDC_FOUND_LIST);
  if (found->model()->rowCount() != kUnits) {
    state.SkipWithError("the found-unit list does not hold every unit");
    return;
  }
  found->selectionModel()->select(found->model()->index(kUnits / 2, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QAction* sortBy = SortCommand(found, QString::fromLatin1(key));
  QAction* original = SortCommand(found, QStringLiteral("Original order"));
  if (!sortBy || !original) {
    state.SkipWithError("the found-unit list has no such sort command");
    return;
  }

  std::vector<double> samples;
  for (auto _ : state) {
    original->trigger();
    found->repaint();
    const auto start = Clock::now();
    sortBy->trigger();
    found->repaint();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1e3);
  }
  state.counters["rows"] = found->model()->rowCount();
  state.counters["max_ms"] = *std::max_element(samples.begin(), samples.end());
}
BENCHMARK_CAPTURE(BM_SortFoundUnits, address, "Address")
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortFoundUnits, serial, "Serial number")
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortFoundUnits, id, "Unit id")
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortFoundUnits, text, "Text")
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortFoundUnits, lastHeard, "Last heard")
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
