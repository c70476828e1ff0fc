// What one scan serves on the web: its bodies, its ticks of events and its metrics, over the scan core
// on the fake engine and clock.
#include "scan_web_source.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <set>

#include "declared_order.h"
#include "event_schema.h"
#include "inventory_session.h"
#include "kelo_version.h"
#include "metrics_samples.h"
#include "scan_state_rig.h"
#include "server_sent_events.h"

namespace {

constexpr std::uint32_t kA = 0xC0000214;  // 192.0.2.20
constexpr std::uint32_t kB = 0xC0000215;  // 192.0.2.21
constexpr std::uint32_t kC = 0xC0000216;  // 192.0.2.22

// The defaults give the pair (1234, 7), so two calls with the same address and nothing else are
// the same unit heard again. Another serial or id at that address makes a conflict.
Announcement Unit(std::uint32_t address, int serial = 1234, int id = 7,
                  std::string text = "Woohoo KELO:FW:") {
  return Announcement{std::move(text), address, serial, id, {}};
}

// A scan on two records (198.18.0.1 on lab0, 198.18.1.1 on lab1) with its web source; every tick's
// events are kept.
class ScanSource {
 public:
  explicit ScanSource(bool metricsUnits = true, InventoryChoice* inventory = nullptr)
      : rig({{htonl(0xC6120001), "lab0 (veth)", 1}, {htonl(0xC6120101), "lab1 (veth)", 1}}) {
    // The fake engine takes its time from the core, so both run on the one clock that TickAt sets.
    rig.engine.clock = [this] { return rig.core->Now(); };
    // Made before the source, which is given the session's pointer; without an inventory that
    // pointer is null.
    if (inventory) session = std::make_unique<InventorySession>(*rig.core, *inventory);
    source = std::make_unique<ScanWebSource>(*rig.core, session.get(), metricsUnits);
    QObject::connect(source.get(), &WebSource::stateEvents,
                     [this](const QByteArray& events) { ticks.push_back(ParseEventBlocks(events)); });
  }

  // Hears each (record, announcement) in a tick at `atMs`; returns that tick's events.
  std::vector<SentEvent> TickAt(long atMs, const std::vector<std::pair<int, Announcement>>& heard = {}) {
    // The announcements are handed to the engine first, so that the tick at `atMs` finds them.
    for (const auto& [record, announcement] : heard) rig.engine.Send(record, announcement);
    rig.TickAt(atMs);
    // The handler above has stored this tick's events by now. That holds for a quiet tick too,
    // since it still sends `tick`.
    return ticks.back();
  }

  QJsonObject Units() const { return QJsonDocument::fromJson(source->UnitsJson()).object(); }
  QJsonObject Adapters() const { return QJsonDocument::fromJson(source->AdaptersJson()).object(); }
  std::map<std::string, double> Metrics() const { return MetricsSamples(source->MetricsText()); }

