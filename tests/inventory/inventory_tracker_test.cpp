// The inventory's events and what each tick hands to the store, driven through the real scan core on
// the fake engine and a clock the test moves.
#include "inventory_tracker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "display_text.h"
#include "fake_scan_timers.h"
#include "scan_state_rig.h"

namespace {

constexpr std::int64_t kWall = FakeScanTimers::kWallStartMs;
constexpr std::uint32_t kA = 0xC0000214;  // 192.0.2.20
constexpr std::uint32_t kB = 0xC0000215;  // 192.0.2.21
constexpr std::uint32_t kC = 0xC6336414;  // 198.51.100.20
constexpr UnitKey kBoiler{12345, 7};
constexpr UnitKey kPump{44, 0};

std::string KeyText(UnitKey key) {
  return std::to_string(key.serialNumber) + "/" + std::to_string(key.unitId);
}

// "<kind> <serial>/<id> <address> @<ms after the clock's start> ..."
std::string Describe(const InventoryEvent& event) {
  static const char* const kKinds[] = {"new", "missing", "recovered", "moved", "conflict"};
  std::string text = std::string(kKinds[static_cast<int>(event.kind)]) + " " + KeyText(event.key) + " " +
                     (event.unitAddress != 0 ? DottedAddress(event.unitAddress) : "-") + " @" +
                     std::to_string(event.timeMs - kWall);
  switch (event.kind) {
    case InventoryEvent::Kind::UnitMissing:
      text +=
          event.lastHeardMs ? " lastHeard @" + std::to_string(*event.lastHeardMs - kWall) : " never heard";
      break;
    case InventoryEvent::Kind::UnitRecovered:
      text += " for " + std::to_string(event.missingForMs);
      break;
    case InventoryEvent::Kind::AddressChanged:
      text += " from " + DottedAddress(event.from) + " to " + DottedAddress(event.to);
      break;
    case InventoryEvent::Kind::IdentityConflict:
      for (const std::uint32_t address : event.addresses) text += " " + DottedAddress(address);
      break;
    case InventoryEvent::Kind::UnitNew:
      break;
  }
  return text;
}

// "open <serial>/<id> @<ms>" or "close <serial>/<id>"
std::string Describe(const InventoryTick::MissingChange& change) {
  return change.sinceMs ? "open " + KeyText(change.key) + " @" + std::to_string(*change.sinceMs - kWall)
                        : "close " + KeyText(change.key);
}

// A scan on one record (198.18.0.1, lab0) and a second (198.18.1.1, lab1), with a tracker over it that
// the test feeds step by step.
class TrackedScan {
 public:
  explicit TrackedScan(const std::vector<KnownUnit>& known,
                       std::optional<std::chrono::milliseconds> threshold = std::nullopt)
      : rig({{htonl(0xC6120001), "lab0 (veth)", 1}, {htonl(0xC6120101), "lab1 (veth)", 1}}) {
    rig.engine.clock = [this] { return rig.core->Now(); };
    rig.core->SetSilenceThreshold(threshold);
    tracker = std::make_unique<InventoryTracker>(*rig.core, known);
    QObject::connect(tracker.get(), &InventoryTracker::eventsReported,
                     [this](const std::vector<InventoryEvent>& batch) {
                       for (const InventoryEvent& event : batch) events.push_back(Describe(event));
                     });
    QObject::connect(tracker.get(), &InventoryTracker::tickReady,
                     [this](const InventoryTick& tick) { ticks.push_back(tick); });
  }

  // Heard on record `adapter` by a tick at `atMs`.
  void Hear(long atMs, UnitKey key, std::uint32_t address, int adapter = 0) {
    rig.engine.Send(
        adapter,
        Announcement{"Woohoo KELO:" + KeyText(key) + ":", address, key.serialNumber, key.unitId, {}});
    rig.TickAt(atMs);
  }
  void SetStatus(int adapter, std::uint8_t status) {
    rig.engine.adapters[static_cast<std::size_t>(adapter)].operStatus = status;
    rig.engine.changes.push_back({AdapterChange::Kind::Status, adapter});
  }

