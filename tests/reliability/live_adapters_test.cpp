// The adapter table following the host while the scanner polls: addresses removed and added again,
// links going down and up or deleted, new addresses, more addresses than records; and a restart
// afterwards. Everything runs on a lab of its own, with the real engine and the scan core.
#include <gtest/gtest.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "announcement_bytes.h"
#include "child_process.h"
#include "display_text.h"
#include "lab.h"
#include "paced_flood.h"
#include "private_namespace.h"
#include "process_usage.h"
#include "scan_lab_fixture.h"
#include "scan_rig.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::Lab;
using kelo::netns::RunCommand;

constexpr std::uint32_t kUnit[] = {UnitAddress(10), UnitAddress(11)};

Bytes UnitAnnouncement(int k, std::uint16_t serial) {
  return AnnouncementBytes("Woohoo lab unit:ready:", kUnit[k], serial, 1);
}

std::string Dotted(std::uint32_t networkOrder) {
  return DottedAddress(AdapterAddressValue(networkOrder));
}

// Unit k announces itself every 20 ms from the event loop (50 a second), serials counting up; sends
// the network refuses (its link is down or gone) are left out.
class AnnouncingUnit {
 public:
  AnnouncingUnit(Lab& lab, int k) : m_lab(lab), m_k(k) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Announce(); });
    m_timer.start(20);
  }
  std::uint16_t NextSerial() const { return m_next; }

 private:
  void Announce() {
    try {
      m_lab.UnitSender(m_k).Send(UnitAnnouncement(m_k, m_next));
    } catch (const std::exception&) {
    }
    ++m_next;
  }

  Lab& m_lab;
  int m_k;
  std::uint16_t m_next = 0;
  QTimer m_timer;
};

class LiveAdaptersTest : public ScanLabFixture<> {
 protected:
  void SetUp() override {
    ScanLabFixture::SetUp();
    if (IsSkipped()) return;
    m_rig->Restart();
    ASSERT_EQ(m_rig->LatestListing().size(), 2);
  }

  // Waits for the latest change of record `index` to show `status` and `gone`.
  bool WaitForChange(int index, std::uint8_t status, bool gone, std::chrono::milliseconds timeout = 3s) {
    return ScanRig::RunUntil(
        [&] {
          for (auto it = m_rig->Changed().rbegin(); it != m_rig->Changed().rend(); ++it)
            if (it->first.index == index)
              return it->second == gone && (gone || it->first.operStatus == status);
          return false;
        },
        timeout);
  }

  // Whether unit k is heard with a serial of `from` or later (since the first restart).
  bool HeardFrom(int k, int from) const {
    const std::vector<int> serials = m_rig->SerialsOf(kUnit[k]);
    return std::any_of(serials.begin(), serials.end(), [&](int serial) { return serial >= from; });
  }

  bool Send(int k, std::uint16_t serial) {
    try {
      m_lab->UnitSender(k).Send(UnitAnnouncement(k, serial));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
};

// The address of record 1 is removed and added again, as DHCP clients do: the record is gone, then
// back at the same index and heard again.
TEST_F(LiveAdaptersTest, ReAddedAddressIsHeardAgain) {
  RunCommand({"ip", "address", "del", "198.18.1.1/24", "dev", "lab1"});
  ASSERT_TRUE(WaitForChange(1, 0, true));
  RunCommand({"ip", "address", "add", "198.18.1.1/24", "dev", "lab1"});
  ASSERT_TRUE(WaitForChange(1, 1, false));
  EXPECT_EQ(Dotted(m_rig->Changed().back().first.ipAddress), "198.18.1.1");
  ASSERT_TRUE(Send(1, 7));
  EXPECT_TRUE(ScanRig::RunUntil([&] { return m_rig->CountHeardOn(1) == 1; }, 2s));
  EXPECT_EQ(m_rig->Restarts(), 1);
}

// Record 0's address appears on lab1 as well: a record of its own that hears lab1 alone. When that
// copy leaves lab1, only its record is gone; record 0 keeps hearing lab0 with no change reported.
TEST_F(LiveAdaptersTest, SameAddressOnASecondLinkIsARecordOfItsOwn) {
  RunCommand({"ip", "address", "add", "198.18.0.1/24", "dev", "lab1"});
  ASSERT_TRUE(ScanRig::RunUntil([&] { return !m_rig->Added().empty(); }, 3s));
  EXPECT_EQ(m_rig->Added()[0].index, 2);
  EXPECT_EQ(Dotted(m_rig->Added()[0].ipAddress), "198.18.0.1");
  EXPECT_EQ(m_rig->Added()[0].description, "lab1 (veth)");

  ASSERT_TRUE(Send(0, 1));
  ASSERT_TRUE(Send(1, 1));
  ASSERT_TRUE(ScanRig::RunUntil(
      [&] {
        return m_rig->CountHeardOn(0) == 1 && m_rig->CountHeardOn(1) == 1 && m_rig->CountHeardOn(2) == 1;
      },
      2s));
  ScanRig::RunFor(600ms);  // one more tick: nothing else arrives
  std::vector<std::pair<int, std::uint32_t>> heard;
  for (const ScanRig::Heard& h : m_rig->AllHeard())
    heard.emplace_back(h.adapterIndex, h.announcement.unitAddress);
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::pair<int, std::uint32_t>>{{0, kUnit[0]}, {1, kUnit[1]}, {2, kUnit[1]}}));

