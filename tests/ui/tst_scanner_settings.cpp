#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "scanner_settings.h"

namespace {

// The store as earlier versions wrote it, by its own names.
QSettings Plain() {
  return QSettings(QStringLiteral("keloscanner"), QStringLiteral("keloscanner"));
}

// The value the class gives for `key`, as a variant: a threshold in ms (null for the automatic one)
// or the skipped interface names.
QVariant Typed(const ScannerSettings& settings, const QString& key) {
  if (key == QStringLiteral("silenceThresholdSeconds")) {
    const auto threshold = settings.SilenceThreshold();
    return threshold ? QVariant::fromValue<qint64>(threshold->count()) : QVariant();
  }
  return settings.SkippedAdapters();
}

void SetTyped(ScannerSettings& settings, const QString& key, const QVariant& typed) {
  if (key == QStringLiteral("silenceThresholdSeconds"))
    settings.SetSilenceThreshold(
        typed.isNull() ? std::nullopt : std::optional(std::chrono::milliseconds(typed.toLongLong())));
  else
    settings.SetSkippedAdapters(typed.toStringList());
}

}  // namespace

class ScannerSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void storedUnderTodaysKeys_data();
  void storedUnderTodaysKeys();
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

QTEST_MAIN(ScannerSettingsTest)
#include "tst_scanner_settings.moc"
