// A flood of junk at 20,000 datagrams a second, half of them 20 bytes or less and some of 65,000
// bytes, on one adapter while real units announce on it and on a second one. Every real announcement
// must still be accepted, once, in order, unless the kernel counted it among its drops, and the event
// loop must keep turning. How long its longest pause may be, and that the kernel drops nothing at this
// rate, are goals that scripts/bench.sh checks (part "reliability") from the figures this test records.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "announcement_bytes.h"
#include "event_loop_watch.h"
#include "lab.h"
#include "paced_flood.h"
#include "private_namespace.h"
#include "scan_rig.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::Lab;

constexpr double kJunkPerSecond = 20000;
constexpr int kUnitsPerAdapter = 5;
constexpr double kAnnouncementsPerUnitPerSecond = 40;
constexpr auto kFloodTime = 3s;
// Only a loop that stalls fails here: a tick's work under this flood takes milliseconds.
constexpr auto kStallBound = 5s;

// Datagrams that are not announcements, each kind a way to almost be one. Half are 0-20 bytes; one in
// 200 is 65,000 bytes that start with the marker and hold no ':', so the decoder walks all of it.
std::vector<Bytes> MakeJunk(std::size_t count) {
  std::mt19937 random(20240611);
  auto randomBytes = [&](std::size_t size) {
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    if (!bytes.empty() && bytes[0] == 'W') bytes[0] = 'w';
    return bytes;
  };
  auto withPrefix = [&](std::string_view prefix, std::size_t size) {
    Bytes bytes(prefix.begin(), prefix.end());
    bytes.resize(std::max(size, bytes.size()), 'x');
    return bytes;
  };
  std::vector<Bytes> junk;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t size = 21 + random() % 1452;  // up to a full Ethernet frame's payload
    if (n % 2 == 0) {
      Bytes small = n % 6 == 0 ? withPrefix("Woohoo A:B:", 0) : randomBytes(20);
      small.resize(random() % 21, 'x');
      junk.push_back(std::move(small));
      continue;
    }
    switch (n % 200 == 1 ? 4 : (n / 2) % 4) {
      case 0:
        junk.push_back(randomBytes(size));
        break;
      case 1:  // the marker in the wrong case
        junk.push_back(withPrefix("woohoo lower case:marker:", size));
        break;
      case 2:  // no end to the text part
        junk.push_back(withPrefix("Woohoo one colon only:", size));
        break;
      case 3:  // a block shorter than 13 bytes
        junk.push_back(withPrefix("Woohoo short:block:", 19 + random() % 13));
        break;
      default:
        junk.push_back(withPrefix("Woohoo", 65000));
        break;
    }
  }
  return junk;
}

TEST(JunkFloodTest, EveryRealAnnouncementIsAcceptedInOrderAndTheEventLoopKeepsTurning) {
  if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
  Lab lab;
  lab.AddAdapter();
  lab.AddAdapter();
  ScanRig rig;
  rig.Restart();
  ASSERT_EQ(rig.LatestListing().size(), 2);

  const std::vector<Bytes> junk = MakeJunk(4000);
  Announcement decoded;
  for (const Bytes& datagram : junk) ASSERT_FALSE(DecodeAnnouncement(datagram, decoded));

  std::vector<PacedFlood::Stream> streams;
  streams.push_back(
      {lab.UnitSender(0), kJunkPerSecond, [&](std::size_t n) { return junk[n % junk.size()]; }});
  std::vector<std::uint32_t> units;
  for (int k = 0; k < 2; ++k) {
    for (int u = 0; u < kUnitsPerAdapter; ++u) {
      const std::uint32_t unit = UnitAddress(static_cast<std::uint8_t>(100 + 10 * k + u));
      units.push_back(unit);
      const std::string text =
          "Woohoo flood unit " + std::to_string(units.size()) + ":on adapter " + std::to_string(k) + ":";
      streams.push_back({lab.UnitSender(k), kAnnouncementsPerUnitPerSecond, [text, unit](std::size_t n) {
                           return AnnouncementBytes(text, unit, static_cast<std::uint16_t>(n), 1);
                         }});
    }
  }

  EventLoopWatch watch;
  PacedFlood flood(std::move(streams), kFloodTime);
  ScanRig::RunUntil([&] { return flood.Finished(); }, kFloodTime + 5s);
  flood.Join();
  std::size_t realSent = 0;
  for (std::size_t i = 1; i <= units.size(); ++i) realSent += flood.Sent(i);
  ASSERT_TRUE(ScanRig::RunUntil([&] { return rig.AllHeard().size() >= realSent; }, 3s));
  ScanRig::RunFor(600ms);  // one more tick: nothing beyond what was sent may show up

  const double seconds = flood.Elapsed().count();
  const double junkPerSecond = static_cast<double>(flood.Sent(0)) / seconds;
  std::cout << "[ figures  ] junk sent " << flood.Sent(0) << " (" << junkPerSecond
            << " a second), real announcements sent " << realSent << ", accepted " << rig.AllHeard().size()
            << ", kernel drops " << rig.ReportedDrops() << ", event-loop turns " << watch.Turns()
            << ", longest interval " << watch.LongestInterval().count() << " ms\n";
  RecordProperty("junk_per_second", std::to_string(static_cast<long>(junkPerSecond)));
  RecordProperty("kernel_drops", std::to_string(rig.ReportedDrops()));
  RecordProperty("longest_turn_ms", std::to_string(watch.LongestInterval().count()));
  // Each unit's announcements in the order sent, each once; any missing must be among the drops.
  std::size_t missing = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE("unit " + std::to_string(i));
    const std::vector<int> serials = rig.SerialsOf(units[i]);
    EXPECT_TRUE(std::ranges::is_sorted(serials) && std::ranges::adjacent_find(serials) == serials.end());
    ASSERT_LE(serials.size(), flood.Sent(i + 1));
    missing += flood.Sent(i + 1) - serials.size();
  }
  EXPECT_LE(missing, rig.ReportedDrops());
  if (rig.ReportedDrops() == 0) {
    EXPECT_EQ(rig.AllHeard().size(), realSent);
  }
  int elsewhere = 0;  // heard on another adapter than the one its unit announces through
  for (const ScanRig::Heard& heard : rig.AllHeard()) {
    const auto unit = std::find(units.begin(), units.end(), heard.announcement.unitAddress) - units.begin();
    if (heard.adapterIndex != unit / kUnitsPerAdapter) ++elsewhere;
  }
  EXPECT_EQ(elsewhere, 0);
  EXPECT_LE(watch.LongestInterval(), kStallBound);
}

}  // namespace