  RunCommand({"ip", "address", "del", "198.18.0.1/24", "dev", "lab1"});
  ASSERT_TRUE(WaitForChange(2, 0, true));
  ASSERT_TRUE(Send(0, 2));
  ASSERT_TRUE(ScanRig::RunUntil([&] { return m_rig->CountHeardOn(0) == 2; }, 2s));
  for (const auto& [adapter, gone] : m_rig->Changed()) EXPECT_NE(adapter.index, 0) << "gone " << gone;
  EXPECT_EQ(m_rig->Restarts(), 1);
}

// Down shows live and reads nothing; up is heard again at once.
TEST_F(LiveAdaptersTest, LinkDownAndUpFollowTheStatus) {
  m_lab->SetAdapterUp(1, false);
  ASSERT_TRUE(WaitForChange(1, 2, false));
  Send(1, 1);
  ScanRig::RunFor(600ms);
  EXPECT_EQ(m_rig->CountHeardOn(1), 0);
  m_lab->SetAdapterUp(1, true);
  ASSERT_TRUE(WaitForChange(1, 1, false));
  ASSERT_TRUE(Send(1, 2));
  EXPECT_TRUE(ScanRig::RunUntil([&] { return m_rig->SerialsOf(kUnit[1]) == std::vector<int>{2}; }, 2s));
}

// A new adapter takes the next record and is heard; nothing heard before is cleared. Addresses beyond
// the 16 records are reported; the restart afterwards lists the table afresh.
TEST_F(LiveAdaptersTest, NewAddressesAreAppendedTheRestReportedAndRestartStartsAfresh) {
  ASSERT_TRUE(Send(0, 1));
  ASSERT_TRUE(ScanRig::RunUntil([&] { return m_rig->CountHeardOn(0) == 1; }, 2s));
  const int k = m_lab->AddAdapter();
  ASSERT_TRUE(ScanRig::RunUntil([&] { return !m_rig->Added().empty(); }, 3s));
  EXPECT_EQ(m_rig->Added()[0].index, 2);
  EXPECT_EQ(Dotted(m_rig->Added()[0].ipAddress), Lab::ScannerAddress(k));
  Bytes bytes = AnnouncementBytes("Woohoo lab unit:ready:", UnitAddress(12), 1, 1);
  m_lab->UnitSender(k).Send(bytes);
  ASSERT_TRUE(ScanRig::RunUntil([&] { return m_rig->CountHeardOn(2) == 1; }, 2s));
  EXPECT_EQ(m_rig->Core().State().FoundCount(), 2);
  EXPECT_EQ(m_rig->Restarts(), 1);

  // 3 records; 15 more addresses on lab0 fill the table and leave 2 without a record.
  std::vector<std::string> extra;
  for (int i = 0; i < 15; ++i) extra.push_back(m_lab->AddScannerAddress(0));
  ASSERT_TRUE(ScanRig::RunUntil(
      [&] { return !m_rig->Skipped().empty() && m_rig->Skipped().back().size() == 2; }, 5s));
  EXPECT_EQ(m_rig->Core().State().AdapterCount(), 16);
  EXPECT_EQ(Dotted(m_rig->Skipped().back()[0].ipAddress), extra[13]);
  EXPECT_EQ(m_rig->Skipped().back()[1].interfaceName, "lab0");
  EXPECT_EQ(NotScannedText(m_rig->Skipped().back()),
            "2 more adapters not scanned: " + extra[13] + " (lab0), " + extra[14] + " (lab0)");

  m_lab->SetAdapterUp(1, false);
  ASSERT_TRUE(WaitForChange(1, 2, false));
  m_rig->Restart();
  const QList<ListedAdapter>& listed = m_rig->LatestListing();
  ASSERT_EQ(listed.size(), 16);
  EXPECT_EQ(Dotted(listed[0].ipAddress), "198.18.0.1");
  EXPECT_EQ(m_rig->Core().State().FoundCount(), 0);
  EXPECT_EQ(m_rig->Skipped().back().size(), 2u);
}

