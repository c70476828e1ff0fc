#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "private_settings.h"
#include "scanner_settings.h"

namespace {

// The store as earlier versions wrote it, by its own names.
QSettings Plain() {
  return QSettings(QStringLiteral("keloscanner"), QStringLiteral("keloscanner"));
}

// The value the class gives for `key`, as a variant: a threshold in ms (null for the automatic one),
// a list of names or commands, a switch, a path or a number of days.
QVariant Typed(const ScannerSettings& settings, const QString& key) {
  if (key == QStringLiteral("silenceThresholdSeconds")) {
    const auto threshold = settings.SilenceThreshold();
    return threshold ? QVariant::fromValue<qint64>(threshold->count()) : QVariant();
  }
  if (key == QStringLiteral("inventory/enabled")) return settings.InventoryEnabled();
  if (key == QStringLiteral("inventory/path")) return settings.InventoryPath();
  if (key == QStringLiteral("inventory/retentionDays")) return settings.RetentionDays();
  if (key == QStringLiteral("alerts/onEvent")) return settings.EventCommands();
  if (key == QStringLiteral("alerts/desktopNotifications")) return settings.DesktopNotifications();
  return settings.SkippedAdapters();
}

void SetTyped(ScannerSettings& settings, const QString& key, const QVariant& typed) {
  if (key == QStringLiteral("silenceThresholdSeconds"))
    settings.SetSilenceThreshold(
        typed.isNull() ? std::nullopt : std::optional(std::chrono::milliseconds(typed.toLongLong())));
  else if (key == QStringLiteral("inventory/enabled"))
    settings.SetInventoryEnabled(typed.toBool());
  else if (key == QStringLiteral("inventory/path"))
    settings.SetInventoryPath(typed.toString());
  else if (key == QStringLiteral("inventory/retentionDays"))
    settings.SetRetentionDays(typed.toInt());
  else if (key == QStringLiteral("alerts/onEvent"))
    settings.SetEventCommands(typed.toStringList());
  else if (key == QStringLiteral("alerts/desktopNotifications"))
    settings.SetDesktopNotifications(typed.toBool());
  else
    settings.SetSkippedAdapters(typed.toStringList());
}

}  // namespace

class ScannerSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UsePrivateSettings(); }
  void storedUnderTodaysKeys_data();
  void storedUnderTodaysKeys();
  void foundListSortStored_data();
  void foundListSortStored();
  void openersKeptAsTheUserLeftThem();
};

void ScannerSettingsTest::storedUnderTodaysKeys_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QVariant>("stored");     // as a plain QSettings holds it; null: never stored
  QTest::addColumn<QVariant>("typed");      // what the class reads from it
  QTest::addColumn<bool>("writtenAsThis");  // the class writes `typed` as `stored`
  const QString silence = QStringLiteral("silenceThresholdSeconds");
  const QString skipped = QStringLiteral("adapters/skipped");
  QTest::newRow("fixed silence threshold")
      << silence << QVariant(2.5) << QVariant::fromValue<qint64>(2500) << true;
  // A value read back from the file at a later start is text.
  QTest::newRow("fixed silence threshold from the file")
      << silence << QVariant(QStringLiteral("0.5")) << QVariant::fromValue<qint64>(500) << false;
  QTest::newRow("automatic silence threshold") << silence << QVariant(0.0) << QVariant() << true;
  QTest::newRow("negative silence threshold") << silence << QVariant(-3.0) << QVariant() << false;
  QTest::newRow("silence threshold never set") << silence << QVariant() << QVariant() << false;
  const QStringList names{QStringLiteral("docker0"), QStringLiteral("tun 1"), QStringLiteral("br-*")};
  QTest::newRow("skipped adapters") << skipped << QVariant(names) << QVariant(names) << true;
  // The file holds a list of one as a plain string.
  QTest::newRow("one skipped adapter from the file")
      << skipped << QVariant(QStringLiteral("veth1")) << QVariant(QStringList{QStringLiteral("veth1")})
      << false;
  QTest::newRow("no adapter skipped")
      << skipped << QVariant(QStringList{}) << QVariant(QStringList{}) << true;
  QTest::newRow("skipped adapters never set") << skipped << QVariant() << QVariant(QStringList{}) << false;

  // The inventory is kept unless turned off; notifications are shown only once turned on.
  const QString inventory = QStringLiteral("inventory/enabled");
  QTest::newRow("inventory never set") << inventory << QVariant() << QVariant(true) << false;
  QTest::newRow("inventory off") << inventory << QVariant(false) << QVariant(false) << true;
  QTest::newRow("inventory off from the file")
      << inventory << QVariant(QStringLiteral("false")) << QVariant(false) << false;
  const QString path = QStringLiteral("inventory/path");
  QTest::newRow("inventory path never set") << path << QVariant() << QVariant(QString()) << false;
  QTest::newRow("inventory path") << path << QVariant(QStringLiteral("/srv/plant a/inv.sqlite"))
                                  << QVariant(QStringLiteral("/srv/plant a/inv.sqlite")) << true;
  const QString retention = QStringLiteral("inventory/retentionDays");
  QTest::newRow("retention never set") << retention << QVariant() << QVariant(90) << false;
  QTest::newRow("retention for ever") << retention << QVariant(0) << QVariant(0) << true;
  QTest::newRow("retention from the file")
      << retention << QVariant(QStringLiteral("30")) << QVariant(30) << false;
  QTest::newRow("negative retention") << retention << QVariant(-5) << QVariant(90) << false;
  QTest::newRow("retention not a number")
      << retention << QVariant(QStringLiteral("soon")) << QVariant(90) << false;
  const QString commands = QStringLiteral("alerts/onEvent");
  const QStringList lines{QStringLiteral("logger -t kelo"), QStringLiteral("'/opt/my tools/page' --urgent")};
  QTest::newRow("event commands") << commands << QVariant(lines) << QVariant(lines) << true;
  QTest::newRow("event commands never set") << commands << QVariant() << QVariant(QStringList{}) << false;
  const QString notifications = QStringLiteral("alerts/desktopNotifications");
  QTest::newRow("notifications never set") << notifications << QVariant() << QVariant(false) << false;
  QTest::newRow("notifications on") << notifications << QVariant(true) << QVariant(true) << true;
}

