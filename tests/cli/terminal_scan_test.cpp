/*
 * Drives TerminalScan on a CKeloScanCore whose engine and timers are fakes, so announcements
 * arrive and time passes when a test says so. A test builds a scan on the core, restarts the core,
 * queues announcements with Send and lets Tick fire the poll; what the core accepts reaches the
 * scan, which passes it on to a writer. RecordingWriter keeps those calls for later comparison,
 * while one test puts a JsonWriter on a memory stream to look at the finished lines. Finish ends
 * the run and brings the summary.
 */
#include "terminal_scan.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

#include "accepted_announcement.h"
#include "fake_scan_engine.h"
#include "fake_scan_timers.h"
#include "json_writer.h"
#include "memory_stream.h"

namespace {

// A found unit as the summary reported it.
struct SummaryUnit {
  std::uint32_t address;
  int firstAdapter;
  std::uint32_t announcements;
  bool operator==(const SummaryUnit&) const = default;
};

// Records what reaches the writer.
class RecordingWriter final : public ScanWriter {
 public:
  void Adapters(const ScanState& state) override { adapterTables.push_back(state.Adapters()); }
  void Announcements(const ScanState&, std::span<const AcceptedAnnouncement> batch,
                     const QDateTime&) override {
    // A span owns nothing, so the batch is copied for the checks made after the call.
    batches.emplace_back(batch.begin(), batch.end());
  }
  void Dropped(const ScanState&, int index, quint64 total) override { drops.emplace_back(index, total); }
  void PublishDropped(quint64 total) override { publishDrops.push_back(total); }
  void UnitEvents(const ScanState& state, std::span<const UnitEvent> events, const QDateTime&) override {
    // The event carries an index into the registry. It is turned into an address at once, because
    // a restart begins the registry afresh and the index would lose its meaning.
    for (const UnitEvent& event : events)
      unitEvents.emplace_back(event.kind, state.Units().Unit(event.unit).address);
  }
  void Summary(const ScanState& state, const RunEnd& end) override {
    ends.push_back(end);
    const UnitRegistry& units = state.Units();
    // The entry is added before the loop, so a run that found no units still counts as one
    // summary, an empty one.
    std::vector<SummaryUnit>& summary = summaries.emplace_back();
    for (int i = 0; i < units.Count(); ++i)
      summary.push_back(
          {units.Unit(i).address, units.Unit(i).first.adapterIndex, units.Unit(i).announcements});
  }
  void InventoryEvents(std::span<const InventoryEvent>) override {}
  void InventoryError(const QString&, const QString&, const QDateTime&) override {}
  void AdapterChanged(const ScanState& state, int index) override {
    changed.emplace_back(*state.Adapter(index), state.Adapter(index)->gone);
  }
  void AdapterAdded(const ScanState& state, int index) override { added.push_back(*state.Adapter(index)); }
  void AdaptersSkipped(const ScanState& state) override { skipped.push_back(state.Skipped()); }

  std::vector<QList<ListedAdapter>> adapterTables;
  std::vector<std::vector<AcceptedAnnouncement>> batches;
  std::vector<std::pair<int, quint64>> drops;
  std::vector<quint64> publishDrops;
  std::vector<std::pair<UnitEvent::Kind, std::uint32_t>> unitEvents;
  std::vector<std::vector<SummaryUnit>> summaries;
  std::vector<RunEnd> ends;
  std::vector<std::pair<ListedAdapter, bool>> changed;
  std::vector<ListedAdapter> added;
  std::vector<std::vector<SkippedAddress>> skipped;
};

Announcement Unit(std::uint32_t address, int serial = 1, int id = 1) {
  return Announcement{"Woohoo T:" + std::to_string(address) + ":", address, serial, id, {}};
}

class TerminalScanTest : public testing::Test {
 protected:
  TerminalScanTest() {
    // The addresses hold network byte order as a little-endian machine reads it: 0x010012C6 lies
    // in memory as C6 12 00 01, which is 198.18.0.1.
    engine_.adapters = {{0x010012C6, "lab0", 1, -1}, {0x010112C6, "lab1", 1, -1}};
    auto timers = std::make_unique<FakeScanTimers>();
    timers_ = timers.get();
    // The callback looks core_ up when a timer fires, so it can be set before the core exists, but
    // time must not be advanced until the constructor is done.
    timers_->onTimer = [this](int id) { core_->OnTimer(id); };
    // The engine takes its time from the fake timers, so advancing them moves both clocks
    // together.
    engine_.clock = [this] { return timers_->Now(); };
    // The core becomes the owner of the timers; timers_ still points at them and is valid only as
    // long as core_ lives.
    core_ = std::make_unique<CKeloScanCore>(engine_, engine_, nullptr, std::move(timers));
  }

