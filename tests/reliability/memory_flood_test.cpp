// Hostile traffic against memory: 1,000,000 empty datagrams and 100,000 datagrams of 60,000 junk bytes
// sent as fast as the link takes them into one adapter, while one real unit announces 10 times a
// second through the same adapter. The listener's queue keeps junk as lengths only, so memory stays
// bounded; every real announcement is either shown, in order, or counted as dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "announcement_bytes.h"
#include "lab.h"
#include "private_namespace.h"
#include "process_usage.h"
#include "scan_rig.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::Lab;

constexpr std::size_t kEmptyDatagrams = 1'000'000;
constexpr std::size_t kJunkDatagrams = 100'000;
constexpr std::size_t kJunkBytes = 60'000;
constexpr std::size_t kGrowthBound = 64u << 20;

// The peak resident memory of this process so far, in bytes.
std::size_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

TEST(MemoryFloodTest, JunkFloodKeepsMemoryBoundedAndRealAnnouncementsShownOrCounted) {
  if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
  Lab lab;
  lab.AddAdapter();
  ScanRig rig;
  rig.Restart();
  ASSERT_EQ(rig.LatestListing().size(), 1);
  ScanRig::RunFor(100ms);
  const std::size_t residentBefore = ResidentBytes();

  std::atomic<bool> junkDone = false;
  std::thread junkSender([&, sender = lab.UnitSender(0)]() mutable {
    const Bytes empty;
    const Bytes junk(kJunkBytes, 'j');
    for (std::size_t n = 0; n < kEmptyDatagrams; ++n) {
      sender.Send(empty);
      if (n % (kEmptyDatagrams / kJunkDatagrams) == 0) sender.Send(junk);
    }
    junkDone = true;
  });
  std::atomic<std::size_t> realSent = 0;
  const std::uint32_t unit = UnitAddress(7);
  std::thread realUnit([&, sender = lab.UnitSender(0)]() mutable {
    for (std::uint16_t serial = 0; !junkDone; ++serial) {
      sender.Send(AnnouncementBytes("Woohoo real unit:among junk:", unit, serial, 1));
      ++realSent;
      std::this_thread::sleep_for(100ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  ScanRig::RunUntil([&] { return junkDone.load(); }, 100s);
  const std::chrono::duration<double> floodTime = std::chrono::steady_clock::now() - start;
  junkSender.join();
  realUnit.join();
  ASSERT_TRUE(junkDone);
  ScanRig::RunFor(1200ms);  // two more ticks take whatever is still queued

  const std::size_t growth = PeakResidentBytes() - residentBefore;
  const ListenerRecord& record = rig.Listeners().Record(0);
  const std::vector<int> serials = rig.SerialsOf(unit);
  std::cout << "[ figures  ] " << kEmptyDatagrams << " empty + " << kJunkDatagrams << " x " << kJunkBytes
            << " B junk in " << floodTime.count() << " s; real sent " << realSent << ", shown "
            << serials.size() << ", drops reported " << rig.ReportedDrops() << " (kernel "
            << record.kernelDropped << ", queue cap " << record.pending.Dropped() << "); peak RSS growth "
            << static_cast<double>(growth) / (1024.0 * 1024.0) << " MiB\n";

  EXPECT_LT(growth, kGrowthBound);
  // Junk never takes the queue's room: the cap drops nothing here.
  EXPECT_EQ(record.pending.Dropped(), 0u);
  // Shown in order, each once; every one not shown is among the drops reported for the record (which
  // also count the junk the kernel had no room for).
  for (std::size_t i = 1; i < serials.size(); ++i) EXPECT_LT(serials[i - 1], serials[i]);
  ASSERT_LE(serials.size(), realSent.load());
  EXPECT_LE(realSent - serials.size(), rig.ReportedDrops());
  EXPECT_EQ(rig.ReportedDrops(), record.droppedCount);
  if (rig.ReportedDrops() == 0) {
    EXPECT_EQ(serials.size(), realSent.load());
  }
}

}  // namespace
