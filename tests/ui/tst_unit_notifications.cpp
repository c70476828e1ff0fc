/*
 * Drives UnitNotifications with hand-made inventory events and checks which notifications come
 * out, through a sender that records them instead of showing them. The data-driven test hands one
 * object a sequence of reports and compares the recorded summaries in order. The other two tests
 * cover a burst of new units gathered into one notification and episodes ended from outside. What
 * was already told is remembered from one Report() call to the next, so the order of the reports
 * matters and each test or data row builds its own sender and notifications object.
 */
#include <QTest>
#include <utility>
#include <vector>

#include "notification_sender.h"
#include "unit_notifications.h"

namespace {

// Keeps the (summary, body) pairs in call order, so the tests can also check which notification
// comes first.
struct RecordingSender : NotificationSender {
  void Notify(const QString& summary, const QString& body) override { told.emplace_back(summary, body); }
  std::vector<std::pair<QString, QString>> told;
};

// The highest byte is the first octet: 0xC0, 0x00, 0x02, 0x14 read 192, 0, 2, 20.
constexpr std::uint32_t kAddress = 0xC0000214;  // 192.0.2.20
constexpr std::uint32_t kOther = 0xC0000215;    // 192.0.2.21

// The casts narrow the serial to 16 bits and the id to 8, so callers must stay within 65535 and
// 255. The unit address is set for every kind, while the list of addresses is filled for a
// conflict alone.
InventoryEvent Event(InventoryEvent::Kind kind, int serial, int id = 1) {
  InventoryEvent event;
  event.kind = kind;
  event.key = UnitKey{static_cast<std::uint16_t>(serial), static_cast<std::uint8_t>(id)};
  event.unitAddress = kAddress;
  if (kind == InventoryEvent::Kind::IdentityConflict) event.addresses = {kAddress, kOther};
  return event;
}

using Kind = InventoryEvent::Kind;

}  // namespace

class UnitNotificationsTest : public QObject {
  Q_OBJECT

 private slots:
  void atMostOnePerUnitAndEpisode_data();
  void atMostOnePerUnitAndEpisode();
  void aBurstIsToldAsOne();
  void endedEpisodesAreToldAgain();
};

void UnitNotificationsTest::atMostOnePerUnitAndEpisode_data() {
  // The outer vector holds one entry for each Report() call, the inner one the events handed over
  // together in that call.
  QTest::addColumn<std::vector<std::vector<InventoryEvent>>>("reports");
  QTest::addColumn<QStringList>("summaries");
  QTest::newRow("missing, told once however often reported")
      << std::vector<std::vector<InventoryEvent>>{{Event(Kind::UnitMissing, 42)},
                                                  {Event(Kind::UnitMissing, 42)}}
      << QStringList{"Unit 42/1 is missing"};
  QTest::newRow("missing again after being heard is a new episode")
      << std::vector<std::vector<InventoryEvent>>{{Event(Kind::UnitMissing, 42)},
                                                  {Event(Kind::UnitRecovered, 42)},
                                                  {Event(Kind::UnitMissing, 42)}}
      << QStringList{"Unit 42/1 is missing", "Unit 42/1 is missing"};
  QTest::newRow("another unit's recovery ends no episode")
      << std::vector<std::vector<InventoryEvent>>{{Event(Kind::UnitMissing, 42)},
                                                  {Event(Kind::UnitRecovered, 43)},
                                                  {Event(Kind::UnitMissing, 42)}}
      << QStringList{"Unit 42/1 is missing"};
  // Both events arrive in one report, so this also shows that two missing units are still told one
  // by one.
  QTest::newRow("same serial, other id is another unit")
      << std::vector<std::vector<InventoryEvent>>{{Event(Kind::UnitMissing, 42, 1),
                                                   Event(Kind::UnitMissing, 42, 2)}}
      << QStringList{"Unit 42/1 is missing", "Unit 42/2 is missing"};
  // Unlike a missing episode, a conflict is not reopened by UnitRecovered: the third report adds
  // nothing.
  QTest::newRow("conflict once per run, even after recovery")
      << std::vector<std::vector<InventoryEvent>>{{Event(Kind::IdentityConflict, 7)},
                                                  {Event(Kind::UnitRecovered, 7)},
                                                  {Event(Kind::IdentityConflict, 7)}}
      << QStringList{"Unit 7/1 is heard at two addresses at once"};
  QTest::newRow("new once; an address change tells nothing")
      << std::vector<std::vector<InventoryEvent>>{{Event(Kind::UnitNew, 9)},
                                                  {Event(Kind::AddressChanged, 9), Event(Kind::UnitNew, 9)}}
      << QStringList{"New unit 9/1"};
  // The conflict is told first although the new unit comes first in the report, so the order
  // follows the kind, not the position.
  QTest::newRow("kinds of one unit are told apart")
      << std::vector<std::vector<InventoryEvent>>{{Event(Kind::UnitNew, 5), Event(Kind::IdentityConflict, 5)}}
      << QStringList{"Unit 5/1 is heard at two addresses at once", "New unit 5/1"};
}

