#include "terminal_scan.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The scan core's signals are raised by hand here; the engine and timers behind it stay idle.
class IdleEngine final : public ScanEngine {
 public:
  int EnumerateAdapters() override { return 0; }
  std::uint32_t AdapterAddress(int) const override { return 0; }
  std::string AdapterDescription(int) const override { return {}; }
  std::uint8_t AdapterStatus(int) const override { return 2; }
  int OpenAdapterListener(int) override { return 1; }
  int AdapterSocket(int) const override { return -1; }
  int DrainAdapterListener(int) override { return 0; }
  ReceiveOutcome ReceiveAnnouncement(int, Announcement&) override { return ReceiveOutcome::NothingLeft; }
  std::uint64_t DroppedCount(int) const override { return 0; }
};

class IdleTimers final : public ScanTimers {
 public:
  void SetTimer(int id, int) override { active.insert(id); }
  void KillTimer(int id) override { active.erase(id); }
  bool IsActive(int id) const override { return active.count(id) != 0; }
  std::set<int> active;
};

// Records what reaches the writer.
class RecordingWriter final : public ScanWriter {
 public:
  void Adapters(const QList<ListedAdapter>& adapters) override { adapterTables.push_back(adapters); }
  void Announcements(std::span<const AcceptedAnnouncement> batch, const QDateTime&) override {
    batches.emplace_back(batch.begin(), batch.end());
  }
  void Dropped(int index, quint64 total) override { drops.emplace_back(index, total); }
  void Summary(const std::vector<FoundUnit>& units) override { summaries.push_back(units); }

  std::vector<QList<ListedAdapter>> adapterTables;
  std::vector<std::vector<AcceptedAnnouncement>> batches;
  std::vector<std::pair<int, quint64>> drops;
  std::vector<std::vector<FoundUnit>> summaries;
};

AcceptedAnnouncement Accepted(int adapter, std::uint32_t unit, bool isNew, int count) {
  return {adapter, Announcement{"Woohoo T:" + std::to_string(unit) + ":", unit, 1, 1}, isNew, count};
}

class TerminalScanTest : public testing::Test {
 protected:
  TerminalScanTest() {
    auto timers = std::make_unique<IdleTimers>();
    timers_ = timers.get();
    core_ = std::make_unique<CKeloScanCore>(engine_, nullptr, std::move(timers));
  }

  // A restart that lists two adapters and starts polling, as the core's own restart would.
  void Restart() {
    core_->m_nAdapterCount = 2;
    emit core_->restarted();
    emit core_->adaptersListed({{0, 0x010012C6, "lab0", 1}, {1, 0x010112C6, "lab1", 1}});
    timers_->SetTimer(TIMER_POLL, kTimerPeriodMs);
  }

  IdleEngine engine_;
  IdleTimers* timers_ = nullptr;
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

TEST_F(TerminalScanTest, RestartWithoutAdaptersSaysSo) {
  TerminalScan scan(*core_, writer_, std::nullopt, [] {});
  core_->m_nAdapterCount = 0;
  emit core_->restarted();
  ASSERT_EQ(writer_.adapterTables.size(), 1u);
  EXPECT_TRUE(writer_.adapterTables[0].isEmpty());
}

}  // namespace
