// The inventory file under load: a poll tick that updates 10,000 units, listing 100,000 units, and the
// file's size per unit and per event, on a real SQLite file in a temporary folder.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "inventory_store.h"
#include "sample_stats.h"

namespace {

using kelo::bench::Percentile;

using Clock = std::chrono::steady_clock;

constexpr int kKnownUnits = 100'000;
constexpr int kUnitsPerTick = 10'000;
constexpr std::int64_t kStartMs = 1'797'364'800'000;
constexpr std::uint32_t kAdapterAddress = 0xC6120001;  // 198.18.0.1

UnitKey KeyOf(int n) {
  return {static_cast<std::uint16_t>(n / 256), static_cast<std::uint8_t>(n % 256)};
}

std::uint32_t AddressOf(int n) {
  return 0xC6130000u + static_cast<std::uint32_t>(n);  // 198.19.x.y
}

std::string TextOf(int n) {
  return "Woohoo KELO-3000:unit " + std::to_string(n) + ":";
}

// Units `first` to `first + count - 1` heard once each at `timeMs`, as one poll tick reports them. In
// their first tick of a run each unit's address entry comes too; later, heard where they were last
// heard, they bring none. Their text comes in the first tick of a run, and later only when `newText`
// (a text the store does not have yet).
InventoryTick Heard(int first, int count, std::int64_t timeMs, bool firstThisRun, bool newText = false) {
  InventoryTick tick;
  tick.timeMs = timeMs;
  tick.units.reserve(static_cast<std::size_t>(count));
  if (firstThisRun) tick.addresses.reserve(static_cast<std::size_t>(count));
  for (int n = first; n < first + count; ++n) {
    tick.units.push_back({KeyOf(n), timeMs, 1, std::nullopt, AddressOf(n), firstThisRun, 5000});
    if (firstThisRun || newText) tick.units.back().latestText = TextOf(n);
    if (firstThisRun)
      tick.addresses.push_back({KeyOf(n), AddressOf(n), timeMs, timeMs, kAdapterAddress, "lab0"});
  }
  return tick;
}

// A store holding kKnownUnits units, heard once each.
void Fill(InventoryStore& store) {
  for (int first = 0; first < kKnownUnits; first += kUnitsPerTick) {
    if (store.Apply(Heard(first, kUnitsPerTick, kStartMs, true))) std::abort();
  }
}

// Opens an inventory in `folder` and fills it with the benchmark's units; false (the benchmark
// skipped) when it cannot be opened.
bool OpenFilled(benchmark::State& state, const QTemporaryDir& folder, InventoryStore& store) {
  if (store.Open(folder.filePath(QStringLiteral("inventory.sqlite")))) {
    state.SkipWithError("the inventory cannot be opened");
    return false;
  }
  Fill(store);
  return true;
}

// Goal: a tick that updates 10,000 of the inventory's 100,000 units commits in under 50 ms. Each
// iteration is one tick: 10,000 known units heard again, each at its own address, in one transaction;
// `firstOfRun`: as in the units' first tick of a run, with their address entries; `newText`: each unit
// with a text to write.
void BM_ApplyTickOf10000Units(benchmark::State& state, bool firstOfRun, bool newText) {
  QTemporaryDir folder;
  InventoryStore store;
  if (!OpenFilled(state, folder, store)) return;
  std::vector<double> samples;
  std::int64_t timeMs = kStartMs;
  for (auto _ : state) {
    timeMs += 500;
    const InventoryTick tick = Heard(0, kUnitsPerTick, timeMs, firstOfRun, newText);
    const auto start = Clock::now();
    const StoreError error = store.Apply(tick);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (error) {
      state.SkipWithError(error->toStdString().c_str());
      return;
    }
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1e3);
  }
  state.counters["p50_ms"] = Percentile(samples, 0.5);
  state.counters["p99_ms"] = Percentile(samples, 0.99);
  state.counters["max_ms"] = *std::max_element(samples.begin(), samples.end());
}
BENCHMARK_CAPTURE(BM_ApplyTickOf10000Units, heard_again, false, false)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyTickOf10000Units, heard_again_new_text, false, true)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyTickOf10000Units, first_of_run, true, false)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Goal: `inventory list` answers within 1 s with 100,000 units; this is its query and the reading of
// every row.
void BM_ListUnits(benchmark::State& state) {
  QTemporaryDir folder;
  InventoryStore store;
  if (!OpenFilled(state, folder, store)) return;
  std::vector<KnownUnit> units;
  for (auto _ : state) {
    if (store.ListUnits({}, units)) {
      state.SkipWithError("the listing failed");
      return;
    }
    benchmark::DoNotOptimize(units.data());
  }
  state.counters["units"] = static_cast<double>(units.size());
}
BENCHMARK(BM_ListUnits)->Iterations(5)->Unit(benchmark::kMillisecond);

// Goal: at most 300 bytes per unit beyond its text, and at most 200 per event. The file is measured
// closed (its log written back): first with kKnownUnits units heard once, then again after as many
// events as units.
void BM_FileSize(benchmark::State& state) {
  for (auto _ : state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("inventory.sqlite"));
    double textBytes = 0;
    for (int n = 0; n < kKnownUnits; ++n) textBytes += static_cast<double>(TextOf(n).size());
    {
      InventoryStore store;
      if (store.Open(path)) {
        state.SkipWithError("the inventory cannot be opened");
        return;
      }
      Fill(store);
    }
    const double withUnits = static_cast<double>(QFileInfo(path).size());
    {
      InventoryStore store;
      if (store.Open(path)) {
        state.SkipWithError("the inventory cannot be reopened");
        return;
      }
      for (int first = 0; first < kKnownUnits; first += kUnitsPerTick) {
        InventoryTick tick;
        tick.timeMs = kStartMs + 1000;
        for (int n = first; n < first + kUnitsPerTick; ++n) {
          InventoryEvent moved{InventoryEvent::Kind::AddressChanged, tick.timeMs, KeyOf(n), AddressOf(n) + 1};
          moved.from = AddressOf(n);
          moved.to = AddressOf(n) + 1;
          tick.events.push_back(moved);
        }
        if (store.Apply(tick)) {
          state.SkipWithError("the events could not be written");
          return;
        }
      }
    }
    const double withEvents = static_cast<double>(QFileInfo(path).size());
    state.counters["bytes_per_unit_beyond_text"] = (withUnits - textBytes) / kKnownUnits;
    state.counters["text_bytes_per_unit"] = textBytes / kKnownUnits;
    state.counters["bytes_per_event"] = (withEvents - withUnits) / kKnownUnits;
  }
}
BENCHMARK(BM_FileSize)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt SQL loads its SQLite driver as a plugin, which wants the application object.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
