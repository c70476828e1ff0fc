// What the fleet view serves on the web: the units keyed by scanner and address, the published
// adapters, the scanners, and the metrics with a scanner label, from made-up messages.
#include "fleet_web_source.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <set>

#include "declared_order.h"
#include "fleet_topics.h"
#include "metrics_samples.h"
#include "server_sent_events.h"

namespace {

const QString kPrefix = QStringLiteral("kelo");
// The run start that Status reports. A unit last heard before it counts as stale.
const QDateTime kRunStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// A unit as a scanner would publish it, with its address in host byte order: 0xC0000214 is
// 192.0.2.20. By default it was last heard 60 s into the run, so it is not stale; pass a time
// before kRunStart for one left from an earlier run.
FleetUnit Unit(std::uint32_t address, int serial, QDateTime lastHeard = kRunStart.addSecs(60)) {
  FleetUnit unit;
  unit.unitAddress = address;
  unit.text = "Woohoo \"KELO\" <b>:";
  unit.serialNumber = serial;
  unit.unitId = 1;
  unit.firstHeard = kRunStart.addSecs(1);
  unit.lastHeard = lastHeard;
  unit.announcements = 3;
  unit.adapters = {0};
  // One pair, the unit's own. A test adds a second for a conflict. The cast means that `serial`
  // must fit 16 bits.
  unit.units = {{static_cast<std::uint16_t>(serial), 1}};
  return unit;
}

QByteArray Status(const char* state) {
  return QJsonDocument(QJsonObject{{"state", state},
                                   {"runStarted", kRunStart.toString(Qt::ISODateWithMs)},
                                   {"instance", "i1"}})
      .toJson(QJsonDocument::Compact);
}

// A fleet view with its web source; every tick's events are kept.
class FleetSource {
 public:
  // With `metricsUnits` false the metrics leave out the samples per unit and keep the totals.
  explicit FleetSource(bool metricsUnits = true) : view(kPrefix), source(view, nullptr, metricsUnits) {
    QObject::connect(&source, &WebSource::stateEvents,
                     [this](const QByteArray& events) { ticks.push_back(ParseEventBlocks(events)); });
  }
  void Publish(const QString& scanner, const FleetUnit& unit) {
    view.OnMessage(UnitTopic(kPrefix, scanner, unit.unitAddress), UnitStatePayload(unit));
  }
  // An empty payload on the unit's topic takes the unit away; the next tick names it in `removed`.
  void Clear(const QString& scanner, std::uint32_t address) {
    view.OnMessage(UnitTopic(kPrefix, scanner, address), QByteArray());
  }
  // Relies on the source emitting stateEvents before its Tick returns: the handler has then stored
  // the events, and the last entry is this tick's.
  std::vector<SentEvent> Tick() {
    source.Tick();
    return ticks.back();
  }
  // A body that does not parse, or has no such list, gives an empty array, and reading past its
  // end gives an undefined value rather than a crash. Check the size before trusting a row's
  // default value.
  QJsonArray List(const QByteArray& body, const char* name) const {
    return QJsonDocument::fromJson(body).object()[QLatin1String(name)].toArray();
  }