// Reliability: a unit announces at 50/s through record 1 while its address is removed and added
// again, or its link is set down and up, cycle after cycle. After every "back" the unit is heard again;
// nothing is heard through it while gone or down; descriptors and resident memory stay flat. That it is
// heard again within one tick and its next announcement is a goal that scripts/bench.sh checks (part
// "reliability") from the slowest return this test records. A cycle takes about half a second, so 1,000 take
// minutes: the CI run does KELO_LIVE_CYCLES cycles (default 20, 5 under valgrind); the figures in
// RELIABILITY.md come from KELO_LIVE_CYCLES=1000.
int CycleCount() {
  if (const char* cycles = std::getenv("KELO_LIVE_CYCLES")) return std::max(1, std::atoi(cycles));
#if defined(RUNNING_ON_VALGRIND)
  if (RUNNING_ON_VALGRIND) return 5;
#endif
  return 20;
}

// One kind of cycle: how record 1 is taken away and brought back, and what its row shows while away.
struct Cycle {
  const char* name;
  const char* figure;  // the name its slowest return is recorded under
  void (*away)(Lab&);
  void (*back)(Lab&);
  bool gone;
  std::uint8_t awayStatus;
};

const Cycle kCycles[] = {
    {"address removed and added again", "slowest_return_ms_address",
     [](Lab&) {
       RunCommand({"ip", "address", "del", "198.18.1.1/24", "dev", "lab1"});
     },
     [](Lab&) {
       RunCommand({"ip", "address", "add", "198.18.1.1/24", "dev", "lab1"});
     },
     true, 0},
    {"link set down and up", "slowest_return_ms_link", [](Lab& lab) { lab.SetAdapterUp(1, false); },
     [](Lab& lab) { lab.SetAdapterUp(1, true); }, false, 2},
};

// The rig forgets what it was told after every cycle, so that memory measures the scanner and not the
// test's own records. The heap in use is checked rather than resident memory, which also holds what
// the allocator keeps after the libnl caches' and the event loop's churn: a leak of 128 bytes a cycle
// would add 250 KiB over 1,000 cycles of each kind, more than the 256 KiB allowed.
TEST_F(LiveAdaptersTest, AwayAndBackCyclesWhileTheUnitAnnounces) {
  constexpr std::size_t kHeapTolerance = 256 * 1024;
  AnnouncingUnit unit(*m_lab, 1);
  ASSERT_TRUE(ScanRig::RunUntil([&] { return m_rig->CountHeardOn(1) > 0; }, 2s));
  const int cycles = CycleCount();
  int descriptorsAfterFirst = 0;
  std::size_t residentAfterFirst = 0;
  std::size_t heapAfterFirst = 0;
  for (const Cycle& kind : kCycles) {
    SCOPED_TRACE(kind.name);
    std::chrono::steady_clock::duration slowest{};
    int heardWhileAway = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
      SCOPED_TRACE(cycle);
      kind.away(*m_lab);
      ASSERT_TRUE(WaitForChange(1, kind.awayStatus, kind.gone));
      const int heardAtAway = m_rig->CountHeardOn(1);
      const int sentAway = unit.NextSerial();
      ScanRig::RunFor(30ms);
      heardWhileAway += m_rig->CountHeardOn(1) - heardAtAway;
      const int sentBack = unit.NextSerial();
      const auto back = std::chrono::steady_clock::now();
      kind.back(*m_lab);
      ASSERT_TRUE(WaitForChange(1, 1, false));
      const int from = unit.NextSerial();
      ASSERT_TRUE(ScanRig::RunUntil([&] { return HeardFrom(1, from); }, 3s));
      slowest = std::max(slowest, std::chrono::steady_clock::now() - back);
      // What the unit sent while the record was away is never heard, not even once it is back.
      for (const int serial : m_rig->SerialsOf(kUnit[1]))
        if (serial >= sentAway && serial < sentBack) ++heardWhileAway;
      m_rig->ForgetReported();
      if (descriptorsAfterFirst == 0) {
        descriptorsAfterFirst = CountOpenDescriptors();
        residentAfterFirst = ResidentBytes();
        heapAfterFirst = HeapBytesInUse();
      }
    }
    const auto slowestMs = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
    std::cout << "[ figures  ] " << kind.name << ": " << cycles << " cycles; slowest back-to-heard "
              << slowestMs << " ms; heard while away " << heardWhileAway << "\n";
    RecordProperty(kind.figure, std::to_string(slowestMs));
    EXPECT_EQ(heardWhileAway, 0);
  }
  const std::size_t residentAfter = ResidentBytes();
  const std::size_t heapAfter = HeapBytesInUse();
  std::cout << "[ figures  ] after the first cycle and at the end: descriptors " << descriptorsAfterFirst
            << " -> " << CountOpenDescriptors() << "; resident " << residentAfterFirst / 1024 << " -> "
            << residentAfter / 1024 << " KiB; heap in use " << heapAfterFirst / 1024 << " -> "
            << heapAfter / 1024 << " KiB\n";
  EXPECT_EQ(CountOpenDescriptors(), descriptorsAfterFirst);
  if (ResidentMemoryIsMeaningful()) {
    EXPECT_LE(heapAfter, heapAfterFirst + kHeapTolerance);
  }
  EXPECT_EQ(m_rig->Restarts(), 1);
}

