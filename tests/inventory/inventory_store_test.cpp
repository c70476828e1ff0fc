// The inventory file: what a tick writes is what a later run reads, the listings and the changes the
// verbs make, pruning and the unit limit, two stores on one file, and a writer killed at any point.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "inventory_fixture.h"
#include "inventory_schema.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kT0 = 1'797'364'800'000;  // 2026-12-15T20:00:00Z
constexpr std::int64_t kDayMs = 86'400'000;
constexpr UnitKey kPump{12345, 7};
constexpr UnitKey kValve{42, 3};
// 192.0.2.20, 192.0.2.21, 192.0.2.30
constexpr std::uint32_t kFirstAddress = 0xc0000214;
constexpr std::uint32_t kSecondAddress = 0xc0000215;
constexpr std::uint32_t kThirdAddress = 0xc000021e;
// Bytes as a unit may send them: an escape sequence, a NUL, a byte that is not UTF-8.
const std::string kHostileText = std::string("ESC:\x1b[31mred\0tail\xff", 17);

std::vector<KnownUnit> Units(InventoryStore& store, UnitSelection selection = {}) {
  std::vector<KnownUnit> units;
  const StoreError error = store.ListUnits(selection, units);
  EXPECT_FALSE(error) << error->toStdString();
  return units;
}

std::vector<UnitKey> Keys(const std::vector<KnownUnit>& units) {
  std::vector<UnitKey> keys;
  for (const KnownUnit& unit : units) keys.push_back(unit.key);
  return keys;
}

void Open(InventoryStore& store, const QString& path) {
  const StoreError error = store.Open(path);
  ASSERT_FALSE(error) << error->toStdString();
}

void Apply(InventoryStore& store, const InventoryTick& tick) {
  const StoreError error = store.Apply(tick);
  ASSERT_FALSE(error) << error->toStdString();
}

