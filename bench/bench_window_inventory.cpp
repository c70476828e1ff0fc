// The window over an inventory of 100,000 expected units none of which is heard: the time from making
// the window until its found-unit list holds the 100,000 missing rows and has painted once. The window
// runs over the real scan core on the scripted engine (no socket), on the offscreen platform, with its
// settings and inventory in the run's own folders (qt_benchmark_main.cpp).
//
// With BENCH_INVENTORY_FILE set, the inventory is filled at that path and left there, so that
// scripts/bench.sh can time `keloscanner inventory list` on the same file.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fake_scan_engine.h"
#include "fake_scan_timers.h"
#include "inventory_store.h"
#include "sample_stats.h"
#include "scanner_dlg.h"
#include "scanner_settings.h"

namespace {

using kelo::bench::Percentile;

using Clock = std::chrono::steady_clock;

constexpr int kExpectedUnits = 100'000;
constexpr int kUnitsPerTick = 10'000;
// One in ten expected units was provisioned ahead of its installation and never heard; the rest were
// heard in an earlier run, so they have a last heard time and a last address.
constexpr int kNeverHeardEvery = 10;
constexpr std::int64_t kEarlierRunMs = 1'797'364'800'000;
constexpr std::uint32_t kAdapterAddress = 0xC6120001;  // 198.18.0.1

UnitKey KeyOf(int n) {
  return {static_cast<std::uint16_t>(n / 256), static_cast<std::uint8_t>(n % 256)};
}

// The units from `first` on that the earlier run heard, once each, as one of its ticks reports them.
InventoryTick HeardEarlier(int first, int count) {
  InventoryTick tick;
  tick.timeMs = kEarlierRunMs;
  for (int n = first; n < first + count; ++n) {
    if (n % kNeverHeardEvery == 0) continue;
    const std::uint32_t address = 0xC6130000u + static_cast<std::uint32_t>(n);  // 198.19.x.y
    tick.units.push_back({KeyOf(n), kEarlierRunMs, 1, "Woohoo KELO-3000:unit " + std::to_string(n) + ":",
                          address, true, 5000});
    tick.addresses.push_back({KeyOf(n), address, kEarlierRunMs, kEarlierRunMs, kAdapterAddress, "lab0"});
  }
  return tick;
}

// An empty error when the inventory at `path` was filled with kExpectedUnits expected units.
std::string Fill(const QString& path) {
  QFile::remove(path);
  InventoryStore store;
  if (const StoreError error = store.Open(path)) return error->toStdString();
  for (int first = 0; first < kExpectedUnits; first += kUnitsPerTick) {
    if (const StoreError error = store.Apply(HeardEarlier(first, kUnitsPerTick))) return error->toStdString();
  }
  std::vector<UnitKey> keys;
  for (int n = 0; n < kExpectedUnits; n += kNeverHeardEvery) keys.push_back(KeyOf(n));
  if (const StoreError error = store.Expect(keys)) return error->toStdString();
  if (const StoreError error = store.ExpectAll()) return error->toStdString();
  return {};
}

// The window as the program makes it, over the scan core on the scripted engine with two adapters up.
struct Window {
  Window() : dialog(core) {
    engine.adapters = {{htonl(kAdapterAddress), "lab0", 1}, {htonl(0xC6120101), "lab1", 1}};
    timers->onTimer = [this](int id) { core.OnTimer(id); };
    engine.clock = [this] { return timers->Now(); };
  }
  FakeScanEngine engine;
  FakeScanTimers* timers = new FakeScanTimers;
  CKeloScanCore core{engine, engine, nullptr, std::unique_ptr<ScanTimers>(timers)};
  CKeloScannerDlg dialog;
};

// Goal: with 100,000 expected units in the inventory, none heard, the window shows them as missing rows
// within 1 s. Each iteration makes the window on the filled file, starts the scan as the window's first
// showing does, waits until the found-unit list holds every missing row and then paints the window.
void BM_WindowShowsMissingUnits(benchmark::State& state) {
  QTemporaryDir folder;
  const QByteArray kept = qgetenv("BENCH_INVENTORY_FILE");
  const QString path = kept.isEmpty() ? folder.filePath(QStringLiteral("inventory.sqlite")) : QString(kept);
  if (const std::string error = Fill(path); !error.empty()) {
    state.SkipWithError(("the inventory cannot be filled: " + error).c_str());
    return;
  }
  ScannerSettings settings;
  settings.SetInventoryEnabled(true);
  settings.SetInventoryPath(path);
  settings.SetRetentionDays(0);
  settings.SetEventCommands({});
  settings.SetDesktopNotifications(false);

  std::vector<double> samples;
  int rows = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    {
      Window window;
      window.dialog.show();
      window.timers->Advance(500);  // the automatic start
      const auto* found = window.dialog.findChild<QAbstractItemView*>(IDC_FOUND_LIST);
      while (found->model()->rowCount() < kExpectedUnits && Clock::now() - start < std::chrono::seconds(30))
        QApplication::processEvents();
      rows = found->model()->rowCount();
      window.dialog.repaint();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      state.SetIterationTime(seconds);
      samples.push_back(seconds * 1e3);
      if (rows != kExpectedUnits) {
        state.SkipWithError(("the found-unit list holds " + std::to_string(rows) + " rows").c_str());
        return;
      }
    }
  }
  state.counters["rows"] = rows;
  state.counters["p50_ms"] = Percentile(samples, 0.5);
  state.counters["max_ms"] = *std::max_element(samples.begin(), samples.end());
}
BENCHMARK(BM_WindowShowsMissingUnits)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
