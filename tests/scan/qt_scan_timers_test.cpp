/*
 * Runs the Qt-backed timers in real time, first alone and then under a scan core made without
 * injected timers. Callbacks arrive only while the event loop runs, which the QTRY macros and
 * qWait see to.
 */
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "fake_scan_engine.h"
#include "scan_core.h"

class QtScanTimersTest : public QObject {
  Q_OBJECT

 private slots:
  void timersArePeriodicAndKillable() {
    std::vector<int> fired;
    const std::unique_ptr<ScanTimers> timers = MakeQtScanTimers([&](int id) { fired.push_back(id); });
    QVERIFY(!timers->IsActive(TIMER_POLL));

    timers->SetTimer(TIMER_POLL, 10);
    QVERIFY(timers->IsActive(TIMER_POLL));
    QVERIFY(!timers->IsActive(TIMER_AUTOSTART));
    QTRY_VERIFY(std::count(fired.begin(), fired.end(), TIMER_POLL) >= 3);
    QVERIFY(std::all_of(fired.begin(), fired.end(), [](int id) { return id == TIMER_POLL; }));

    timers->KillTimer(TIMER_POLL);
    QVERIFY(!timers->IsActive(TIMER_POLL));
    // Counted after the kill with no event loop turn between, so the 50 ms wait, five periods
    // long, must add nothing.
    const std::size_t firedBeforeKill = fired.size();
    QTest::qWait(50);
    QCOMPARE(fired.size(), firedBeforeKill);
  }

  // Without injected timers the core runs on Qt's: the automatic start, then polling.
  void coreStartsAndPollsOnQtTimers() {
    FakeScanEngine engine({FakeAdapter{0x0102000a, "eth0", 1}});
    CKeloScanCore core(engine, engine, nullptr);
    QSignalSpy restarted(&core, &CKeloScanCore::restarted);
    core.Start();
    // Ends well short of the automatic start at 500 ms.
    QTest::qWait(300);
    QCOMPARE(restarted.count(), 0);
    QTRY_COMPARE(restarted.count(), 1);
    QVERIFY(core.IsPolling());
    // Two drains take about a second, at one tick every 500 ms.
    QTRY_VERIFY_WITH_TIMEOUT(engine.Drains(0) >= 2, 3000);
    QCOMPARE(restarted.count(), 1);
  }
};

QTEST_GUILESS_MAIN(QtScanTimersTest)
#include "qt_scan_timers_test.moc"