// Two ticks of one run and one of the next: what each field keeps, adds up or replaces, across a reopen.
TEST(InventoryStoreTest, KeepsWhatTicksWroteAcrossRuns) {
  TemporaryInventory file;
  {
    InventoryStore store;
    Open(store, file.Path());
    InventoryTick first = HeardTick(kPump, kT0, kFirstAddress, kHostileText, true, 3);
    first.units[0].intervalMs = 1000;
    first.events.push_back(Event(InventoryEvent::Kind::UnitNew, kT0, kPump, kFirstAddress));
    Apply(store, first);
    // No text: the store keeps the one it has, here through the row it wrote, in the next run through
    // the unit's identity.
    InventoryTick second = HeardTick(kPump, kT0 + 500, kSecondAddress, "", false, 2);
    second.units[0].latestText.reset();
    second.addresses[0].interfaceName =
        "lab\x1b"
        "1";
    second.addresses[0].adapterAddress = 0xc6120101;
    InventoryEvent moved = Event(InventoryEvent::Kind::AddressChanged, kT0 + 500, kPump, kSecondAddress);
    moved.from = kFirstAddress;
    moved.to = kSecondAddress;
    second.events.push_back(moved);
    InventoryEvent conflict = Event(InventoryEvent::Kind::IdentityConflict, kT0 + 500, kPump, kSecondAddress);
    conflict.addresses = {kFirstAddress, kSecondAddress};
    second.events.push_back(conflict);
    second.missing.push_back({kPump, kT0 + 400});
    InventoryEvent missing = Event(InventoryEvent::Kind::UnitMissing, kT0 + 400, kPump, kFirstAddress);
    missing.lastHeardMs = kT0;
    second.events.push_back(missing);
    Apply(store, second);
  }
  InventoryStore store;
  Open(store, file.Path());
  const UnitKey provisioned[] = {kValve};
  ASSERT_FALSE(store.Expect(provisioned));
  InventoryTick nextRun = HeardTick(kPump, kT0 + kDayMs, kSecondAddress, "", true, 1);
  nextRun.units[0].latestText.reset();
  nextRun.missing.push_back({kPump, std::nullopt});
  InventoryEvent recovered = Event(InventoryEvent::Kind::UnitRecovered, kT0 + kDayMs, kPump, kSecondAddress);
  recovered.missingForMs = kDayMs - 500;
  nextRun.events.push_back(recovered);
  InventoryEvent neverHeard = Event(InventoryEvent::Kind::UnitMissing, kT0 + kDayMs, kValve, 0);
  nextRun.events.push_back(neverHeard);
  Apply(store, nextRun);

  std::optional<UnitHistory> history;
  ASSERT_FALSE(store.FindHistory(kPump, history));
  ASSERT_TRUE(history);
  const KnownUnit& unit = history->unit;
  EXPECT_EQ(unit.key, kPump);
  EXPECT_EQ(unit.firstHeardMs, kT0);
  EXPECT_EQ(unit.lastHeardMs, kT0 + kDayMs);
  EXPECT_EQ(unit.lastAddress, kSecondAddress);
  EXPECT_EQ(unit.runs, 2u);
  EXPECT_EQ(unit.announcements, 6u);
  EXPECT_EQ(unit.latestText, kHostileText);  // byte for byte
  EXPECT_EQ(unit.intervalMs, 1000u);         // a tick without a learned interval keeps it
  EXPECT_FALSE(unit.missingSinceMs);         // the episode closed
  EXPECT_FALSE(unit.expected);

  ASSERT_EQ(history->addresses.size(), 2u);
  EXPECT_EQ(history->addresses[0].address, kFirstAddress);
  EXPECT_EQ(history->addresses[0].firstHeardMs, kT0);
  EXPECT_EQ(history->addresses[0].lastHeardMs, kT0);
  EXPECT_EQ(history->addresses[1].address, kSecondAddress);
  EXPECT_EQ(history->addresses[1].firstHeardMs, kT0 + 500);
  EXPECT_EQ(history->addresses[1].lastHeardMs, kT0 + kDayMs);
  EXPECT_EQ(history->addresses[1].adapterAddress, 0xc6120001u);  // the latest adapter
  EXPECT_EQ(history->addresses[1].interfaceName, "lab0");

  // In time order, each with the numbers of its kind.
  ASSERT_EQ(history->events.size(), 5u);
  EXPECT_EQ(history->events[0].kind, InventoryEvent::Kind::UnitNew);
  EXPECT_EQ(history->events[0].unitAddress, kFirstAddress);
  EXPECT_EQ(history->events[1].kind, InventoryEvent::Kind::UnitMissing);
  EXPECT_EQ(history->events[1].lastHeardMs, kT0);
  EXPECT_EQ(history->events[2].kind, InventoryEvent::Kind::AddressChanged);
  EXPECT_EQ(history->events[2].from, kFirstAddress);
  EXPECT_EQ(history->events[2].to, kSecondAddress);
  EXPECT_EQ(history->events[3].kind, InventoryEvent::Kind::IdentityConflict);
  EXPECT_EQ(history->events[3].addresses, (std::vector<std::uint32_t>{kFirstAddress, kSecondAddress}));
  EXPECT_EQ(history->events[4].kind, InventoryEvent::Kind::UnitRecovered);
  EXPECT_EQ(history->events[4].missingForMs, kDayMs - 500);
  EXPECT_EQ(history->events[4].timeMs, kT0 + kDayMs);

  // A unit expected and never heard: "never" survives as no time at all.
  ASSERT_FALSE(store.FindHistory(kValve, history));
  ASSERT_TRUE(history);
  EXPECT_EQ(history->unit.firstHeardMs, 0);
  EXPECT_TRUE(history->addresses.empty());
  ASSERT_EQ(history->events.size(), 1u);
  EXPECT_EQ(history->events[0].kind, InventoryEvent::Kind::UnitMissing);
  EXPECT_FALSE(history->events[0].lastHeardMs);
  EXPECT_EQ(history->events[0].unitAddress, 0u);
}