// A choice stored under a key of an earlier version is found, and is written back where that version
// finds it.
void ScannerSettingsTest::storedUnderTodaysKeys() {
  QFETCH(QString, key);
  QFETCH(QVariant, stored);
  QFETCH(QVariant, typed);
  QFETCH(bool, writtenAsThis);
  Plain().clear();
  if (!stored.isNull()) Plain().setValue(key, stored);
  QCOMPARE(Typed(ScannerSettings(), key), typed);

  if (!writtenAsThis) return;
  Plain().clear();
  ScannerSettings settings;
  SetTyped(settings, key, typed);
  QCOMPARE(Plain().value(key), stored);
}

Q_DECLARE_METATYPE(FoundSortKey)

void ScannerSettingsTest::foundListSortStored_data() {
  QTest::addColumn<QVariant>("sortBy");      // as stored; null: never stored
  QTest::addColumn<QVariant>("descending");  // as stored; null: never stored
  QTest::addColumn<FoundSortKey>("key");
  QTest::addColumn<bool>("readDescending");
  QTest::newRow("never set: the original order")
      << QVariant() << QVariant() << FoundSortKey::Original << false;
  QTest::newRow("serial, descending, from the file")
      << QVariant(QStringLiteral("serial")) << QVariant(QStringLiteral("true")) << FoundSortKey::Serial
      << true;
  QTest::newRow("last heard, direction never set")
      << QVariant(QStringLiteral("lastHeard")) << QVariant() << FoundSortKey::LastHeard << false;
  QTest::newRow("a key this version does not know")
      << QVariant(QStringLiteral("colour")) << QVariant(true) << FoundSortKey::Original << false;
}

// What is read back is what was written: each key under its own name, the original order as none.
void ScannerSettingsTest::foundListSortStored() {
  QFETCH(QVariant, sortBy);
  QFETCH(QVariant, descending);
  QFETCH(FoundSortKey, key);
  QFETCH(bool, readDescending);
  Plain().clear();
  if (!sortBy.isNull()) Plain().setValue(QStringLiteral("foundList/sortBy"), sortBy);
  if (!descending.isNull()) Plain().setValue(QStringLiteral("foundList/sortDescending"), descending);
  const FoundSort read = ScannerSettings().FoundListSort();
  QCOMPARE(read, (FoundSort{key, readDescending}));

  Plain().clear();
  ScannerSettings().SetFoundListSort(read);
  QCOMPARE(ScannerSettings().FoundListSort(), read);
  QCOMPARE(Plain().contains(QStringLiteral("foundList/sortBy")), read.IsSorted());
}

// The openers are the defaults until the user keeps a list; a list kept, even an empty one, comes back
// as it was, in order, readable in the file by name.
void ScannerSettingsTest::openersKeptAsTheUserLeftThem() {
  Plain().clear();
  const QList<OpenerCommand> defaults = ScannerSettings().Openers();
  QCOMPARE(defaults.size(), 2);
  QCOMPARE(defaults[0], (OpenerCommand{"SSH", "x-terminal-emulator -e ssh {address}"}));
  QCOMPARE(defaults[1], (OpenerCommand{"Ping", "x-terminal-emulator -e ping {address}"}));

  const QList<OpenerCommand> kept{{"Web 8080", "xdg-open http://{address}:8080/"},
                                  {"SSH", "x-terminal-emulator -e ssh 'admin@{address}'"}};
  ScannerSettings().SetOpeners(kept);
  QCOMPARE(ScannerSettings().Openers(), kept);
  QCOMPARE(Plain().value(QStringLiteral("openers/2/name")).toString(), QStringLiteral("SSH"));

  ScannerSettings().SetOpeners({kept[1]});
  QCOMPARE(ScannerSettings().Openers(), QList<OpenerCommand>{kept[1]});
  ScannerSettings().SetOpeners({});
  QVERIFY(ScannerSettings().Openers().isEmpty());
}

QTEST_MAIN(ScannerSettingsTest)
#include "tst_scanner_settings.moc"