  ScanStateRig rig;
  std::unique_ptr<InventoryTracker> tracker;
  std::vector<std::string> events;
  std::vector<InventoryTick> ticks;
};

KnownUnit Known(UnitKey key, bool expected, std::int64_t lastHeardMs = 0, std::uint32_t lastAddress = 0,
                std::uint32_t intervalMs = 0) {
  KnownUnit unit;
  unit.key = key;
  unit.expected = expected;
  unit.firstHeardMs = unit.lastHeardMs = lastHeardMs;
  unit.lastAddress = lastAddress;
  unit.intervalMs = intervalMs;
  return unit;
}

struct Step {
  enum class Do { Hear, Tick, Stop, Restart, Down, Up, Expect, Unexpect, Forget };
  Do what;
  long atMs;
  UnitKey key = {};
  std::uint32_t address = 0;
};
Step Hear(long atMs, UnitKey key, std::uint32_t address) {
  return {Step::Do::Hear, atMs, key, address};
}
Step Tick(long atMs) {
  return {Step::Do::Tick, atMs};
}
Step Stop(long atMs) {
  return {Step::Do::Stop, atMs};
}
Step Restart(long atMs) {
  return {Step::Do::Restart, atMs};
}
// Record 0 goes down (record 1 is down from the start in the cases that use this), or up again.
Step Down(long atMs) {
  return {Step::Do::Down, atMs};
}
Step Up(long atMs) {
  return {Step::Do::Up, atMs};
}
// The user marks the unit expected, not expected, or forgets it, between reports.
Step Expect(long atMs, UnitKey key) {
  return {Step::Do::Expect, atMs, key};
}
Step Unexpect(long atMs, UnitKey key) {
  return {Step::Do::Unexpect, atMs, key};
}
Step Forget(long atMs, UnitKey key) {
  return {Step::Do::Forget, atMs, key};
}

struct EventCase {
  const char* name;
  std::vector<KnownUnit> known;
  std::optional<std::chrono::milliseconds> threshold;
  std::vector<Step> steps;
  std::vector<std::string> events;   // in order, across every tick
  std::vector<std::string> missing;  // the ticks' episodes of missing opened and closed
};

TEST(InventoryTrackerTest, EventsAsTheScanGoes) {
  const std::int64_t hourAgo = kWall - 3'600'000;
  const EventCase cases[] = {
      {"an empty inventory reports every unit it hears as new, once",
       {},
       {},
       {Hear(500, kBoiler, kA), Hear(1000, kPump, kC), Hear(1500, kBoiler, kA), Tick(60'000)},
       {"new 12345/7 192.0.2.20 @500", "new 44/0 198.51.100.20 @1000"},
       {}},
      {"a known unit is not new, an unexpected one never missing",
       {Known(kBoiler, false, hourAgo, kA)},
       {},
       {Hear(500, kBoiler, kA), Tick(60'000)},
       {},
       {}},
      {"an expected unit never heard is missing at start, after its threshold, and recovers",
       {Known(kBoiler, true)},
       {},
       {Tick(10'000), Tick(10'500), Tick(11'000), Hear(12'000, kBoiler, kA)},
       {"missing 12345/7 - @10500 never heard", "recovered 12345/7 192.0.2.20 @12000 for 12000"},
       {"open 12345/7 @10500", "close 12345/7"}},
      {"an expected unit heard before is missing with its last time and address",
       {Known(kBoiler, true, hourAgo, kA)},
       {},
       {Tick(10'500), Hear(20'000, kBoiler, kA)},
       {"missing 12345/7 192.0.2.20 @10500 lastHeard @-3600000",
        "recovered 12345/7 192.0.2.20 @20000 for 3620000"},
       {"open 12345/7 @10500", "close 12345/7"}},
      {"an expected unit falls missing after silence, by its interval learned in this run",
       {Known(kBoiler, true, hourAgo, kA)},
       {},
       {Hear(0, kBoiler, kA), Hear(5000, kBoiler, kA), Tick(15'500), Tick(20'000), Tick(20'500)},
       {"missing 12345/7 192.0.2.20 @20500 lastHeard @5000"},
       {"open 12345/7 @20500"}},
      {"a fixed threshold is every unit's",
       {Known(kBoiler, true, hourAgo, kA, 60'000)},
       std::chrono::seconds(3),
       {Hear(1000, kBoiler, kA), Tick(4000), Tick(4500), Tick(9000)},
       {"missing 12345/7 192.0.2.20 @4500 lastHeard @1000"},
       {"open 12345/7 @4500"}},
      {"a slow unit's interval kept in the inventory spares it at start",
       {Known(kBoiler, true, hourAgo, kA, 60'000)},
       {},
       {Tick(30'000), Tick(180'000), Tick(180'500)},
       {"missing 12345/7 192.0.2.20 @180500 lastHeard @-3600000"},
       {"open 12345/7 @180500"}},
      {"a unit heard at another address than the inventory's, then at a third after silence",
       {Known(kBoiler, false, hourAgo, kA)},
       {},
       {Hear(500, kBoiler, kB), Hear(1000, kBoiler, kB), Hear(12'000, kBoiler, kC),
        Hear(12'500, kBoiler, kC)},
       {"moved 12345/7 192.0.2.21 @500 from 192.0.2.20 to 192.0.2.21",
        "moved 12345/7 198.51.100.20 @12000 from 192.0.2.21 to 198.51.100.20"},
       {}},
      {"an identity at two addresses at once is one conflict per episode",
       {},
       {},
       {Hear(0, kBoiler, kA), Hear(1000, kBoiler, kB), Hear(2000, kBoiler, kA), Hear(3000, kBoiler, kB),
        Hear(4000, kBoiler, kA), Hear(5000, kBoiler, kC), Hear(6000, kBoiler, kA),
        // B and C fall silent: the episode ends; B heard again with A alive begins another.
        Hear(14'000, kBoiler, kA), Hear(16'000, kBoiler, kA), Hear(17'000, kBoiler, kB),
        Hear(18'000, kBoiler, kA), Hear(19'000, kBoiler, kB)},
       {"new 12345/7 192.0.2.20 @0", "moved 12345/7 192.0.2.21 @1000 from 192.0.2.20 to 192.0.2.21",
        "conflict 12345/7 192.0.2.20 @2000 192.0.2.20 192.0.2.21",
        "moved 12345/7 192.0.2.21 @17000 from 192.0.2.20 to 192.0.2.21",
        "conflict 12345/7 192.0.2.20 @18000 192.0.2.20 192.0.2.21"},
       {}},
      {"Stop calls nobody missing; the waiting starts afresh at the restart",
       {Known(kBoiler, true)},
       {},
       {Tick(5000), Stop(15'000), Restart(60'000), Tick(65'000), Tick(70'000), Tick(70'500)},
       {"missing 12345/7 - @70500 never heard"},
       {"open 12345/7 @70500"}},
      {"no record up calls nobody missing; the waiting starts afresh when one is up again",
       {Known(kBoiler, true)},
       {},
       {Down(2000), Tick(30'000), Up(40'000), Tick(50'000), Tick(50'500)},
       {"missing 12345/7 - @50500 never heard"},
       {"open 12345/7 @50500"}},
      {"a unit marked expected mid-run is waited for from then on",
       {Known(kBoiler, false, hourAgo, kA)},
       {},
       {Tick(20'000), Expect(20'000, kBoiler), Tick(30'000), Tick(30'500)},
       {"missing 12345/7 192.0.2.20 @30500 lastHeard @-3600000"},
       {"open 12345/7 @30500"}},
      {"a unit never known marked expected mid-run is waited for, and not new when heard",
       {},
       {},
       {Tick(20'000), Expect(20'000, kPump), Tick(30'500), Hear(31'000, kPump, kC)},
       {"missing 44/0 - @30500 never heard", "recovered 44/0 198.51.100.20 @31000 for 11000"},
       {"open 44/0 @30500", "close 44/0"}},
      {"a missing unit no longer expected leaves its episode without an event and is not waited for",
       {Known(kBoiler, true)},
       {},
       {Tick(10'500), Unexpect(11'000, kBoiler), Tick(11'000), Tick(60'000), Hear(61'000, kBoiler, kA),
        Tick(90'000)},
       {"missing 12345/7 - @10500 never heard"},
       {"open 12345/7 @10500", "close 12345/7"}},
      {"a forgotten unit is new when heard again, and no longer expected",
       {Known(kBoiler, true, hourAgo, kA)},
       {},
       {Hear(500, kBoiler, kA), Forget(1000, kBoiler), Tick(30'000), Hear(40'000, kBoiler, kB), Tick(80'000)},
       {"new 12345/7 192.0.2.21 @40000"},
       {}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackedScan scan(c.known, c.threshold);
    // Only record 0 counts for whether a record is up.
    scan.SetStatus(1, 2);
    for (const Step& step : c.steps) {
      switch (step.what) {
        case Step::Do::Hear:
          scan.Hear(step.atMs, step.key, step.address);
          break;
        case Step::Do::Tick:
          scan.rig.TickAt(step.atMs);
          break;
        case Step::Do::Stop:
          scan.rig.AdvanceTo(step.atMs);
          scan.rig.core->OnBnClickedStop();
          break;
        case Step::Do::Restart:
          scan.rig.AdvanceTo(step.atMs);
          scan.rig.core->OnBnClickedRestart();
          break;
        case Step::Do::Down:
        case Step::Do::Up:
          scan.SetStatus(0, step.what == Step::Do::Up ? 1 : 2);
          scan.rig.TickAt(step.atMs);
          break;
        case Step::Do::Expect:
        case Step::Do::Unexpect:
          scan.rig.AdvanceTo(step.atMs);
          scan.tracker->SetExpected(std::span(&step.key, 1), step.what == Step::Do::Expect);
          break;
        case Step::Do::Forget:
          scan.rig.AdvanceTo(step.atMs);
          scan.tracker->Forget(std::span(&step.key, 1));
          break;
      }
    }
    EXPECT_EQ(scan.events, c.events);
    std::vector<std::string> inTicks, missing;
    for (const InventoryTick& tick : scan.ticks) {
      for (const InventoryEvent& event : tick.events) inTicks.push_back(Describe(event));
      for (const InventoryTick::MissingChange& change : tick.missing) missing.push_back(Describe(change));
    }
    EXPECT_EQ(inTicks, scan.events) << "the ticks hold the events reported";
    EXPECT_EQ(missing, c.missing);
  }
}

// "<serial>/<id> @<heard> x<announcements> <address> <first|again> interval <ms> <text>", the text
// "(text as stored)" when the change leaves it as the store has it
std::string Describe(const InventoryTick::UnitChange& change) {
  return KeyText(change.key) + " @" + std::to_string(change.heardMs - kWall) + " x" +
         std::to_string(change.announcements) + " " + DottedAddress(change.address) +
         (change.firstThisRun ? " first" : " again") + " interval " + std::to_string(change.intervalMs) +
         (change.latestText ? " " + *change.latestText : std::string(" (text as stored)"));
}

// "<serial>/<id> <address> @<first>-<last> by <adapter address> <interface>", or for an address the
// unit left "<serial>/<id> <address> left, last heard @<last>"
std::string Describe(const InventoryTick::AddressChange& change) {
  if (change.leftOnly)
    return KeyText(change.key) + " " + DottedAddress(change.address) + " left, last heard @" +
           std::to_string(change.lastHeardMs - kWall);
  return KeyText(change.key) + " " + DottedAddress(change.address) + " @" +
         std::to_string(change.firstHeardMs - kWall) + "-" + std::to_string(change.lastHeardMs - kWall) +
         " by " + DottedAddress(change.adapterAddress) + " " + change.interfaceName;
}

// Each tick holds only what changed in it: per unit heard, the announcements it added, its latest time,
// address and text, whether it is its first tick of the run (a restart is no new run) and an interval
// newly learned; per address first heard in the run or through another adapter there, when and through
// which adapter, and per address left, when the unit was last heard there; and its events.
TEST(InventoryTrackerTest, EachTickHoldsOnlyWhatChanged) {
  TrackedScan scan({Known(kPump, false, kWall - 1000, kC, 9000)});
  const auto announce = [&](int adapter, UnitKey key, std::uint32_t address) {
    scan.rig.engine.Send(
        adapter,
        Announcement{"Woohoo KELO:" + KeyText(key) + ":", address, key.serialNumber, key.unitId, {}});
  };
  // One announcement of the boiler heard on both records, the pump's on record 0.
  announce(0, kBoiler, kA);
  announce(0, kPump, kC);
  announce(1, kBoiler, kA);
  scan.rig.TickAt(500);
  scan.rig.TickAt(1000);
  scan.Hear(5500, kBoiler, kA);
  scan.Hear(6000, kBoiler, kB);
  scan.rig.AdvanceTo(7000);
  scan.rig.core->OnBnClickedRestart();
  scan.Hear(7500, kPump, kC);

  struct Expected {
    long timeMs;
    std::vector<std::string> units, addresses, events;
  };
  const Expected expected[] = {
      {500,
       {"12345/7 @500 x2 192.0.2.20 first interval 0 Woohoo KELO:12345/7:",
        "44/0 @500 x1 198.51.100.20 first interval 0 Woohoo KELO:44/0:"},
       {"12345/7 192.0.2.20 @500-500 by 198.18.1.1 lab1", "44/0 198.51.100.20 @500-500 by 198.18.0.1 lab0"},
       {"new 12345/7 192.0.2.20 @500"}},
      {5500,
       {"12345/7 @5500 x1 192.0.2.20 again interval 5000 (text as stored)"},
       {"12345/7 192.0.2.20 @5500-5500 by 198.18.0.1 lab0"},
       {}},
      {6000,
       {"12345/7 @6000 x1 192.0.2.21 again interval 0 (text as stored)"},
       {"12345/7 192.0.2.20 left, last heard @5500", "12345/7 192.0.2.21 @6000-6000 by 198.18.0.1 lab0"},
       {"moved 12345/7 192.0.2.21 @6000 from 192.0.2.20 to 192.0.2.21"}},
      // Heard where it was last heard, through the same adapter: the unit's entry says when. The
      // restart emptied the registry, so the text goes to the store again.
      {7500, {"44/0 @7500 x1 198.51.100.20 again interval 0 Woohoo KELO:44/0:"}, {}, {}},
  };
  ASSERT_EQ(scan.ticks.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].timeMs);
    const InventoryTick& tick = scan.ticks[i];
    EXPECT_EQ(tick.timeMs - kWall, expected[i].timeMs);
    std::vector<std::string> units, addresses, events;
    for (const auto& change : tick.units) units.push_back(Describe(change));
    for (const auto& change : tick.addresses) addresses.push_back(Describe(change));
    for (const auto& event : tick.events) events.push_back(Describe(event));
    EXPECT_EQ(units, expected[i].units);
    EXPECT_EQ(addresses, expected[i].addresses);
    EXPECT_EQ(events, expected[i].events);
    EXPECT_TRUE(tick.missing.empty());
  }
}

// Two units announcing in turn from one address (an address conflict in the scan) stay two units, each
// with its own announcements and text.
TEST(InventoryTrackerTest, TwoUnitsAnnouncingFromOneAddressAreCountedApart) {
  TrackedScan scan({});
  for (const UnitKey key : {kBoiler, kPump, kBoiler, kPump, kBoiler}) {
    scan.rig.engine.Send(
        0, Announcement{"Woohoo KELO:" + KeyText(key) + ":", kA, key.serialNumber, key.unitId, {}});
  }
  scan.rig.TickAt(500);

  ASSERT_EQ(scan.ticks.size(), 1u);
  std::vector<std::string> units;
  for (const auto& change : scan.ticks[0].units) units.push_back(Describe(change));
  EXPECT_EQ(units,
            (std::vector<std::string>{"12345/7 @500 x3 192.0.2.20 first interval 0 Woohoo KELO:12345/7:",
                                      "44/0 @500 x2 192.0.2.20 first interval 0 Woohoo KELO:44/0:"}));
}

// A unit's text goes to the store in the tick that first holds it and in those that change it, and
// with the latest text of the tick when it changed back and forth within one.
TEST(InventoryTrackerTest, AUnitsTextGoesToTheStoreWhenItChanges) {
  TrackedScan scan({});
  const auto send = [&](const std::string& text) {
    scan.rig.engine.Send(0, Announcement{text, kA, kBoiler.serialNumber, kBoiler.unitId, {}});
  };
  send("valve");
  scan.rig.TickAt(500);
  send("valve");
  scan.rig.TickAt(1000);
  send("valve open");
  scan.rig.TickAt(1500);
  send("valve");
  send("valve open");
  send("valve");
  scan.rig.TickAt(2000);
  send("valve");
  scan.rig.TickAt(2500);

  std::vector<std::string> texts;
  for (const InventoryTick& tick : scan.ticks) {
    ASSERT_EQ(tick.units.size(), 1u);
    texts.push_back(tick.units[0].latestText.value_or("(as stored)"));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"valve", "(as stored)", "valve open", "valve", "(as stored)"}));
}

// A unit forgotten while a report is under way (between its slices) is left out of what the report
// hands to the store, so that the store does not keep it again; the other units' entries stay whole.
TEST(InventoryTrackerTest, AUnitForgottenMidReportIsLeftOutOfIt) {
  TrackedScan scan({Known(kBoiler, true, kWall - 1000, kA)});
  const auto announce = [&](UnitKey key, std::uint32_t address) {
    scan.rig.engine.Send(
        0, Announcement{"Woohoo KELO:" + KeyText(key) + ":", address, key.serialNumber, key.unitId, {}});
  };
  announce(kBoiler, kB);
  announce(kPump, kC);
  bool forgotten = false;
  QObject::connect(scan.rig.core.get(), &CKeloScanCore::announcementsAccepted, [&] {
    if (std::exchange(forgotten, true)) return;
    scan.tracker->Forget(std::span(&kBoiler, 1));
  });
  scan.rig.TickAt(500);
  announce(kPump, kA);
  scan.rig.TickAt(600);

  ASSERT_EQ(scan.ticks.size(), 2u);
  std::vector<std::string> units, addresses;
  for (const InventoryTick& tick : scan.ticks) {
    for (const auto& change : tick.units) units.push_back(Describe(change));
    for (const auto& change : tick.addresses) addresses.push_back(Describe(change));
  }
  EXPECT_EQ(units, (std::vector<std::string>{"44/0 @500 x1 198.51.100.20 first interval 0 Woohoo KELO:44/0:",
                                             "44/0 @600 x1 192.0.2.20 again interval 0 (text as stored)"}));
  EXPECT_EQ(addresses, (std::vector<std::string>{"44/0 198.51.100.20 @500-500 by 198.18.0.1 lab0",
                                                 "44/0 198.51.100.20 left, last heard @500",
                                                 "44/0 192.0.2.20 @600-600 by 198.18.0.1 lab0"}));
  EXPECT_EQ(scan.events,
            (std::vector<std::string>{"new 44/0 198.51.100.20 @500",
                                      "moved 44/0 192.0.2.20 @600 from 198.51.100.20 to 192.0.2.20"}));
  EXPECT_FALSE(scan.tracker->Standing(kBoiler));
  EXPECT_TRUE(scan.tracker->MissingUnits().empty());
}

// What a front end shows of a unit: its marks and note, whether it is new in this run, missing, and
// where and when it was last heard.
TEST(InventoryTrackerTest, StandingTellsMarksNewAndMissing) {
  KnownUnit named = Known(kPump, false, kWall - 1000, kC);
  named.note = "feed pump";
  TrackedScan scan({Known(kBoiler, true), named});
  scan.Hear(500, {7, 1}, kA);
  scan.rig.TickAt(10'500);
  scan.tracker->SetNote(kBoiler, "boiler room");
  const std::array<UnitKey, 1> pump{kPump};
  scan.tracker->SetExpected(pump, true);

  struct Case {
    UnitKey key;
    std::optional<UnitStanding> standing;
  };
  const Case cases[] = {
      {kBoiler, UnitStanding{true, "boiler room", false, true, std::nullopt, 0}},
      {kPump, UnitStanding{true, "feed pump", false, false, kWall - 1000, kC}},
      {{7, 1}, UnitStanding{false, "", true, false, kWall + 500, kA}},
      {{7, 2}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KeyText(c.key));
    const std::optional<UnitStanding> standing = scan.tracker->Standing(c.key);
    ASSERT_EQ(standing.has_value(), c.standing.has_value());
    if (!standing) continue;
    EXPECT_EQ(standing->expected, c.standing->expected);
    EXPECT_EQ(standing->note, c.standing->note);
    EXPECT_EQ(standing->newThisRun, c.standing->newThisRun);
    EXPECT_EQ(standing->missing, c.standing->missing);
    EXPECT_EQ(standing->lastHeardMs, c.standing->lastHeardMs);
    EXPECT_EQ(standing->lastAddress, c.standing->lastAddress);
  }
}

}  // namespace