// A unit heard again where it was last heard brings no address entry: the address's last heard is the
// unit's own. Once the unit leaves, the row keeps when it was last heard there, and a row the unit left
// keeps its adapter and first heard.
TEST(InventoryStoreTest, TheAddressLastHeardAtTakesTheUnitsLastHeard) {
  TemporaryInventory file;
  InventoryStore store;
  Open(store, file.Path());
  Apply(store, HeardTick(kPump, kT0, kFirstAddress, "pump"));
  InventoryTick stayed = HeardTick(kPump, kT0 + 500, kFirstAddress, "pump", false);
  stayed.addresses.clear();
  Apply(store, stayed);

  std::optional<UnitHistory> history;
  ASSERT_FALSE(store.FindHistory(kPump, history));
  ASSERT_TRUE(history);
  ASSERT_EQ(history->addresses.size(), 1u);
  EXPECT_EQ(history->addresses[0].firstHeardMs, kT0);
  EXPECT_EQ(history->addresses[0].lastHeardMs, kT0 + 500);

  InventoryTick moved = HeardTick(kPump, kT0 + 900, kSecondAddress, "pump", false);
  InventoryTick::AddressChange left{kPump, kFirstAddress, kT0 + 700, kT0 + 700, 0, {}};
  left.leftOnly = true;
  moved.addresses.insert(moved.addresses.begin(), left);
  Apply(store, moved);

  ASSERT_FALSE(store.FindHistory(kPump, history));
  ASSERT_TRUE(history);
  ASSERT_EQ(history->addresses.size(), 2u);
  const AddressHistoryEntry& first = history->addresses[0];
  EXPECT_EQ(first.address, kFirstAddress);
  EXPECT_EQ(first.firstHeardMs, kT0);
  EXPECT_EQ(first.lastHeardMs, kT0 + 700);
  EXPECT_EQ(first.adapterAddress, 0xc6120001u);
  EXPECT_EQ(first.interfaceName, "lab0");
  EXPECT_EQ(history->addresses[1].address, kSecondAddress);
  EXPECT_EQ(history->addresses[1].lastHeardMs, kT0 + 900);
}