  // A restart of the core that lists two adapters and starts polling.
  void Restart() { core_->OnBnClickedRestart(); }
  // The poll ticks of the next `ms`.
  void Tick(long ms = kTimerPeriodMs) { timers_->Advance(ms); }

  // Declared before core_ and therefore destroyed after it, since the core is built on this
  // engine.
  FakeScanEngine engine_;
  FakeScanTimers* timers_ = nullptr;
  std::unique_ptr<CKeloScanCore> core_;
  RecordingWriter writer_;
  int limitCalls_ = 0;
};

// Unit 10 belongs to the first listing and must be missing from the summary. Unit 20 is heard
// twice in the second tick and once in the third, which makes 3, and unit 30 once.
TEST_F(TerminalScanTest, SummaryListsUnitsOfTheLastRestartInOrderOfFirstSighting) {
  TerminalScan scan(*core_, writer_, std::nullopt, [this] { ++limitCalls_; });
  Restart();
  engine_.Send(0, Unit(10));
  Tick();
  Restart();  // the lists start afresh
  engine_.Send(1, Unit(20));
  engine_.Send(0, Unit(20));
  Tick();
  engine_.Send(0, Unit(30));
  engine_.Send(1, Unit(20));
  engine_.dropped[1] = 5;
  Tick();
  scan.Finish(RunEnd::Reason::Signal);

  EXPECT_EQ(writer_.adapterTables.size(), 2u);
  EXPECT_EQ(writer_.batches.size(), 3u);
  // One entry for the whole run: Finish does not report a drop count again that has not changed
  // since the tick.
  EXPECT_EQ(writer_.drops, (std::vector<std::pair<int, quint64>>{{1, 5}}));
  ASSERT_EQ(writer_.summaries.size(), 1u);
  // Record 0 is read first within a tick, so 20 is first heard there.
  EXPECT_EQ(writer_.summaries[0], (std::vector<SummaryUnit>{{20, 0, 3}, {30, 0, 1}}));
  EXPECT_EQ(limitCalls_, 0);
  EXPECT_FALSE(core_->IsPolling());
}

// With a limit of 3 the first tick uses up two. The second tick brings two more, of which one
// still fits, so the batch is cut to unit 20 and unit 30 is left out.
TEST_F(TerminalScanTest, CountLimitCutsTheTickStopsTheCoreAndEndsOnce) {
  TerminalScan scan(*core_, writer_, 3, [this] { ++limitCalls_; });
  Restart();
  engine_.Send(0, Unit(10));
  engine_.Send(0, Unit(10));
  Tick();
  EXPECT_EQ(limitCalls_, 0);
  EXPECT_TRUE(core_->IsPolling());
  // The third is the last one taken; the fourth, a new unit, is neither shown nor summarised.
  engine_.Send(1, Unit(20));
  engine_.Send(1, Unit(30));
  Tick();
  EXPECT_EQ(limitCalls_, 1);
  // The scan stops the core as it reaches the limit, before the test calls Finish.
  EXPECT_FALSE(core_->IsPolling());
  scan.Finish(RunEnd::Reason::Count);

  ASSERT_EQ(writer_.batches.size(), 2u);
  EXPECT_EQ(writer_.batches[0].size(), 2u);
  ASSERT_EQ(writer_.batches[1].size(), 1u);
  EXPECT_EQ(writer_.batches[1][0].unitAddress, 20u);
  // Finish after the limit writes the summary but neither calls back again nor adds a batch.
  EXPECT_EQ(limitCalls_, 1);
  ASSERT_EQ(writer_.summaries.size(), 1u);
  EXPECT_EQ(writer_.summaries[0], (std::vector<SummaryUnit>{{10, 0, 2}, {20, 1, 1}}));
}

// A tick of many lines is written a slice per event-loop turn, every line once and in order, the tick's
// unit-life changes after its last line; a finish in the middle writes what is left first.
TEST_F(TerminalScanTest, ALongTickIsWrittenWholeAndInOrderAcrossEventLoopTurns) {
  // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
  // locals are declared ahead of it.
  int argc = 1;
  char name[] = "terminal_scan_test";
  char* argv[] = {name, nullptr};
  const QCoreApplication app(argc, argv);  // the turns of its event loop
  for (const bool finishMidway : {false, true}) {
    SCOPED_TRACE(finishMidway ? "finished midway" : "through the event loop");
    MemoryStream stream;
    JsonWriter writer(stream.File());
    TerminalScan scan(*core_, writer, std::nullopt, [] {});
    Restart();
    constexpr std::uint32_t kLines = 10'000;
    for (std::uint32_t unit = 0; unit < kLines; ++unit) engine_.Send(0, Unit(unit));
    Tick();
    // Counts line ends in what has been written so far, so a line still being put together does
    // not count.
    const auto lines = [&stream] {
      const std::string text = stream.Flushed();
      return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    };
    EXPECT_LT(lines(), kLines);  // the adapters line and the first slice
    if (finishMidway)
      scan.Finish(RunEnd::Reason::Signal);
    else
      while (lines() < kLines + 1) QCoreApplication::processEvents();
    // The target of the loop above is kLines + 1: the adapters line and one line for each
    // announcement. Finish adds further lines, which the event filter below leaves out.
    const QStringList written = QString::fromStdString(stream.Flushed()).split(u'\n', Qt::SkipEmptyParts);
    std::uint32_t expected = 0;
    for (const QString& line : written) {
      if (!line.contains(QLatin1String(R"("event":"announcement")"))) continue;
      EXPECT_TRUE(line.contains(QStringLiteral(R"("serialNumber":1,)")));
      // The colon after the number matters: without it T:1 would also match T:10.
      EXPECT_TRUE(line.contains(QStringLiteral("Woohoo T:%1:").arg(expected))) << line.toStdString();
      // Counting up by one for each line makes a lost, doubled or swapped line show as a mismatch
      // at that place.
      ++expected;
    }
    EXPECT_EQ(expected, kLines);
    EXPECT_EQ(writer.WriteError(), 0);
    // Both passes share the core of the fixture, so it is stopped before the next pass builds its
    // own scan and restarts it.
    core_->OnBnClickedStop();
  }
}

// No tick happens here, so the announcement and the drop count can reach the writer only because
// Finish collects them itself.
TEST_F(TerminalScanTest, FinishShowsWhatArrivedSinceTheLastTick) {
  TerminalScan scan(*core_, writer_, std::nullopt, [] {});
  Restart();
  engine_.Send(0, Announcement{"Woohoo Late:", 0xC0000214, 5, 6, {}});
  engine_.dropped[0] = 3;
  scan.Finish(RunEnd::Reason::Duration);

  ASSERT_EQ(writer_.batches.size(), 1u);
  EXPECT_EQ(writer_.batches[0].at(0).text, "Woohoo Late:");
  EXPECT_EQ(writer_.drops, (std::vector<std::pair<int, quint64>>{{0, 3}}));
  ASSERT_EQ(writer_.summaries.size(), 1u);
  EXPECT_EQ(writer_.summaries[0].size(), 1u);
  ASSERT_EQ(writer_.ends.size(), 1u);
  EXPECT_EQ(writer_.ends[0].reason, RunEnd::Reason::Duration);
  // One total for each adapter in record order, with zeros kept, so the position tells the
  // adapter.
  EXPECT_EQ(writer_.ends[0].dropped, (std::vector<quint64>{3, 0}));
  EXPECT_FALSE(core_->IsPolling());
}

// A run shorter than the start delay still lists the adapters before its summary.
TEST_F(TerminalScanTest, RunEndingBeforeTheFirstRestartListsAdaptersFirst) {
  TerminalScan scan(*core_, writer_, std::nullopt, [] {});
  // Start only arms the delayed first restart. As no time is advanced, that restart never comes,
  // and the adapter table must come from Finish.
  core_->Start();
  scan.Finish(RunEnd::Reason::Duration);
  ASSERT_EQ(writer_.adapterTables.size(), 1u);
  EXPECT_EQ(writer_.adapterTables[0].size(), 2);
  ASSERT_EQ(writer_.summaries.size(), 1u);
  EXPECT_EQ(writer_.ends.at(0).dropped.size(), 2u);
  EXPECT_FALSE(core_->IsPolling());
}

// The second sender uses the same address with another serial and id, which makes the conflict.
// Then 2.5 s pass without a word, more than the threshold of 2 s, so the unit falls silent. The
// first sender's return gives HeardAgain and no second conflict.
TEST_F(TerminalScanTest, UnitEventsReachTheWriterWithTheRegistry) {
  TerminalScan scan(*core_, writer_, std::nullopt, [] {});
  core_->SetSilenceThreshold(std::chrono::seconds(2));
  Restart();
  engine_.Send(0, Unit(10, 12, 3));
  Tick();
  engine_.Send(1, Unit(10, 44, 5));
  Tick();
  Tick(2500);
  engine_.Send(0, Unit(10, 12, 3));
  Tick();
  EXPECT_EQ(writer_.unitEvents,
            (std::vector<std::pair<UnitEvent::Kind, std::uint32_t>>{{UnitEvent::Kind::AddressConflict, 10},
                                                                    {UnitEvent::Kind::Silent, 10},
                                                                    {UnitEvent::Kind::HeardAgain, 10}}));
}

// An empty table is still written, so the reader of the output learns that there was nothing to
// scan.
TEST_F(TerminalScanTest, RestartWithoutAdaptersSaysSo) {
  TerminalScan scan(*core_, writer_, std::nullopt, [] {});
  engine_.adapters.clear();
  Restart();
  ASSERT_EQ(writer_.adapterTables.size(), 1u);
  EXPECT_TRUE(writer_.adapterTables[0].isEmpty());
}

// A core that outlives its TerminalScan (as when the run ends before the core does) must not call into
// the destroyed object: its connections go with it.
TEST_F(TerminalScanTest, CoreThatOutlivesTheScanNoLongerReachesIt) {
  {
    // The limit of 1 makes the check sharp: a connection left behind would let the one
    // announcement below call back and stop the core.
    TerminalScan scan(*core_, writer_, 1, [this] { ++limitCalls_; });
    Restart();
  }
  const std::size_t tablesBefore = writer_.adapterTables.size();
  Restart();
  const Announcement unit = Unit(10);
  // The signals are emitted directly, without the engine or a tick, so whatever is still connected
  // would react at once.
  emit core_->announcementsAccepted({AcceptedOf(0, unit, true, 1)});
  emit core_->droppedChanged(0, 7);

  EXPECT_EQ(writer_.adapterTables.size(), tablesBefore);
  EXPECT_TRUE(writer_.batches.empty());
  EXPECT_TRUE(writer_.drops.empty());
  EXPECT_EQ(limitCalls_, 0);
  EXPECT_TRUE(core_->IsPolling());  // the count limit of the destroyed scan stopped nothing
}

}  // namespace