// Reliability: the link under record 1 is deleted while both units flood; the record is gone, record
// 0 loses nothing.
TEST_F(LiveAdaptersTest, LinkDeletedMidFlood) {
  std::vector<PacedFlood::Stream> streams;
  streams.push_back({m_lab->UnitSender(0), 2000,
                     [](std::size_t n) { return UnitAnnouncement(0, static_cast<std::uint16_t>(n)); }});
  PacedFlood flood(std::move(streams), 1500ms);
  AnnouncingUnit unit1(*m_lab, 1);
  ScanRig::RunFor(500ms);
  m_lab->DeleteAdapter(1);
  ASSERT_TRUE(WaitForChange(1, 0, true));
  ASSERT_TRUE(ScanRig::RunUntil([&] { return flood.Finished(); }, 5s));
  flood.Join();
  ASSERT_TRUE(ScanRig::RunUntil([&] { return m_rig->SerialsOf(kUnit[0]).size() == flood.Sent(0); }, 3s));
  EXPECT_EQ(m_rig->ReportedDrops(), 0u);
  const int heardOn1 = m_rig->CountHeardOn(1);
  ScanRig::RunFor(600ms);
  EXPECT_EQ(m_rig->CountHeardOn(1), heardOn1);
  std::cout << "[ figures  ] link deleted mid-flood: record 0 heard " << flood.Sent(0) << " of "
            << flood.Sent(0) << "\n";
}

// Reliability: 40 addresses appear at once (one batch of commands): 16 records in use, the rest
// reported, every record heard.
TEST_F(LiveAdaptersTest, FortyAddressesAtOnce) {
  std::string batch;
  for (int i = 0; i < 40; ++i) batch += "address add 198.18.0." + std::to_string(100 + i) + "/24 dev lab0\n";
  const std::string path = "/tmp/kelo-live-" + std::to_string(getpid()) + ".batch";
  {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(batch.c_str(), file);
    std::fclose(file);
  }
  RunCommand({"ip", "-batch", path});
  std::remove(path.c_str());
  // 2 + 40 usable addresses: 14 more take records, 26 are reported.
  ASSERT_TRUE(ScanRig::RunUntil(
      [&] { return !m_rig->Skipped().empty() && m_rig->Skipped().back().size() == 26; }, 5s));
  EXPECT_EQ(m_rig->Core().State().AdapterCount(), 16);
  EXPECT_EQ(m_rig->Added().size(), 14u);
  ASSERT_TRUE(Send(0, 1));
  ASSERT_TRUE(Send(1, 1));
  ASSERT_TRUE(ScanRig::RunUntil(
      [&] {
        for (int i = 0; i < 16; ++i)
          if (m_rig->CountHeardOn(i) != 1) return false;
        return true;
      },
      3s));
}

}  // namespace
