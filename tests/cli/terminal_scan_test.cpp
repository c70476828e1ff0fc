#include "terminal_scan.h"

#include <gtest/gtest.h>

#include "fake_scan_engine.h"
#include "fake_scan_timers.h"

namespace {

// Records what reaches the writer.
class RecordingWriter final : public ScanWriter {
 public:
  void Adapters(const QList<ListedAdapter>& adapters) override { adapterTables.push_back(adapters); }
  void Announcements(std::span<const AcceptedAnnouncement> batch, const QDateTime&) override {
    batches.emplace_back(batch.begin(), batch.end());
  }
  void Dropped(int index, quint64 total) override { drops.emplace_back(index, total); }
  void Summary(const std::vector<FoundUnit>& units) override { summaries.push_back(units); }
  void AdapterChanged(const ListedAdapter& adapter, bool gone) override {
    changed.emplace_back(adapter, gone);
  }
  void AdapterAdded(const ListedAdapter& adapter) override { added.push_back(adapter); }
  void AdaptersSkipped(const std::vector<SkippedAddress>& addresses) override {
    skipped.push_back(addresses);
  }

  std::vector<QList<ListedAdapter>> adapterTables;
  std::vector<std::vector<AcceptedAnnouncement>> batches;
  std::vector<std::pair<int, quint64>> drops;
  std::vector<std::vector<FoundUnit>> summaries;
  std::vector<std::pair<ListedAdapter, bool>> changed;
  std::vector<ListedAdapter> added;
  std::vector<std::vector<SkippedAddress>> skipped;
};

AcceptedAnnouncement Accepted(int adapter, std::uint32_t unit, bool isNew, int count) {
  return {adapter, Announcement{"Woohoo T:" + std::to_string(unit) + ":", unit, 1, 1}, isNew, count};
}

class TerminalScanTest : public testing::Test {
 protected:
  // Restarts run in the core; the announcements it accepts are mostly raised by hand.
  TerminalScanTest() {
    engine_.adapters = {{0x010012C6, "lab0", 1, -1}, {0x010112C6, "lab1", 1, -1}};
    core_ = std::make_unique<CKeloScanCore>(engine_, nullptr, std::make_unique<FakeScanTimers>());
  }

  // A restart of the core that lists two adapters and starts polling.
  void Restart() { core_->OnBnClickedRestart(); }

  FakeScanEngine engine_;
  std::unique_ptr<CKeloScanCore> core_;
  RecordingWriter writer_;
  int limitCalls_ = 0;
};

TEST_F(TerminalScanTest, SummaryListsUnitsOfTheLastRestartInOrderOfFirstSighting) {
  TerminalScan scan(*core_, writer_, std::nullopt, [this] { ++limitCalls_; });
  Restart();
  emit core_->announcementsAccepted({Accepted(0, 10, true, 1)});
  Restart();  // the lists start afresh
  emit core_->announcementsAccepted({Accepted(1, 20, true, 1), Accepted(0, 20, false, 1)});
  emit core_->announcementsAccepted({Accepted(0, 30, true, 2), Accepted(1, 20, false, 2)});
  emit core_->droppedChanged(1, 5);
  scan.Finish();

  EXPECT_EQ(writer_.adapterTables.size(), 2u);
  EXPECT_EQ(writer_.batches.size(), 3u);
  EXPECT_EQ(writer_.drops, (std::vector<std::pair<int, quint64>>{{1, 5}}));
  ASSERT_EQ(writer_.summaries.size(), 1u);
  const std::vector<FoundUnit>& units = writer_.summaries[0];
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].announcement.unitAddress, 20u);
  EXPECT_EQ(units[0].adapterIndex, 1);  // the adapter that heard it first
  EXPECT_EQ(units[1].announcement.unitAddress, 30u);
  EXPECT_EQ(limitCalls_, 0);
  EXPECT_FALSE(core_->IsPolling());
}

TEST_F(TerminalScanTest, CountLimitCutsTheBatchStopsTheCoreAndEndsOnce) {
  TerminalScan scan(*core_, writer_, 3, [this] { ++limitCalls_; });
  Restart();
  emit core_->announcementsAccepted({Accepted(0, 10, true, 1), Accepted(0, 10, false, 1)});
  EXPECT_EQ(limitCalls_, 0);
  EXPECT_TRUE(core_->IsPolling());
  // The third is the last one shown; the fourth, a new unit, is neither shown nor summarised.
  emit core_->announcementsAccepted({Accepted(1, 20, true, 2), Accepted(1, 30, true, 3)});
  EXPECT_EQ(limitCalls_, 1);
  EXPECT_FALSE(core_->IsPolling());
  emit core_->announcementsAccepted({Accepted(1, 40, true, 4)});  // already queued in the event loop
  scan.Finish();

  ASSERT_EQ(writer_.batches.size(), 2u);
  EXPECT_EQ(writer_.batches[0].size(), 2u);
  ASSERT_EQ(writer_.batches[1].size(), 1u);
  EXPECT_EQ(writer_.batches[1][0].announcement.unitAddress, 20u);
  EXPECT_EQ(limitCalls_, 1);
  ASSERT_EQ(writer_.summaries.size(), 1u);
  EXPECT_EQ(writer_.summaries[0].size(), 2u);
}

TEST_F(TerminalScanTest, FinishShowsWhatArrivedSinceTheLastTick) {
  TerminalScan scan(*core_, writer_, std::nullopt, [] {});
  Restart();
  engine_.Send(0, Announcement{"Woohoo Late:", 0xC0000214, 5, 6});
  engine_.dropped[0] = 3;
  scan.Finish();

  ASSERT_EQ(writer_.batches.size(), 1u);
  EXPECT_EQ(writer_.batches[0].at(0).announcement.text, "Woohoo Late:");
  EXPECT_EQ(writer_.drops, (std::vector<std::pair<int, quint64>>{{0, 3}}));
  ASSERT_EQ(writer_.summaries.size(), 1u);
  EXPECT_EQ(writer_.summaries[0].size(), 1u);
  EXPECT_FALSE(core_->IsPolling());
}

TEST_F(TerminalScanTest, RestartWithoutAdaptersSaysSo) {
  TerminalScan scan(*core_, writer_, std::nullopt, [] {});
  engine_.adapters.clear();
  Restart();
  ASSERT_EQ(writer_.adapterTables.size(), 1u);
  EXPECT_TRUE(writer_.adapterTables[0].isEmpty());
}

}  // namespace
