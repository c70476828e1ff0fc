// Restarts under load and in long series: nothing is lost or reordered while a listener is open,
// nothing shows up that was not sent, and neither descriptors nor memory pile up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "announcement_bytes.h"
#include "lab.h"
#include "paced_flood.h"
#include "private_namespace.h"
#include "process_usage.h"
#include "scan_lab_fixture.h"
#include "scan_rig.h"

namespace {

using namespace std::chrono_literals;

// The flood's rate per adapter: 2,000 a second, gentle enough for an instrumented build (sanitizers,
// valgrind), where each announcement costs tens of times what it costs in a plain build, or a loaded
// machine. KELO_RESTART_FLOOD_RATE sets another; scripts/bench.sh runs 10,000 a second as a goal.
double FloodRate() {
  if (const char* rate = std::getenv("KELO_RESTART_FLOOD_RATE")) return std::max(1.0, std::atof(rate));
  return 2000;
}

class RestartTest : public ScanLabFixture<> {};

// A unit per adapter announces 2,000 times a second while the scanner restarts every 650 ms, so that
// each restart falls between ticks with hundreds of announcements queued and more arriving. Every
// announcement must be heard on its own adapter only, also while the listeners are being reopened; within one
// restart every unit's serial numbers must run without a gap or a repeat (a lost or reordered announcement
// would break the run); the last restart must hear each unit to its last announcement; and the descriptors of
// the closed listeners must all be gone.
TEST_F(RestartTest, RestartsInTheMiddleOfAFloodLoseNothingWhileListening) {
  const double kPerSecond = FloodRate();
  constexpr auto kFloodTime = 4s;
  constexpr std::uint32_t kUnits[] = {UnitAddress(30), UnitAddress(31)};
  m_rig->Restart();
  const int descriptors = CountOpenDescriptors();

  std::vector<PacedFlood::Stream> streams;
  for (int k = 0; k < 2; ++k) {
    streams.push_back({m_lab->UnitSender(k), kPerSecond, [unit = kUnits[k]](std::size_t n) {
                         return AnnouncementBytes("Woohoo restart flood:unit:", unit,
                                                  static_cast<std::uint16_t>(n), 2);
                       }});
  }
  std::optional<PacedFlood> flood(std::in_place, std::move(streams), kFloodTime);
  constexpr std::chrono::milliseconds kLastRestartBefore = kFloodTime - 500ms;
  QElapsedTimer sinceFloodStart;
  sinceFloodStart.start();
  // A restart comes 650 ms after the previous one, but never before that one has ticked and heard both
  // units: on a slow build (sanitizers, valgrind) a fixed period could fall before the tick and leave a
  // restart that never read its queue, which would test nothing. None comes in the flood's last half
  // second: the last restart must have its listeners open before the last announcements are sent, and
  // reopening them takes a while on a slow build.
  QElapsedTimer sinceRestart;
  sinceRestart.start();
  QTimer restarter;
  QObject::connect(&restarter, &QTimer::timeout, [&] {
    const int current = m_rig->Restarts();
    if (sinceRestart.elapsed() < 650 || sinceFloodStart.elapsed() > kLastRestartBefore.count() ||
        m_rig->SerialsOf(kUnits[0], current).empty() || m_rig->SerialsOf(kUnits[1], current).empty())
      return;
    m_rig->Restart();
    sinceRestart.restart();
  });
  restarter.start(25);
  ScanRig::RunUntil([&] { return flood->Finished(); }, kFloodTime + 5s);
  restarter.stop();
  flood->Join();
  const std::size_t sent[] = {flood->Sent(0), flood->Sent(1)};
  flood.reset();  // closes the unit hosts' sockets
  const int restarts = m_rig->Restarts();
  ASSERT_TRUE(ScanRig::RunUntil(
      [&] {
        const std::vector<int> last = m_rig->SerialsOf(kUnits[0], restarts);
        return !last.empty() && last.back() == static_cast<int>(sent[0]) - 1;
      },
      3s));
  ScanRig::RunFor(600ms);

  std::cout << "[ figures  ] restarts " << restarts << ", sent " << sent[0] + sent[1] << ", accepted "
            << m_rig->AllHeard().size() << ", kernel drops " << m_rig->ReportedDrops() << '\n';
  RecordProperty("per_second", std::to_string(static_cast<long>(kPerSecond)));
  RecordProperty("kernel_drops", std::to_string(m_rig->ReportedDrops()));
  EXPECT_GE(restarts, 4);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("unit " + std::to_string(k));
    std::map<int, std::vector<int>> byRestart;
    int elsewhere = 0;
    for (const ScanRig::Heard& heard : m_rig->AllHeard()) {
      if (heard.announcement.unitAddress != kUnits[k]) continue;
      byRestart[heard.restart].push_back(heard.announcement.serialNumber);
      if (heard.adapterIndex != k) ++elsewhere;
    }
    EXPECT_EQ(elsewhere, 0) << "announcements heard on another adapter than the one they came through";
    EXPECT_EQ(byRestart.size(), static_cast<std::size_t>(restarts)) << "every restart heard the unit";
    for (const auto& [restart, serials] : byRestart) {
      const auto broken =
          std::adjacent_find(serials.begin(), serials.end(), [](int a, int b) { return b != a + 1; });
      EXPECT_EQ(broken, serials.end()) << "restart " << restart << ": serial " << *broken << " followed by "
                                       << *(broken + 1) << " of " << serials.size() << " heard";
    }
    ASSERT_TRUE(byRestart.contains(restarts));
    EXPECT_EQ(byRestart[restarts].back(), static_cast<int>(sent[k]) - 1);
  }
  EXPECT_EQ(m_rig->ReportedDrops(), 0u);
  EXPECT_EQ(CountOpenDescriptors(), descriptors);
}