TEST(InventoryStoreTest, CreatesTheFileAndItsFolderInWriteAheadMode) {
  TemporaryInventory file;
  const QString path = file.Folder() + QStringLiteral("/not/yet/inventory.sqlite");
  {
    InventoryStore store;
    Open(store, path);
    EXPECT_EQ(store.Notice(), QString());
  }
  EXPECT_EQ(RawValue(path, QStringLiteral("PRAGMA user_version")).toInt(), 2);
  EXPECT_EQ(RawValue(path, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

// A file of the first version, as its tables were, is brought up to date and keeps what it held: its
// index on when units were last heard goes, and the unit limit still takes the least recently heard.
TEST(InventoryStoreTest, BringsAFirstVersionFileUpToDate) {
  TemporaryInventory file;
  for (const char* statement : InventoryMigrationSteps()[0])
    RawValue(file.Path(), QString::fromUtf8(statement));
  RawValue(file.Path(),
           QStringLiteral("INSERT INTO unit (serial, unit_id, first_heard, last_heard, latest_text) VALUES "
                          "(1, 1, %1, %1, 'old'), (2, 1, %2, %2, 'older')")
               .arg(kT0)
               .arg(kT0 - 1));
  RawValue(file.Path(), QStringLiteral("PRAGMA user_version = 1"));

  InventoryStore store(InventoryLimits{.maxUnits = 2});
  Open(store, file.Path());
  EXPECT_EQ(RawValue(file.Path(), QStringLiteral("PRAGMA user_version")).toInt(), 2);
  EXPECT_EQ(
      RawValue(file.Path(), QStringLiteral("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND "
                                           "name = 'unit_unexpected_by_last_heard'"))
          .toInt(),
      0);
  Apply(store, HeardTick(kPump, kT0 + 1, kFirstAddress, "pump"));
  EXPECT_EQ(Keys(Units(store)), (std::vector<UnitKey>{{1, 1}, kPump}));
  EXPECT_EQ(store.DroppedUnits(), 1);
}

// Where write-ahead logging cannot be had, the store keeps the journal the file gets, and says so. An
// SQLite database in memory answers the request for write-ahead logging as such a file system does.
TEST(InventoryStoreTest, KeepsTheJournalItGetsWithoutWriteAheadLoggingAndSaysSo) {
  InventoryStore store;
  Open(store, QStringLiteral(":memory:"));
  EXPECT_EQ(
      store.Notice(),
      QStringLiteral("the inventory :memory: cannot use write-ahead logging on its file system; it keeps a "
                     "memory journal instead, and scanners sharing it wait for each other's writes"));
  Apply(store, HeardTick(kPump, kT0, kFirstAddress, "pump"));
  EXPECT_EQ(Keys(Units(store)), (std::vector<UnitKey>{kPump}));
}

// The listings of `inventory list` over one inventory with a unit of each kind.
TEST(InventoryStoreTest, SelectsUnits) {
  TemporaryInventory file;
  InventoryStore store;
  Open(store, file.Path());
  const UnitKey heardExpected{1, 1}, missing{2, 1}, neverHeard{3, 1}, heardLater{4, 1};
  Apply(store, HeardTick(heardExpected, kT0, kFirstAddress, "a"));
  Apply(store, HeardTick(missing, kT0, kSecondAddress, "b"));
  Apply(store, HeardTick(heardLater, kT0 + kDayMs, kThirdAddress, "d"));
  const UnitKey toExpect[] = {heardExpected, missing, neverHeard};
  ASSERT_FALSE(store.Expect(toExpect));
  InventoryTick gone;
  gone.missing.push_back({missing, kT0 + 1000});
  Apply(store, gone);

  using Kind = UnitSelection::Kind;
  EXPECT_EQ(Keys(Units(store)), (std::vector<UnitKey>{heardExpected, missing, neverHeard, heardLater}));
  EXPECT_EQ(Keys(Units(store, {Kind::Missing, 0})), (std::vector<UnitKey>{missing, neverHeard}));
  EXPECT_EQ(Keys(Units(store, {Kind::Expected, 0})),
            (std::vector<UnitKey>{heardExpected, missing, neverHeard}));
  EXPECT_EQ(Keys(Units(store, {Kind::NewSince, kT0 + 1})), (std::vector<UnitKey>{heardLater}));
  EXPECT_EQ(Keys(Units(store, {Kind::NewSince, kT0})),
            (std::vector<UnitKey>{heardExpected, missing, heardLater}));
}

// The verbs' changes: a call naming an unknown unit changes nothing, not even the known units in it.
TEST(InventoryStoreTest, ChangesOnlyKnownUnitsAndAllOrNothing) {
  TemporaryInventory file;
  InventoryStore store;
  Open(store, file.Path());
  Apply(store, HeardTick(kPump, kT0, kFirstAddress, "pump"));
  InventoryTick event = HeardTick(kValve, kT0, kSecondAddress, "valve");
  event.events.push_back(Event(InventoryEvent::Kind::UnitNew, kT0, kValve, kSecondAddress));
  Apply(store, event);
  const UnitKey both[] = {kPump, kValve};
  ASSERT_FALSE(store.Expect(both));

  std::vector<UnitKey> unknown;
  const UnitKey withUnknown[] = {kPump, UnitKey{9, 9}};
  ASSERT_FALSE(store.Unexpect(withUnknown, unknown));
  EXPECT_EQ(unknown, (std::vector<UnitKey>{UnitKey{9, 9}}));
  EXPECT_TRUE(Units(store)[1].expected) << "the known unit was changed anyway";
  ASSERT_FALSE(store.Forget(withUnknown, unknown));
  EXPECT_EQ(Units(store).size(), 2u);
  ASSERT_FALSE(store.Name(UnitKey{9, 9}, "x", unknown));
  EXPECT_EQ(unknown, (std::vector<UnitKey>{UnitKey{9, 9}}));

  // Named twice is still one known unit.
  const UnitKey pumpTwice[] = {kPump, kPump};
  ASSERT_FALSE(store.Unexpect(pumpTwice, unknown));
  EXPECT_TRUE(unknown.empty());
  ASSERT_FALSE(store.Name(kPump, "Pump \x1b 3", unknown));
  EXPECT_TRUE(unknown.empty());
  std::vector<KnownUnit> units = Units(store);
  EXPECT_FALSE(units[1].expected);
  EXPECT_EQ(units[1].note, "Pump \x1b 3");

  // Forgetting takes the addresses and events along.
  const UnitKey valve[] = {kValve};
  ASSERT_FALSE(store.Forget(valve, unknown));
  EXPECT_TRUE(unknown.empty());
  EXPECT_EQ(Keys(Units(store)), (std::vector<UnitKey>{kPump}));
  EXPECT_EQ(RawValue(file.Path(), QStringLiteral("SELECT COUNT(*) FROM unit_address")).toInt(), 1);
  EXPECT_EQ(RawValue(file.Path(), QStringLiteral("SELECT COUNT(*) FROM event")).toInt(), 0);

  ASSERT_FALSE(store.ExpectAll());
  EXPECT_TRUE(Units(store)[0].expected);
}

TEST(InventoryStoreTest, ImportAddsAndSetsButNeverClears) {
  TemporaryInventory file;
  InventoryStore store;
  Open(store, file.Path());
  Apply(store, HeardTick(kPump, kT0, kFirstAddress, "pump"));
  std::vector<UnitKey> unknown;
  ASSERT_FALSE(store.Name(kPump, "Pump 3", unknown));
  const UnitKey pump[] = {kPump};
  ASSERT_FALSE(store.Expect(pump));

  const ImportedUnit imported[] = {{kPump, false, ""}, {kValve, true, "Valve"}, {UnitKey{7, 7}, false, ""}};
  ASSERT_FALSE(store.Import(imported));
  const std::vector<KnownUnit> units = Units(store);
  ASSERT_EQ(Keys(units), (std::vector<UnitKey>{UnitKey{7, 7}, kValve, kPump}));
  EXPECT_TRUE(units[2].expected);
  EXPECT_EQ(units[2].note, "Pump 3");
  EXPECT_EQ(units[2].announcements, 1u);
  EXPECT_TRUE(units[1].expected);
  EXPECT_EQ(units[1].note, "Valve");
  EXPECT_EQ(units[1].lastHeardMs, 0);
  EXPECT_FALSE(units[0].expected);
}

TEST(InventoryStoreTest, PrunesWhatTheRetentionLetsGo) {
  TemporaryInventory file;
  for (const int retentionDays : {90, 0}) {
    SCOPED_TRACE(retentionDays);
    QFile::remove(file.Path());
    InventoryStore store(InventoryLimits{.retentionDays = retentionDays});
    Open(store, file.Path());
    const UnitKey old{1, 1}, oldExpected{2, 1}, recent{3, 1}, neverHeard{4, 1};
    InventoryTick oldTick = HeardTick(old, kT0, kFirstAddress, "old");
    oldTick.events.push_back(Event(InventoryEvent::Kind::UnitNew, kT0, old, kFirstAddress));
    Apply(store, oldTick);
    Apply(store, HeardTick(oldExpected, kT0, kSecondAddress, "old, expected"));
    InventoryTick recentTick = HeardTick(recent, kT0 + 89 * kDayMs, kThirdAddress, "recent");
    recentTick.events.push_back(
        Event(InventoryEvent::Kind::UnitNew, kT0 + 89 * kDayMs, recent, kThirdAddress));
    Apply(store, recentTick);
    const UnitKey expected[] = {oldExpected, neverHeard};
    ASSERT_FALSE(store.Expect(expected));

    ASSERT_FALSE(store.Prune(kT0 + 90 * kDayMs + 1));
    if (retentionDays == 0) {
      EXPECT_EQ(Units(store).size(), 4u);
      EXPECT_EQ(RawValue(file.Path(), QStringLiteral("SELECT COUNT(*) FROM event")).toInt(), 2);
    } else {
      EXPECT_EQ(Keys(Units(store)), (std::vector<UnitKey>{oldExpected, recent, neverHeard}));
      EXPECT_EQ(RawValue(file.Path(), QStringLiteral("SELECT MIN(time) FROM event")).toLongLong(),
                kT0 + 89 * kDayMs);
    }
  }
}

// Beyond the limit the least recently heard unexpected units go, and are counted; expected ones stay.
TEST(InventoryStoreTest, DropsLeastRecentlyHeardUnexpectedUnitsBeyondTheLimit) {
  TemporaryInventory file;
  InventoryStore store(InventoryLimits{.maxUnits = 3});
  Open(store, file.Path());
  const UnitKey provisioned[] = {UnitKey{100, 1}};
  ASSERT_FALSE(store.Expect(provisioned));
  for (std::uint16_t serial = 1; serial <= 4; ++serial)
    Apply(store, HeardTick(UnitKey{serial, 1}, kT0 + serial, kFirstAddress, "flood"));
  EXPECT_EQ(Keys(Units(store)), (std::vector<UnitKey>{{3, 1}, {4, 1}, {100, 1}}));
  EXPECT_EQ(store.DroppedUnits(), 2);
  // A unit heard again is no new unit.
  Apply(store, HeardTick(UnitKey{4, 1}, kT0 + 10, kFirstAddress, "flood"));
  EXPECT_EQ(store.DroppedUnits(), 2);
  EXPECT_EQ(RawValue(file.Path(), QStringLiteral("SELECT COUNT(*) FROM unit_address")).toInt(), 2);
}

// The window and a terminal scanner on one file: each writes between the other's writes.
TEST(InventoryStoreTest, TwoStoresShareOneFile) {
  TemporaryInventory file;
  InventoryStore window;
  InventoryStore terminal;
  Open(window, file.Path());
  Open(terminal, file.Path());
  for (int i = 0; i < 3; ++i) {
    Apply(window, HeardTick(kPump, kT0 + i, kFirstAddress, "pump", i == 0));
    Apply(terminal, HeardTick(kValve, kT0 + i, kSecondAddress, "valve", i == 0));
  }
  const std::vector<KnownUnit> units = Units(window);
  ASSERT_EQ(Keys(units), (std::vector<UnitKey>{kValve, kPump}));
  EXPECT_EQ(units[0].announcements, 3u);
  EXPECT_EQ(units[1].announcements, 3u);
}

// A unit forgotten by another program on the file while this store keeps writing it: its row number may
// since belong to another unit, which this store must leave alone; the unit comes back as a row of its own.
TEST(InventoryStoreTest, AUnitForgottenElsewhereIsWrittenAgainWithoutTouchingAnother) {
  TemporaryInventory file;
  InventoryStore scanner;
  InventoryStore verbs;
  Open(scanner, file.Path());
  Open(verbs, file.Path());
  Apply(scanner, HeardTick(kPump, kT0, kFirstAddress, "pump"));
  std::vector<UnitKey> unknown;
  const UnitKey forgotten[] = {kPump};
  ASSERT_FALSE(verbs.Forget(forgotten, unknown));
  Apply(verbs, HeardTick(kValve, kT0 + 100, kSecondAddress, "valve"));  // takes the freed row number
  // An address entry of a unit the tick does not write goes by the unit's identity, not by the row
  // number the scanner remembers for it: the file no longer has that unit.
  InventoryTick addressOnly;
  addressOnly.timeMs = kT0 + 300;
  addressOnly.addresses.push_back({kPump, kThirdAddress, kT0 + 300, kT0 + 300, 0xc6120001, "lab0"});
  EXPECT_TRUE(scanner.Apply(addressOnly));
  Apply(scanner, HeardTick(kPump, kT0 + 500, kFirstAddress, "pump again", false, 2));

  const std::vector<KnownUnit> units = Units(verbs);
  ASSERT_EQ(Keys(units), (std::vector<UnitKey>{kValve, kPump}));
  EXPECT_EQ(units[0].latestText, "valve");
  EXPECT_EQ(units[0].announcements, 1u);
  EXPECT_EQ(units[1].latestText, "pump again");
  EXPECT_EQ(units[1].announcements, 2u);
  EXPECT_EQ(units[1].lastHeardMs, kT0 + 500);
  std::optional<UnitHistory> valve;
  ASSERT_FALSE(verbs.FindHistory(kValve, valve));
  ASSERT_TRUE(valve);
  ASSERT_EQ(valve->addresses.size(), 1u);
  EXPECT_EQ(valve->addresses[0].lastHeardMs, kT0 + 100);
  std::optional<UnitHistory> pump;
  ASSERT_FALSE(verbs.FindHistory(kPump, pump));
  ASSERT_TRUE(pump);
  ASSERT_EQ(pump->addresses.size(), 1u);
  EXPECT_EQ(pump->addresses[0].address, kFirstAddress);
}

// A writer killed with SIGKILL loses at most the tick under way: every tick it reported is there, and
// the file opens cleanly.
TEST(InventoryStoreTest, WriterKilledLosesAtMostTheLastTick) {
  TemporaryInventory file;
  kelo::netns::ChildProcess writer({ThisProgram(), kApplyTicksChild, file.Path().toStdString()});
  ASSERT_TRUE(writer.WaitForOutput("applied 200\n", 60s)) << writer.Output() << writer.ErrorOutput();
  kill(writer.Pid(), SIGKILL);
  ASSERT_EQ(writer.Wait(10s), 128 + SIGKILL);
  const std::string output = writer.Output();
  const std::size_t last = output.rfind("applied ");
  ASSERT_NE(last, std::string::npos);
  const std::int64_t reported = std::stoll(output.substr(last + 8));

  EXPECT_EQ(RawValue(file.Path(), QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
  InventoryStore store;
  Open(store, file.Path());
  const auto stored = static_cast<std::int64_t>(Units(store).size());
  EXPECT_GE(stored, reported);
  EXPECT_LE(stored, reported + 1);
}

}  // namespace