void UnitNotificationsTest::atMostOnePerUnitAndEpisode() {
  QFETCH(std::vector<std::vector<InventoryEvent>>, reports);
  QFETCH(QStringList, summaries);
  RecordingSender sender;
  UnitNotifications notifications(sender);
  for (const auto& report : reports) notifications.Report(report);
  QStringList told;
  // Bodies are left out here; the later tests check them.
  for (const auto& [summary, body] : sender.told) told << summary;
  QCOMPARE(told, summaries);
}

// The first run on an empty inventory finds every unit new: one notification says so, not hundreds;
// the units told in it are not told again.
void UnitNotificationsTest::aBurstIsToldAsOne() {
  RecordingSender sender;
  UnitNotifications notifications(sender);
  std::vector<InventoryEvent> report;
  for (int serial = 1; serial <= 200; ++serial) report.push_back(Event(Kind::UnitNew, serial));
  // Serial 500 lies outside 1 to 200, so the missing unit is not one of the burst. It is added
  // last, yet expected first.
  report.push_back(Event(Kind::UnitMissing, 500));
  notifications.Report(report);
  QCOMPARE(sender.told.size(), std::size_t{2});
  QCOMPARE(sender.told[0].first, QStringLiteral("Unit 500/1 is missing"));
  QCOMPARE(sender.told[1].first, QStringLiteral("200 units new to the inventory"));
  // The body names the first three units and cuts the other 197 short with an ellipsis.
  QCOMPARE(sender.told[1].second, QStringLiteral("1/1, 2/1, 3/1, …"));
  // Unit 150/1 was counted in the burst but not named in its body. The count staying at two shows
  // that the whole burst is remembered as told, not just the named units.
  notifications.Report({Event(Kind::UnitNew, 150)});
  QCOMPARE(sender.told.size(), std::size_t{2});
}

// Unmarking or forgetting a unit ends its episode without an event; marked again and missing, or heard
// again after being forgotten, it is told again.
void UnitNotificationsTest::endedEpisodesAreToldAgain() {
  RecordingSender sender;
  UnitNotifications notifications(sender);
  notifications.Report({Event(Kind::UnitMissing, 42), Event(Kind::UnitNew, 43)});
  // One key for each kind of episode: 42/1 was told as missing, 43/1 as new.
  const std::vector<UnitKey> ended{UnitKey{42, 1}, UnitKey{43, 1}};
  notifications.EndEpisodes(ended);
  // The same events as in the first report. Without EndEpisodes() in between they would add
  // nothing, and the list below would stop after two entries.
  notifications.Report({Event(Kind::UnitMissing, 42), Event(Kind::UnitNew, 43)});
  QStringList told;
  for (const auto& [summary, body] : sender.told) told << summary;
  // The parentheses around the list are needed: the preprocessor would otherwise split the macro's
  // arguments at the commas inside the braces.
  QCOMPARE(told,
           (QStringList{"Unit 42/1 is missing", "New unit 43/1", "Unit 42/1 is missing", "New unit 43/1"}));
  QCOMPARE(sender.told[0].second, QStringLiteral("Never heard"));
  QCOMPARE(sender.told[1].second, QStringLiteral("Heard at 192.0.2.20"));
}

// The class with Q_OBJECT lives in this .cpp file, so the moc output has to be included after it
// for the test slots to be found.
QTEST_MAIN(UnitNotificationsTest)
#include "tst_unit_notifications.moc"
