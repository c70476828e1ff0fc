#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "canberra_sound_player.h"

// The click's sound is looked up in the sound themes under the XDG data folders; pointing those at an
// empty folder makes every lookup fail, as on a desktop whose theme has no such sound.
class CanberraSoundPlayerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void missingClickRingsBellOncePerBurst();
  void bellDueWhenPlayerGoesDoesNotRing();

 private:
  QTemporaryDir m_emptyData;
};

void CanberraSoundPlayerTest::initTestCase() {
  QVERIFY(m_emptyData.isValid());
  qputenv("XDG_DATA_HOME", m_emptyData.path().toUtf8());
  qputenv("XDG_DATA_DIRS", m_emptyData.path().toUtf8());
}

void CanberraSoundPlayerTest::missingClickRingsBellOncePerBurst() {
  int bells = 0;
  CanberraSoundPlayer player([&bells] { ++bells; });

  // A burst within one tick: one bell, rung from the event loop, not from inside Play().
  for (int i = 0; i < 100; ++i) player.Play();
  QCOMPARE(bells, 0);
  QTRY_COMPARE(bells, 1);
  QTest::qWait(50);
  QCOMPARE(bells, 1);

  // Once it has rung, the next burst rings again.
  player.Play();
  player.Play();
  QTRY_COMPARE(bells, 2);
  QTest::qWait(50);
  QCOMPARE(bells, 2);
}

void CanberraSoundPlayerTest::bellDueWhenPlayerGoesDoesNotRing() {
  int bells = 0;
  auto player = std::make_unique<CanberraSoundPlayer>([&bells] { ++bells; });
  player->Play();
  player.reset();
  QTest::qWait(50);
  QCOMPARE(bells, 0);
}

QTEST_MAIN(CanberraSoundPlayerTest)
#include "tst_canberra_sound_player.moc"
