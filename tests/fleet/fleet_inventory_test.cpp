// The fleet's one inventory, fed with made-up unit states and scanner statuses on a clock of the test's
// own: a unit heard by any scanner is present, an expected unit is missing once for the whole fleet,
// and a unit whose scanners are all offline is unknown.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fleet_inventory_tracker.h"

namespace {

constexpr std::int64_t kWall = 1'800'000'000'000;  // the test's wall clock at monotonic 0
constexpr std::uint32_t kHall = 0xC0000214;        // 192.0.2.20
constexpr std::uint32_t kYard = 0xC6336407;        // 198.51.100.7
constexpr UnitKey kPump{12345, 7};
constexpr UnitKey kValve{44, 5};
const QString kNorth = QStringLiteral("north");
const QString kSouth = QStringLiteral("south");

using Kind = InventoryEvent::Kind;

class FleetInventory {
 public:
  explicit FleetInventory(std::vector<UnitKey> expected = {kPump}) {
    std::vector<KnownUnit> known;
    for (const UnitKey key : expected) {
      KnownUnit unit;
      unit.key = key;
      unit.expected = true;
      known.push_back(unit);
    }
    tracker = std::make_unique<FleetInventoryTracker>(known, [this] {
      return ReceiveTime{kWall + nowMs, nowMs};
    });
    QObject::connect(tracker.get(), &FleetInventoryTracker::eventsReported,
                     [this](const std::vector<InventoryEvent>& reported) {
                       events.insert(events.end(), reported.begin(), reported.end());
                     });
    QObject::connect(tracker.get(), &FleetInventoryTracker::tickReady,
                     [this](const InventoryTick& tick) { ticks.push_back(tick); });
  }

  void Online(const QString& scanner) { tracker->OnScannerOnline(scanner); }
  void Offline(const QString& scanner) { tracker->OnScannerOffline(scanner); }
  // `scanner`'s state of `address`, carrying `units` (the last one its latest), heard last at `heardMs`.
  void State(const QString& scanner, std::uint32_t address, std::vector<UnitKey> units, std::int64_t heardMs,
             bool silent = false, bool stale = false, std::int64_t announcements = 1) {
    FleetUnit unit;
    unit.unitAddress = address;
    unit.text = "Woohoo KELO-3000:" + std::to_string(units.back().serialNumber) + ":";
    unit.serialNumber = units.back().serialNumber;
    unit.unitId = units.back().unitId;
    unit.firstHeard = QDateTime::fromMSecsSinceEpoch(kWall, Qt::UTC);
    unit.lastHeard = QDateTime::fromMSecsSinceEpoch(kWall + heardMs, Qt::UTC);
    unit.announcements = announcements;
    unit.silent = silent;
    unit.units = std::move(units);
    tracker->OnUnitChanged(FleetRow{scanner, unit, stale});
  }
  // A poll at `ms`.
  void At(std::int64_t ms) {
    nowMs = ms;
    tracker->Tick();
  }
  // Polls every half second up to `ms`.
  void Until(std::int64_t ms) {
    for (std::int64_t at = nowMs + 500; at <= ms; at += 500) At(at);
  }
  std::vector<Kind> Kinds(UnitKey key) const {
    std::vector<Kind> kinds;
    for (const InventoryEvent& event : events)
      if (event.key == key) kinds.push_back(event.kind);
    return kinds;
  }

