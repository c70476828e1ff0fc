// What finding and saving cost with a long message log: one filter keystroke over 1,000,000 rows (the
// model alone, and through the window's filter field with the views' work), and saving those rows as CSV.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QList>
#include <QTemporaryDir>
#include <array>

#include "replay_engine.h"
#include "scanner_dlg.h"
#include "simulated_tick.h"
#include "simulated_units.h"
#include "unit_log_model.h"

namespace {

constexpr int kUnits = 1000;
constexpr int kRowsPerBatch = 1000;

// What a user types, one keystroke after the other: a text, a number, an address.
constexpr std::array<const char*, 8> kKeystrokes = {"L", "LA", "LAB:1",   "LAB:12",
                                                    "1", "12", "10.77.0", "10.77.0.5"};

// Goal: under 200 ms per keystroke with 1,000,000 rows.
void BM_FilterKeystrokeModel(benchmark::State& state) {
  const kelo::bench::SimulatedTick tick(kUnits);
  const QList<AcceptedAnnouncement>& batch = tick.batch;
  UnitLogModel log(UnitLogModel::Kind::Messages, tick.Core());
  for (int added = 0; added < state.range(0); added += kRowsPerBatch) log.Add(batch);
  std::size_t next = 0;
  for (auto _ : state) {
    log.SetFilter(QString::fromLatin1(kKeystrokes[next++ % kKeystrokes.size()]));
    benchmark::DoNotOptimize(log.rowCount());
  }
  state.counters["rows"] = log.TotalRows();
}
BENCHMARK(BM_FilterKeystrokeModel)->Arg(1'000'000)->Iterations(40)->Unit(benchmark::kMillisecond);

// The same keystrokes typed into the window's filter field, until both lists have shown the result.
void BM_FilterKeystrokeWindow(benchmark::State& state) {
  kelo::bench::ReplayEngine engine(4);
  CKeloScanCore core(engine, engine, nullptr, std::make_unique<kelo::bench::StillTimers>());
  CKeloScannerDlg dialog(core);
  dialog.show();
  core.OnBnClickedRestart();
  std::vector<std::vector<std::uint8_t>> datagrams;
  for (int unit = 0; unit < kUnits; ++unit) datagrams.push_back(kelo::bench::AnnouncementDatagram(unit));
  for (int added = 0; added < state.range(0); added += kRowsPerBatch) {
    for (int j = 0; j < kRowsPerBatch; ++j) engine.Queue(j % 4, datagrams[static_cast<std::size_t>(j)]);
    core.PollAnnouncements();
  }
  QApplication::processEvents();
  auto* filter = dialog.findChild<QLineEdit*>(IDC_FILTER);
  std::size_t next = 0;
  for (auto _ : state) {
    filter->setText(QString::fromLatin1(kKeystrokes[next++ % kKeystrokes.size()]));
    QApplication::processEvents();
  }
  state.counters["rows"] = dialog.findChild<QAbstractItemView*>(IDC_MESSAGE_LIST)->model()->rowCount();
}
BENCHMARK(BM_FilterKeystrokeWindow)->Arg(1'000'000)->Iterations(40)->Unit(benchmark::kMillisecond);

// Goal: under 3 s for 1,000,000 rows, written to a file on the machine's temporary folder.
void BM_SaveLogCsv(benchmark::State& state) {
  const kelo::bench::SimulatedTick tick(kUnits);
  const QList<AcceptedAnnouncement>& batch = tick.batch;
  UnitLogModel log(UnitLogModel::Kind::Messages, tick.Core());
  // Rows read 1 ms apart: each one's receive time is written.
  QList<AcceptedAnnouncement> timed = batch;
  for (std::int64_t added = 0; added < state.range(0); added += kRowsPerBatch) {
    for (qsizetype j = 0; j < timed.size(); ++j) timed[j].received.wallMs = 1'700'000'000'000 + added + j;
    log.Add(timed);
  }
  QTemporaryDir dir;
  const QString path = dir.filePath("log.csv");
  for (auto _ : state) {
    QString error;
    if (!SaveLogFile(
            path, TableFormat::Csv, LogKind::Messages, [&](LogExporter& e) { return log.Export(e); }, &error))
      state.SkipWithError(qPrintable(error));
  }
  state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
}
BENCHMARK(BM_SaveLogCsv)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