  // The source uses the session and the core, and the session uses the core. Declared in this
  // order, they are destroyed from the source back to the rig.
  ScanStateRig rig;
  std::unique_ptr<InventorySession> session;
  std::unique_ptr<ScanWebSource> source;
  std::vector<std::vector<SentEvent>> ticks;
};

// The rows of a `units` list by their unitAddress.
std::map<QString, QJsonObject> ByAddress(const QJsonArray& rows) {
  // Rows with the same address fall together and the last one stays. Missing units have a null
  // address, which reads as an empty string, so they cannot be told apart here.
  std::map<QString, QJsonObject> byAddress;
  for (const QJsonValue& row : rows)
    byAddress[row[QStringLiteral("unitAddress")].toString()] = row.toObject();
  return byAddress;
}

std::set<QString> Addresses(const SentEvent& event) {
  // An event that was not sent has no rows and gives an empty set.
  std::set<QString> addresses;
  for (const auto& [address, row] : ByAddress(event.data[QStringLiteral("units")].toArray()))
    addresses.insert(address);
  return addresses;
}

std::set<QString> Keys(const QJsonObject& object) {
  // Names only, without their order; ExpectDeclaredOrder checks that on the raw bytes, as a parsed
  // object does not keep it.
  const QStringList keys = object.keys();
  return {keys.begin(), keys.end()};
}

std::set<QString> Fields(std::initializer_list<std::string_view> names) {
  std::set<QString> fields;
  for (const std::string_view name : names) fields.insert(QString::fromUtf8(name.data(), name.size()));
  return fields;
}

TEST(ScanWebSourceTest, UnitsBodyListsWhatTheStateHoldsWithHostileTextsIntact) {
  // Markup, quotes, backslashes, control characters and line separators: what could break a page,
  // the JSON or the framing of the events.
  const std::string hostile[] = {"<img src=x onerror=alert(1)>", "</script><script>alert(1)</script>",
                                 "say \"hi\" \\ 'there'", std::string("bell\x07 esc\x1b[31m del\x7f nul", 23),
                                 "line\nbreak\r\ttab \u2028 \u0085"};
  ScanSource scan;
  std::vector<std::pair<int, Announcement>> heard;
  for (std::size_t i = 0; i < std::size(hostile); ++i)
    heard.push_back({static_cast<int>(i % 2),
                     Unit(kA + static_cast<std::uint32_t>(i), 100 + static_cast<int>(i), 7, hostile[i])});
  scan.TickAt(500, heard);
  // The first unit's address with another pair, on the other record. This puts the unit with
  // serial 100 in conflict.
  scan.TickAt(1000, {{1, Unit(kA, 999, 3, "an impostor")}});

  const QByteArray raw = scan.source->UnitsJson();
  // Every control character is escaped: the body is one line of printable text.
  EXPECT_TRUE(
      std::none_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
  const QJsonObject body = scan.Units();
  // The body carries the number of the last tick, and there have been two.
  EXPECT_EQ(body[QStringLiteral("tick")].toInt(), 2);
  const QJsonArray rows = body[QStringLiteral("units")].toArray();
  // The impostor adds a pair to the first unit and no row of its own.
  ASSERT_EQ(rows.size(), static_cast<qsizetype>(std::size(hostile)));
  using namespace field;
  // What a row holds when nothing special applies. Without an inventory there is no `expected` or
  // `missing`, and without a conflict no list of pairs.
  const std::set<QString> plain =
      Fields({kAdapter, kAdapterAddress, kAdapters, kAnnouncements, kConflict, kFirstHeard, kLastHeard,
              kSerialNumber, kSilent, kText, kUnitAddress, kUnitId});
  // Rows come in order of first sighting: record by record within one tick.
  std::map<int, QJsonObject> bySerial;
  // Looked up by serial because row numbers do not follow the index: record 0 gives serials 100,
  // 102 and 104 before record 1 gives 101 and 103.
  for (const QJsonValue& row : rows) bySerial[row[QStringLiteral("serialNumber")].toInt()] = row.toObject();
  for (int i = 0; i < static_cast<int>(std::size(hostile)); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(bySerial.contains(100 + i));
    const QJsonObject row = bySerial[100 + i];
    EXPECT_EQ(row[QStringLiteral("text")].toString(), QString::fromStdString(hostile[i]));
    // `adapter` is the index of the record that heard the unit.
    EXPECT_EQ(row[QStringLiteral("adapter")].toInt(), i % 2);
    EXPECT_EQ(row[QStringLiteral("adapterAddress")].toString().toStdString(),
              i % 2 ? "198.18.1.1" : "198.18.0.1");
    // The first unit is in conflict and has more fields; it is checked after the loop.
    if (i == 0) continue;
    EXPECT_EQ(Keys(row), plain);
    EXPECT_FALSE(row[QStringLiteral("conflict")].toBool());
  }
  // The unit in conflict: its first pair, and every pair with its own hearings.
  const QJsonObject conflict = bySerial[100];
  EXPECT_TRUE(conflict[QStringLiteral("conflict")].toBool());
  // The row counts the hearings of both pairs, one each, and lists both records.
  EXPECT_EQ(conflict[QStringLiteral("announcements")].toInt(), 2);
  EXPECT_EQ(conflict[QStringLiteral("adapters")].toArray(), (QJsonArray{0, 1}));
  const QJsonArray pairs = conflict[QStringLiteral("units")].toArray();
  ASSERT_EQ(pairs.size(), 2);
  // The first pair keeps its place, and the one that came later follows it.
  EXPECT_EQ(pairs[1][QStringLiteral("serialNumber")].toInt(), 999);
  EXPECT_EQ(pairs[1][QStringLiteral("text")].toString(), QStringLiteral("an impostor"));
  EXPECT_EQ(pairs[1][QStringLiteral("adapterAddress")].toString(), QStringLiteral("198.18.1.1"));
  // This pair's own share of the row's two.
  EXPECT_EQ(pairs[1][QStringLiteral("announcements")].toInt(), 1);
  // A scan's pairs follow another schema than the fleet view's: they also carry the text, the
  // adapter and the count of each pair.
  ExpectDeclaredOrder(raw, {{"", &schema::kWebUnitsBody},
                            {"/units[]", &schema::kWebUnitEntry},
                            {"/units[]/units[]", &schema::kSavedPairEntry}});
}

// Each step: what a tick at `atMs` hears, and the units its `units` event must carry, no more.
struct TickCase {
  const char* what;
  long atMs;
  std::vector<std::pair<int, Announcement>> heard;
  std::set<QString> changed;  // empty: no `units` event at all
};

TEST(ScanWebSourceTest, EachTickCarriesExactlyTheUnitsThatChanged) {
  ScanSource scan;
  // The steps share one scan, so each builds on those before it. At 10000 B has been quiet for 9.5
  // s and must not appear; at 10600 it has been quiet for 10.1 s. A is heard at 10000 and so stays
  // clear of the threshold in both.
  const TickCase steps[] = {
      {"found", 500, {{0, Unit(kA)}, {1, Unit(kB, 55)}}, {"192.0.2.20", "192.0.2.21"}},
      {"heard again, announcements count", 1000, {{0, Unit(kA)}}, {"192.0.2.20"}},
      {"nothing heard", 1500, {}, {}},
      {"one heard, the other quiet", 10000, {{0, Unit(kA)}}, {"192.0.2.20"}},
      // B, last heard at 500, passes the 10 s threshold.
      {"silent", 10600, {}, {"192.0.2.21"}},
      {"silent one heard again", 11000, {{1, Unit(kB, 55)}}, {"192.0.2.21"}},
      {"conflict", 11500, {{1, Unit(kA, 999, 3)}}, {"192.0.2.20"}},
  };
  std::int64_t tick = 0;
  for (const TickCase& step : steps) {
    SCOPED_TRACE(step.what);
    const std::vector<SentEvent> events = scan.TickAt(step.atMs, step.heard);
    // True for an empty list as well, which is why the check for that follows before `back` is
    // used.
    ASSERT_TRUE(std::all_of(events.begin(), events.end(), [](const SentEvent& e) { return e.wellFormed; }));
    // Every tick ends in `tick`, numbered one after the other; every event carries the same number.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, QStringLiteral("tick"));
    ++tick;
    // Compared with a count kept here, so a skipped or repeated number fails at its step.
    for (const SentEvent& event : events) EXPECT_EQ(event.data[QStringLiteral("tick")].toInt(), tick);
    const SentEvent units = EventNamed(events, QStringLiteral("units"));
    EXPECT_EQ(Addresses(units), step.changed);
    // EventNamed gives an event without a name when there is none. This catches a `units` event
    // sent with an empty list, which the check of the addresses would let through.
    EXPECT_EQ(units.name.isEmpty(), step.changed.empty());
  }
  // The number of the last tick, 7 after seven steps; asking for it does not make another.
  EXPECT_EQ(scan.source->Tick(), tick);

  // What the last ticks said of each unit.
  const auto rowOf = [&](std::size_t step, const char* address) {
    return ByAddress(
               EventNamed(scan.ticks[step], QStringLiteral("units")).data[QStringLiteral("units")].toArray())
        .at(QString::fromLatin1(address));
  };
  EXPECT_EQ(rowOf(1, "192.0.2.20")[QStringLiteral("announcements")].toInt(), 2);
  // Step 4 is the tick at 10600, where B fell silent; step 5 hears it again and takes the flag
  // back.
  EXPECT_TRUE(rowOf(4, "192.0.2.21")[QStringLiteral("silent")].toBool());
  EXPECT_FALSE(rowOf(5, "192.0.2.21")[QStringLiteral("silent")].toBool());
  EXPECT_TRUE(rowOf(6, "192.0.2.20")[QStringLiteral("conflict")].toBool());
  // A's own pair (1234, 7) and the later (999, 3).
  EXPECT_EQ(rowOf(6, "192.0.2.20")[QStringLiteral("units")].toArray().size(), 2);
}

TEST(ScanWebSourceTest, ARestartStartsTheListsAfresh) {
  ScanSource scan;
  scan.TickAt(500, {{0, Unit(kA)}, {1, Unit(kB)}});
  scan.rig.core->OnBnClickedRestart();
  // The restart empties the body at once, without waiting for the next tick.
  EXPECT_EQ(scan.Units()[QStringLiteral("units")].toArray().size(), 0);

  const std::vector<SentEvent> events = scan.TickAt(1000);
  // `restarted` comes first, so a client drops its old rows before it takes the new adapters.
  // Nothing was heard since, so no `units` event follows.
  EXPECT_EQ(EventNames(events), (std::vector<std::string>{"restarted", "adapters", "tick"}));
  // The restart reported what was left as a tick of its own (2) before the lists started afresh.
  EXPECT_EQ(EventNamed(events, QStringLiteral("restarted")).data[QStringLiteral("tick")].toInt(), 3);
  // The counts per record start afresh with the lists.
  for (const QJsonValue& adapter : scan.Adapters()[QStringLiteral("adapters")].toArray())
    EXPECT_EQ(adapter[QStringLiteral("announcements")].toInt(), 0);

  // A unit heard before the restart is found again.
  const std::vector<SentEvent> after = scan.TickAt(1500, {{0, Unit(kA)}});
  // B was found before the restart too, but is not heard again and must not come back.
  EXPECT_EQ(Addresses(EventNamed(after, QStringLiteral("units"))), (std::set<QString>{"192.0.2.20"}));
  EXPECT_EQ(scan.Units()[QStringLiteral("units")].toArray().size(), 1);
}

TEST(ScanWebSourceTest, AdaptersCarryTheirCountsAndMarkersAndChangeWithThem) {
  ScanSource scan;
  // Two announcements on record 0 and one on record 1, the counts expected below.
  scan.TickAt(500, {{0, Unit(kA)}, {0, Unit(kB)}, {1, Unit(kC)}});
  const QJsonArray adapters = scan.Adapters()[QStringLiteral("adapters")].toArray();
  ASSERT_EQ(adapters.size(), 2);
  using namespace field;
  // Every field is present for an adapter that is up, including the flags that do not hold.
  EXPECT_EQ(Keys(adapters[0].toObject()),
            Fields({kAddress, kAnnouncements, kDescription, kDropped, kGone, kIndex, kInterface, kMarker,
                    kSkipped, kStatus, kStatusText}));
  const struct {
    const char* address;
    const char* interfaceName;
    const char* marker;
    int announcements;
  } expected[] = {{"198.18.0.1", "lab0", "#ff0000", 2}, {"198.18.1.1", "lab1", "#00ff00", 1}};
  // The list is in the order of the records, so `expected` can be matched by index.
  for (qsizetype i = 0; i < adapters.size(); ++i) {
    const QJsonObject adapter = adapters[i].toObject();
    EXPECT_EQ(adapter[QStringLiteral("address")].toString(), expected[i].address);
    EXPECT_EQ(adapter[QStringLiteral("interface")].toString(), expected[i].interfaceName);
    EXPECT_EQ(adapter[QStringLiteral("marker")].toString(), expected[i].marker);
    EXPECT_EQ(adapter[QStringLiteral("announcements")].toInt(), expected[i].announcements);
    EXPECT_EQ(adapter[QStringLiteral("statusText")].toString(), QStringLiteral("Up"));
    EXPECT_EQ(adapter[QStringLiteral("dropped")].toInt(), 0);
  }

  ExpectDeclaredOrder(scan.source->AdaptersJson(),
                      {{"", &schema::kWebAdaptersBody}, {"/adapters[]", &schema::kWebAdapterEntry}});

  // A quiet tick changes no adapter; a drop does.
  EXPECT_EQ(EventNames(scan.TickAt(1000)), std::vector<std::string>{"tick"});
  // The fake engine's count of drops for record 1 goes from 0 to 7, with nothing heard in that
  // tick.
  scan.rig.engine.dropped[1] = 7;
  const std::vector<SentEvent> events = scan.TickAt(1500);
  EXPECT_EQ(EventNames(events), (std::vector<std::string>{"adapters", "tick"}));
  // Index 1 is lab1 here as in the body: the event carries the whole list and not just the adapter
  // that changed.
  EXPECT_EQ(EventNamed(events, QStringLiteral("adapters"))
                .data[QStringLiteral("adapters")][1][QStringLiteral("dropped")]
                .toInt(),
            7);
  EXPECT_EQ(scan.Metrics().at(
                R"(keloscanner_dropped_total{adapter="198.18.1.1",interface="lab1",reason="overflow"})"),
            7);
  // Still the two from the first tick; the quiet ticks and the drops on the other record add
  // nothing.
  EXPECT_EQ(scan.Metrics().at(R"(keloscanner_announcements_total{adapter="198.18.0.1",interface="lab0"})"),
            2);
}

TEST(ScanWebSourceTest, AnnouncementEventsAreTheTerminalsLinesForTheStreamsThatAsk) {
  ScanSource scan;
  std::vector<SentEvent> announcements;
  // Announcements have a signal of their own and are not part of the events kept in `ticks`, so
  // they are gathered here.
  QObject::connect(scan.source.get(), &WebSource::announcementEvents, [&](const QByteArray& events) {
    for (const SentEvent& event : ParseEventBlocks(events)) announcements.push_back(event);
  });
  // Sent as A, B, A, but record 0 is emptied first, so they arrive as A, A, B.
  scan.TickAt(500,
              {{0, Unit(kA, 1, 1, "first </script>")}, {1, Unit(kB, 2, 2, "second")}, {0, Unit(kA, 1, 1)}});
  // In arrival order: record by record within one tick, as the fake engine has them arrive.
  ASSERT_EQ(announcements.size(), 3u);
  const char* texts[] = {"first </script>", "Woohoo KELO:FW:", "second"};
  for (std::size_t i = 0; i < announcements.size(); ++i) {
    const SentEvent& event = announcements[i];
    EXPECT_TRUE(event.wellFormed);
    EXPECT_EQ(event.name, QStringLiteral("announcement"));
    EXPECT_EQ(event.data[QStringLiteral("event")].toString(), QStringLiteral("announcement"));
    EXPECT_EQ(event.data[QStringLiteral("text")].toString(), QString::fromUtf8(texts[i]));
    // The number of units found when the line was made: A makes it 1, A again leaves it at 1, and
    // B makes it 2.
    EXPECT_EQ(event.data[QStringLiteral("foundCount")].toInt(), i < 2 ? 1 : 2);
  }
  EXPECT_EQ(announcements[2].data[QStringLiteral("adapterAddress")].toString(), QStringLiteral("198.18.1.1"));
  // B was first heard here. The line before it is A's second hearing and so not new.
  EXPECT_TRUE(announcements[2].data[QStringLiteral("new")].toBool());
  EXPECT_FALSE(announcements[1].data[QStringLiteral("new")].toBool());
}

TEST(ScanWebSourceTest, MetricsCountEachUnitInOneStateAndListEveryUnit) {
  ScanSource scan;
  // After the three ticks A was last heard at 10000, B at 500 and C at 10600. At 10600 B has been
  // quiet for 10.1 s, past the threshold.
  scan.TickAt(500, {{0, Unit(kA)}, {1, Unit(kB, 55)}, {0, Unit(kC, 66, 9)}});
  scan.TickAt(10000, {{0, Unit(kA)}, {0, Unit(kC, 66, 9)}});
  scan.TickAt(10600, {{0, Unit(kC, 77, 1)}});  // B falls silent; C is in conflict
  const std::map<std::string, double> metrics = scan.Metrics();
  // A and C. A conflict is not a state of its own: C counts as heard here and once more in the
  // conflict metric.
  EXPECT_EQ(metrics.at(R"(keloscanner_units{state="heard"})"), 2);
  EXPECT_EQ(metrics.at(R"(keloscanner_units{state="silent"})"), 1);
  EXPECT_EQ(metrics.at(R"(keloscanner_units{state="missing"})"), 0);
  EXPECT_EQ(metrics.at("keloscanner_units_in_conflict"), 1);
  EXPECT_EQ(metrics.at(R"(keloscanner_adapters{status="up"})"), 2);
  // A status that no adapter has is still given, as 0.
  EXPECT_EQ(metrics.at(R"(keloscanner_adapters{status="down"})"), 0);
  EXPECT_EQ(metrics.at(R"(keloscanner_unit_up{unit_address="192.0.2.20",serial="1234",unit_id="7"})"), 1);
  EXPECT_EQ(metrics.at(R"(keloscanner_unit_up{unit_address="192.0.2.21",serial="55",unit_id="7"})"), 0);
  // A unit in conflict is listed under the pair that found it.
  EXPECT_EQ(metrics.at(R"(keloscanner_unit_up{unit_address="192.0.2.22",serial="66",unit_id="9"})"), 1);
  // The fake clock's wall time starts at kWallStartMs; B was last heard 500 ms after.
  EXPECT_DOUBLE_EQ(
      metrics.at(
          R"(keloscanner_unit_last_heard_timestamp_seconds{unit_address="192.0.2.21",serial="55",unit_id="7"})"),
      static_cast<double>(FakeScanTimers::kWallStartMs + 500) / 1000.0);
  // One sample for each unit and not for each pair: C has two pairs and one sample.
  EXPECT_EQ(SamplesOf(scan.source->MetricsText(), "keloscanner_unit_up"), 3);
  // Asks whether the sample with this version label is there; its value does not matter.
  EXPECT_EQ(metrics.count(R"(keloscanner_build_info{version=")" KELO_VERSION R"("})"), 1u);

  ScanSource withoutUnits(false);
  withoutUnits.TickAt(500, {{0, Unit(kA)}});
  // The totals do not depend on the samples per unit being switched on.
  EXPECT_EQ(withoutUnits.Metrics().at(R"(keloscanner_units{state="heard"})"), 1);
  EXPECT_EQ(SamplesOf(withoutUnits.source->MetricsText(), "keloscanner_unit_up"), 0);
  EXPECT_EQ(SamplesOf(withoutUnits.source->MetricsText(), "keloscanner_unit_last_heard_timestamp_seconds"),
            0);
}

TEST(ScanWebSourceTest, TheInventorysMissingUnitsAreRowsUntilHeard) {
  // Declared before the scan, so the folder is deleted only after the session that keeps its
  // database there is gone.
  QTemporaryDir folder;
  InventoryChoice choice{true, folder.filePath(QStringLiteral("inventory.sqlite")), 0};
  ScanSource scan(true, &choice);
  // If the database could not be opened there would be no missing units, and the checks below
  // would say nothing about them.
  ASSERT_TRUE(scan.session->IsTracking());
  const UnitKey boiler{1234, 7}, pump{44, 0};
  const UnitKey expected[] = {boiler, pump};
  // Set before the first tick, so both units are expected and unheard when it comes.
  scan.session->SetExpected(expected, true);

  // Nothing is heard in this tick; the rows it carries come from the inventory alone.
  const std::vector<SentEvent> first = scan.TickAt(500);
  const QJsonArray missing =
      EventNamed(first, QStringLiteral("units")).data[QStringLiteral("units")].toArray();
  ASSERT_EQ(missing.size(), 2);
  for (const QJsonValue& row : missing) {
    EXPECT_TRUE(row[QStringLiteral("missing")].toBool());
    EXPECT_TRUE(row[QStringLiteral("expected")].toBool());
    // Null, as no address is known for a unit that was never heard. The metrics write the same as
    // an empty label.
    EXPECT_TRUE(row[QStringLiteral("unitAddress")].isNull());
    EXPECT_TRUE(row[QStringLiteral("text")].isNull());
    EXPECT_EQ(row[QStringLiteral("announcements")].toInt(), 0);
  }
  EXPECT_EQ(scan.Metrics().at(R"(keloscanner_units{state="missing"})"), 2);
  EXPECT_EQ(scan.Metrics().at(R"(keloscanner_unit_up{unit_address="",serial="44",unit_id="0"})"), 0);

  // The boiler is heard: its row comes, its missing row goes; the pump's stays.
  const std::vector<SentEvent> heard = scan.TickAt(1000, {{0, Unit(kA, boiler.serialNumber, boiler.unitId)}});
  const QJsonArray rows = EventNamed(heard, QStringLiteral("units")).data[QStringLiteral("units")].toArray();
  // The unit is matched to the inventory by serial and id, as the inventory holds no address for
  // it. The pump did not change and is not sent again.
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0][QStringLiteral("unitAddress")].toString(), QStringLiteral("192.0.2.20"));
  EXPECT_TRUE(rows[0][QStringLiteral("expected")].toBool());
  EXPECT_FALSE(rows[0][QStringLiteral("missing")].toBool());
  const QJsonArray removed =
      EventNamed(heard, QStringLiteral("removed")).data[QStringLiteral("units")].toArray();
  ASSERT_EQ(removed.size(), 1);
  // The missing row had no address, so its removal is told by the serial.
  EXPECT_EQ(removed[0][QStringLiteral("serialNumber")].toInt(), boiler.serialNumber);

  const QJsonArray body = scan.Units()[QStringLiteral("units")].toArray();
  ASSERT_EQ(body.size(), 2);
  // Units that were heard come before the missing ones.
  EXPECT_FALSE(body[0][QStringLiteral("missing")].toBool());
  EXPECT_TRUE(body[1][QStringLiteral("missing")].toBool());
  EXPECT_EQ(body[1][QStringLiteral("serialNumber")].toInt(), pump.serialNumber);
  // The boiler moved from missing to heard, so each unit is still counted once.
  EXPECT_EQ(scan.Metrics().at(R"(keloscanner_units{state="missing"})"), 1);
  EXPECT_EQ(scan.Metrics().at(R"(keloscanner_units{state="heard"})"), 1);
  // No path for pairs is named, so a row with a list of pairs would fail here; neither unit is in
  // conflict.
  ExpectDeclaredOrder(scan.source->UnitsJson(),
                      {{"", &schema::kWebUnitsBody}, {"/units[]", &schema::kWebUnitEntry}});
}

}  // namespace