  std::int64_t nowMs = 0;
  std::unique_ptr<FleetInventoryTracker> tracker;
  std::vector<InventoryEvent> events;
  std::vector<InventoryTick> ticks;
};

// The pump, expected, heard by both scanners at its address in the first poll.
void HeardByBoth(FleetInventory& fleet) {
  fleet.Online(kNorth);
  fleet.Online(kSouth);
  fleet.State(kNorth, kHall, {kPump}, 0);
  fleet.State(kSouth, kHall, {kPump}, 0);
  fleet.At(500);
}

struct PresenceCase {
  const char* name;
  std::function<void(FleetInventory&)> story;
  std::vector<Kind> pumpEvents;  // the expected pump's, known to the inventory
};

TEST(FleetInventoryTest, AUnitIsMissingOnceForTheFleetAndUnknownWhileItsScannersAreAllOffline) {
  const PresenceCase cases[] = {
      {"silent at both scanners",
       [](FleetInventory& fleet) {
         HeardByBoth(fleet);
         fleet.State(kNorth, kHall, {kPump}, 0, true);
         fleet.At(15'000);
         fleet.State(kSouth, kHall, {kPump}, 0, true);
         fleet.Until(60'000);
       },
       {Kind::UnitMissing}},
      {"silent at one scanner, heard by the other",
       [](FleetInventory& fleet) {
         HeardByBoth(fleet);
         fleet.State(kNorth, kHall, {kPump}, 0, true);
         for (std::int64_t ms = 5'000; ms <= 60'000; ms += 5'000) {
           fleet.State(kSouth, kHall, {kPump}, ms);
           fleet.Until(ms);
         }
       },
       {}},
      {"cleared by one scanner's restart, heard by the other",
       [](FleetInventory& fleet) {
         HeardByBoth(fleet);
         fleet.tracker->OnUnitCleared(kNorth, kHall);
         for (std::int64_t ms = 5'000; ms <= 60'000; ms += 5'000) {
           fleet.State(kSouth, kHall, {kPump}, ms);
           fleet.Until(ms);
         }
       },
       {}},
      {"both its scanners offline",
       [](FleetInventory& fleet) {
         HeardByBoth(fleet);
         fleet.Offline(kNorth);
         fleet.Offline(kSouth);
         fleet.Until(120'000);
       },
       {}},
      {"its scanners offline, another one online",
       [](FleetInventory& fleet) {
         HeardByBoth(fleet);
         fleet.Online(QStringLiteral("east"));
         fleet.Offline(kNorth);
         fleet.Offline(kSouth);
         fleet.Until(120'000);
       },
       {}},
      {"one scanner back after both went offline, its earlier state stale",
       [](FleetInventory& fleet) {
         HeardByBoth(fleet);
         fleet.Offline(kNorth);
         fleet.Offline(kSouth);
         fleet.Until(60'000);
         fleet.Online(kNorth);
         fleet.State(kNorth, kHall, {kPump}, 0, false, true);
         fleet.Until(70'000);  // waited for afresh: not yet past its threshold
         EXPECT_TRUE(fleet.Kinds(kPump).empty()) << "missing too early";
         fleet.Until(80'000);
       },
       {Kind::UnitMissing}},
      {"silent at both, then heard again by both",
       [](FleetInventory& fleet) {
         HeardByBoth(fleet);
         fleet.State(kNorth, kHall, {kPump}, 0, true);
         fleet.State(kSouth, kHall, {kPump}, 0, true);
         fleet.Until(20'000);
         fleet.State(kNorth, kHall, {kPump}, 21'000);
         fleet.State(kSouth, kHall, {kPump}, 21'500);
         fleet.Until(30'000);
       },
       {Kind::UnitMissing, Kind::UnitRecovered}},
      {"one of two units on one address, its latest the other",
       [](FleetInventory& fleet) {
         fleet.Online(kNorth);
         for (std::int64_t ms = 0; ms <= 60'000; ms += 5'000) {
           fleet.State(kNorth, kHall, {kPump, kValve}, ms);
           fleet.Until(ms);
         }
       },
       {}},
  };
  for (const PresenceCase& test : cases) {
    FleetInventory fleet;
    test.story(fleet);
    EXPECT_EQ(fleet.Kinds(kPump), test.pumpEvents) << test.name;
  }
}

TEST(FleetInventoryTest, AnExpectedUnitNoStateCarriesIsWaitedForItsThresholdWhileAScannerIsOnline) {
  FleetInventory fleet({kPump, kValve});
  fleet.Until(30'000);  // no scanner online: nobody is waited for
  EXPECT_TRUE(fleet.events.empty());

  fleet.Online(kNorth);
  fleet.State(kNorth, kHall, {kValve}, 30'000);
  fleet.Until(40'000);  // 10 s, the least threshold: not past it yet
  EXPECT_EQ(fleet.Kinds(kPump), std::vector<Kind>{});
  fleet.Until(41'000);
  ASSERT_EQ(fleet.Kinds(kPump), std::vector<Kind>{Kind::UnitMissing});
  const InventoryEvent& missing = fleet.events.back();
  EXPECT_FALSE(missing.lastHeardMs);
  EXPECT_EQ(missing.unitAddress, 0u);
  EXPECT_EQ(missing.timeMs, kWall + 41'000);

  const std::vector<MissingUnit> summary = fleet.tracker->MissingUnits();
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].key, kPump);

  // Heard at last, through the second unit of another address: recovered, from the start of the waiting.
  fleet.State(kNorth, kYard, {kValve, kPump}, 45'000);
  fleet.At(45'500);
  ASSERT_EQ(fleet.Kinds(kPump), (std::vector<Kind>{Kind::UnitMissing, Kind::UnitRecovered}));
  EXPECT_EQ(fleet.events.back().missingForMs, 14'500);
  EXPECT_TRUE(fleet.tracker->MissingUnits().empty());
}

TEST(FleetInventoryTest, EveryPairOfAStateIsNewAndMovesAndConflictsAreToldAsForOneScanner) {
  FleetInventory fleet(std::vector<UnitKey>{});
  fleet.Online(kNorth);
  fleet.Online(kSouth);
  fleet.State(kNorth, kHall, {kPump, kValve}, 0, false, false, 5);
  fleet.At(500);
  ASSERT_EQ(fleet.events.size(), 2u);
  EXPECT_EQ(fleet.events[0].key, kPump);
  EXPECT_EQ(fleet.events[1].key, kValve);
  EXPECT_EQ(fleet.events[1].unitAddress, kHall);
  // The store hears of both; the text and the count belong to the latest pair only.
  ASSERT_EQ(fleet.ticks.size(), 1u);
  ASSERT_EQ(fleet.ticks[0].units.size(), 2u);
  EXPECT_EQ(fleet.ticks[0].units[1].latestText, "Woohoo KELO-3000:44:");
  EXPECT_EQ(fleet.ticks[0].units[1].announcements, 5u);
  EXPECT_EQ(fleet.ticks[0].units[0].announcements, 0u);
  EXPECT_TRUE(fleet.ticks[0].units[0].firstThisRun);

  // The pump moves to the yard, seen by the other scanner: a move.
  fleet.State(kSouth, kYard, {kPump}, 1'000);
  fleet.At(1'500);
  ASSERT_EQ(fleet.Kinds(kPump), (std::vector<Kind>{Kind::UnitNew, Kind::AddressChanged}));
  EXPECT_EQ(fleet.events.back().from, kHall);
  EXPECT_EQ(fleet.events.back().to, kYard);
  // Heard in the hall again while heard in the yard: one identity at two addresses, told once.
  for (std::int64_t ms = 2'000; ms <= 8'000; ms += 2'000) {
    fleet.State(kNorth, kHall, {kPump, kValve}, ms);
    fleet.State(kSouth, kYard, {kPump}, ms + 1);
    fleet.At(ms + 500);
  }
  ASSERT_EQ(fleet.Kinds(kPump),
            (std::vector<Kind>{Kind::UnitNew, Kind::AddressChanged, Kind::IdentityConflict}));
  EXPECT_EQ(fleet.events.back().addresses, (std::vector<std::uint32_t>{kHall, kYard}));

  // A scanner's retained state from before: no news, and the pump is not moved back by it.
  fleet.State(QStringLiteral("east"), kHall, {kPump}, -60'000);
  fleet.At(9'000);
  EXPECT_EQ(fleet.Kinds(kPump).size(), 3u);
}

}  // namespace