  // The source is built on the view, so the view has to be declared first.
  FleetView view;
  FleetWebSource source;
  std::vector<std::vector<SentEvent>> ticks;
};

// The (scanner, unitAddress) of each row.
std::set<std::pair<QString, QString>> RowKeys(const QJsonArray& rows) {
  // A set, so comparisons ignore the order of the rows and would not notice one sent twice.
  std::set<std::pair<QString, QString>> keys;
  for (const QJsonValue& row : rows)
    keys.insert({row[QStringLiteral("scanner")].toString(), row[QStringLiteral("unitAddress")].toString()});
  return keys;
}

TEST(FleetWebSourceTest, UnitsAreKeyedByScannerAndAddressAndRemovedWhenCleared) {
  FleetSource fleet;
  // Only north reports a status. South is known by its units alone and is still served.
  fleet.view.OnMessage(StatusTopic(kPrefix, QStringLiteral("north")), Status("online"));
  fleet.Publish(QStringLiteral("north"), Unit(0xC0000214, 10));
  fleet.Publish(QStringLiteral("south"), Unit(0xC0000214, 20));  // the same address under another scanner
  fleet.Publish(QStringLiteral("south"), Unit(0xC0000215, 21));

  const std::vector<SentEvent> first = fleet.Tick();
  // No adapters were published, so there is no `adapters` event; `tick` closes the list.
  EXPECT_EQ(EventNames(first), (std::vector<std::string>{"scanners", "units", "tick"}));
  const std::set<std::pair<QString, QString>> all = {
      {"north", "192.0.2.20"}, {"south", "192.0.2.20"}, {"south", "192.0.2.21"}};
  EXPECT_EQ(RowKeys(EventNamed(first, QStringLiteral("units")).data[QStringLiteral("units")].toArray()), all);
  const QJsonArray body = fleet.List(fleet.source.UnitsJson(), "units");
  EXPECT_EQ(RowKeys(body), all);
  EXPECT_EQ(body[0][QStringLiteral("text")].toString(), QStringLiteral("Woohoo \"KELO\" <b>:"));
  // The units were last heard after the run start that north reported.
  EXPECT_FALSE(body[0][QStringLiteral("stale")].toBool());
  EXPECT_EQ(QJsonDocument::fromJson(fleet.source.UnitsJson()).object()[QStringLiteral("tick")].toInt(), 1);

  // Nothing published: a tick alone. One unit changed: that unit alone.
  EXPECT_EQ(EventNames(fleet.Tick()), std::vector<std::string>{"tick"});
  FleetUnit changed = Unit(0xC0000215, 21);
  // Differs from what was published before by this flag alone, which is enough to send the row
  // again.
  changed.silent = true;
  fleet.Publish(QStringLiteral("south"), changed);
  const std::vector<SentEvent> third = fleet.Tick();
  const QJsonArray rows = EventNamed(third, QStringLiteral("units")).data[QStringLiteral("units")].toArray();
  EXPECT_EQ(RowKeys(rows), (std::set<std::pair<QString, QString>>{{"south", "192.0.2.21"}}));
  EXPECT_TRUE(rows[0][QStringLiteral("silent")].toBool());

  // Cleared: removed by its key; changed and cleared within one tick: removed only.
  fleet.Clear(QStringLiteral("south"), 0xC0000214);
  fleet.Publish(QStringLiteral("north"), Unit(0xC0000216, 30));
  fleet.Clear(QStringLiteral("north"), 0xC0000216);
  const std::vector<SentEvent> fourth = fleet.Tick();
  // There is no `units` event, as the one unit published was gone before the tick. `scanners`
  // comes along because south now has one unit where it had two.
  EXPECT_EQ(EventNames(fourth), (std::vector<std::string>{"scanners", "removed", "tick"}));
  EXPECT_EQ(RowKeys(EventNamed(fourth, QStringLiteral("removed")).data[QStringLiteral("units")].toArray()),
            (std::set<std::pair<QString, QString>>{{"south", "192.0.2.20"}, {"north", "192.0.2.22"}}));
  EXPECT_EQ(RowKeys(fleet.List(fleet.source.UnitsJson(), "units")),
            (std::set<std::pair<QString, QString>>{{"north", "192.0.2.20"}, {"south", "192.0.2.21"}}));
}

TEST(FleetWebSourceTest, ScannersAndTheirAdaptersAreListedWithTheirCounts) {
  FleetSource fleet;
  fleet.view.OnMessage(StatusTopic(kPrefix, QStringLiteral("north")), Status("online"));
  fleet.view.OnMessage(StatusTopic(kPrefix, QStringLiteral("south")), Status("offline"));
  // Holds two pairs, (10, 1) from Unit and (99, 9) added here, as a unit in conflict does.
  FleetUnit conflict = Unit(0xC0000214, 10);
  conflict.conflict = true;
  conflict.units.push_back({99, 9});
  fleet.Publish(QStringLiteral("north"), conflict);
  FleetUnit silent = Unit(0xC0000215, 11);
  silent.silent = true;
  fleet.Publish(QStringLiteral("north"), silent);
  // Adapter addresses are in network byte order, hence htonl, while the unit addresses above are
  // in host order.
  ListedAdapter adapter{0, htonl(0xC6120001), "lab0 (veth)", 1, "lab0"};
  ListedAdapter gone{1, htonl(0xC6120101), "lab1 (veth)", 1, "lab1", true};
  fleet.view.OnMessage(AdaptersTopic(kPrefix, QStringLiteral("north")), AdaptersPayload({adapter, gone}));

  const std::vector<SentEvent> events = fleet.Tick();
  EXPECT_EQ(EventNames(events), (std::vector<std::string>{"adapters", "scanners", "units", "tick"}));
  // The result is dereferenced unchecked here, so the fleet source must have a scanners body to
  // give.
  const QJsonArray scanners = fleet.List(*fleet.source.ScannersJson(), "scanners");
  ASSERT_EQ(scanners.size(), 2);
  const QJsonObject north = scanners[0].toObject();
  EXPECT_EQ(north[QStringLiteral("scanner")].toString(), QStringLiteral("north"));
  EXPECT_EQ(north[QStringLiteral("state")].toString(), QStringLiteral("online"));
  // Both units count here; the silent one and the one in conflict are also counted under their own
  // names below.
  EXPECT_EQ(north[QStringLiteral("units")].toInt(), 2);
  EXPECT_EQ(north[QStringLiteral("silent")].toInt(), 1);
  EXPECT_EQ(north[QStringLiteral("conflict")].toInt(), 1);
  EXPECT_FALSE(north[QStringLiteral("clash")].toBool());
  // Compared as points in time, so the text may be written in another zone without failing.
  EXPECT_EQ(QDateTime::fromString(north[QStringLiteral("runStarted")].toString(), Qt::ISODateWithMs),
            kRunStart);
  EXPECT_EQ(scanners[1][QStringLiteral("state")].toString(), QStringLiteral("offline"));
  // A scanner that is offline and has no units is listed all the same, with a count of 0.
  EXPECT_EQ(scanners[1][QStringLiteral("units")].toInt(), 0);

  const QJsonArray adapters = fleet.List(fleet.source.AdaptersJson(), "adapters");
  ASSERT_EQ(adapters.size(), 2);
  EXPECT_EQ(adapters[0][QStringLiteral("scanner")].toString(), QStringLiteral("north"));
  EXPECT_EQ(adapters[0][QStringLiteral("address")].toString(), QStringLiteral("198.18.0.1"));
  EXPECT_EQ(adapters[1][QStringLiteral("statusText")].toString(), QStringLiteral("Gone"));
  // An adapter that is gone keeps its marker. Index 1 has the same colour as the second record in
  // the scan source's tests.
  EXPECT_EQ(adapters[1][QStringLiteral("marker")].toString(), QStringLiteral("#00ff00"));
  // Null and not 0: the published adapters come without a count, which differs from having heard
  // nothing.
  EXPECT_TRUE(adapters[0][QStringLiteral("announcements")].isNull());

  const QJsonArray pairs =
      fleet.List(fleet.source.UnitsJson(), "units")[0][QStringLiteral("units")].toArray();
  ASSERT_EQ(pairs.size(), 2);
  EXPECT_EQ(pairs[1][QStringLiteral("serialNumber")].toInt(), 99);
  // The conflict published above guarantees pair rows, so the nested path is really checked.
  ExpectDeclaredOrder(fleet.source.UnitsJson(), {{"", &schema::kWebUnitsBody},
                                                 {"/units[]", &schema::kWebUnitEntry},
                                                 {"/units[]/units[]", &schema::kUnitPairEntry}});
  ExpectDeclaredOrder(fleet.source.AdaptersJson(),
                      {{"", &schema::kWebAdaptersBody}, {"/adapters[]", &schema::kWebAdapterEntry}});
  ExpectDeclaredOrder(*fleet.source.ScannersJson(),
                      {{"", &schema::kWebScannersBody}, {"/scanners[]", &schema::kWebScannerEntry}});

  // A second instance under the name: the scanner changed.
  fleet.view.OnMessage(StatusTopic(kPrefix, QStringLiteral("north")),
                       QJsonDocument(QJsonObject{{"state", "online"}, {"instance", "i2"}}).toJson());
  // North reported instance i1 before; i2 under the same name is what sets `clash`.
  const std::vector<SentEvent> clash = fleet.Tick();
  EXPECT_TRUE(EventNamed(clash, QStringLiteral("scanners"))
                  .data[QStringLiteral("scanners")][0][QStringLiteral("clash")]
                  .toBool());
}

TEST(FleetWebSourceTest, MetricsCarryTheScannerAndCountStaleUnitsAsNotHeard) {
  FleetSource fleet;
  fleet.view.OnMessage(StatusTopic(kPrefix, QStringLiteral("north")), Status("online"));
  fleet.Publish(QStringLiteral("north"), Unit(0xC0000214, 10));
  fleet.Publish(QStringLiteral("north"),
                Unit(0xC0000215, 11, kRunStart.addSecs(-60)));  // from an earlier run
  // Published under south, which sends no status in this test.
  FleetUnit silent = Unit(0xC0000216, 12);
  silent.silent = true;
  fleet.Publish(QStringLiteral("south"), silent);
  fleet.Tick();

  const std::map<std::string, double> metrics = MetricsSamples(fleet.source.MetricsText());
  EXPECT_EQ(metrics.at(R"(keloscanner_units{state="heard"})"), 1);
  EXPECT_EQ(metrics.at(R"(keloscanner_units{state="silent"})"), 2);
  // A state without units still has a sample; `at` would throw if it were absent.
  EXPECT_EQ(metrics.at(R"(keloscanner_units{state="missing"})"), 0);
  EXPECT_EQ(metrics.at(R"(keloscanner_scanners{state="online"})"), 1);
  // This is south: a scanner known only by its units counts as offline.
  EXPECT_EQ(metrics.at(R"(keloscanner_scanners{state="offline"})"), 1);
  EXPECT_EQ(
      metrics.at(R"(keloscanner_unit_up{scanner="north",unit_address="192.0.2.20",serial="10",unit_id="1"})"),
      1);
  // Stale, so not up, although its `silent` flag was never set.
  EXPECT_EQ(
      metrics.at(R"(keloscanner_unit_up{scanner="north",unit_address="192.0.2.21",serial="11",unit_id="1"})"),
      0);
  EXPECT_EQ(
      metrics.at(R"(keloscanner_unit_up{scanner="south",unit_address="192.0.2.22",serial="12",unit_id="1"})"),
      0);
  // Row 1 is north's second unit, the stale one.
  const QJsonArray rows = fleet.List(fleet.source.UnitsJson(), "units");
  EXPECT_TRUE(rows[1][QStringLiteral("stale")].toBool());

  FleetSource withoutUnits(false);
  withoutUnits.Publish(QStringLiteral("north"), Unit(0xC0000214, 10));
  withoutUnits.Tick();
  EXPECT_EQ(SamplesOf(withoutUnits.source.MetricsText(), "keloscanner_unit_up"), 0);
  // No status gave a run start here, and the unit counts as heard: staleness needs a run start to
  // compare with.
  EXPECT_EQ(MetricsSamples(withoutUnits.source.MetricsText()).at(R"(keloscanner_units{state="heard"})"), 1);
}

}  // namespace