// 1,000 restarts in a row, each after a unit announced. The descriptor count must come back exactly.
// Resident memory may move by what the allocator keeps for reuse, but a leak of even 512 bytes a
// restart would add 500 KiB over the series, so growth must stay under 256 KiB. A warm-up series
// first lets the allocator and the receive area reach their working size.
TEST_F(RestartTest, AThousandRestartsKeepDescriptorsAndMemoryFlat) {
  constexpr int kRestarts = 1000;
  constexpr std::size_t kResidentTolerance = 256 * 1024;
  kelo::netns::Sender unit = m_lab->UnitSender(0);
  auto restartAfterAnAnnouncement = [&](int n) {
    unit.Send(
        AnnouncementBytes("Woohoo restart series:unit:", UnitAddress(40), static_cast<std::uint16_t>(n), 3));
    m_rig->Restart();
    QCoreApplication::processEvents();
  };
  for (int n = 0; n < 50; ++n) restartAfterAnAnnouncement(n);
  const int descriptors = CountOpenDescriptors();
  const std::size_t resident = ResidentBytes();

  for (int n = 0; n < kRestarts; ++n) restartAfterAnAnnouncement(n);
  const int descriptorsAfter = CountOpenDescriptors();
  const std::size_t residentAfter = ResidentBytes();
  std::cout << "[ figures  ] " << kRestarts << " restarts: descriptors " << descriptors << " -> "
            << descriptorsAfter << ", resident " << resident / 1024 << " KiB -> " << residentAfter / 1024
            << " KiB\n";

  EXPECT_EQ(m_rig->Restarts(), 50 + kRestarts);
  EXPECT_EQ(descriptorsAfter, descriptors);
  if (ResidentMemoryIsMeaningful()) {
    EXPECT_LE(residentAfter, resident + kResidentTolerance);
  }
  // Still listening: the last restart hears the unit.
  unit.Send(AnnouncementBytes("Woohoo restart series:unit:", UnitAddress(40), 9999, 3));
  EXPECT_TRUE(
      ScanRig::RunUntil([&] { return !m_rig->SerialsOf(UnitAddress(40), m_rig->Restarts()).empty(); }, 3s));
}

}  // namespace
