#include "scan_core.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "fake_scan_engine.h"
#include "fake_scan_timers.h"

namespace {

class CountingSound final : public SoundPlayer {
 public:
  void Play() override { ++plays; }
  int plays = 0;
};

Announcement Unit(std::uint32_t address, int unitId = 7, int serialNumber = 1234) {
  return Announcement{"Woohoo KELO-7:FW 2.3:", address, serialNumber, unitId};
}

FakeAdapter Up(std::uint32_t ipAddress = 0x0102000a) {
  return FakeAdapter{ipAddress, "eth0 (e1000e)", 1};
}

// A scan core over the fake engine, the fake clock and a counting sound, with a spy on every signal.
struct Rig {
  explicit Rig(std::vector<FakeAdapter> adapters, bool withSound = true)
      : engine(std::move(adapters)),
        ownedTimers(std::make_unique<FakeScanTimers>()),
        timers(*ownedTimers),
        core(engine, withSound ? &sound : nullptr, std::move(ownedTimers)) {
    timers.onTimer = [this](int id) { core.OnTimer(id); };
  }

  // Runs the automatic start: polling is on, the first tick comes 500 ms later.
  void StartPolling() {
    core.Start();
    timers.Advance(kTimerPeriodMs);
  }
  void Tick() { timers.Advance(kTimerPeriodMs); }

  std::vector<AcceptedAnnouncement> Accepted() const {
    std::vector<AcceptedAnnouncement> all;
    for (const QList<QVariant>& args : accepted)
      for (const AcceptedAnnouncement& row : args.at(0).value<QList<AcceptedAnnouncement>>())
        all.push_back(row);
    return all;
  }
  int LastCount() const { return counted.last().at(0).toInt(); }

  FakeScanEngine engine;
  CountingSound sound;
  std::unique_ptr<FakeScanTimers> ownedTimers;
  FakeScanTimers& timers;
  CKeloScanCore core;
  QSignalSpy restarted{&core, &CKeloScanCore::restarted};
  QSignalSpy listed{&core, &CKeloScanCore::adaptersListed};
  QSignalSpy accepted{&core, &CKeloScanCore::announcementsAccepted};
  QSignalSpy counted{&core, &CKeloScanCore::foundCountChanged};
  QSignalSpy dropped{&core, &CKeloScanCore::droppedChanged};
};

}  // namespace

class ScanCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void automaticStartAfterHalfSecond() {
    Rig rig({Up()});
    rig.core.Start();
    rig.timers.Advance(499);
    QCOMPARE(rig.engine.enumerateCalls, 0);
    QVERIFY(!rig.core.IsPolling());

    rig.timers.Advance(1);
    QCOMPARE(rig.restarted.count(), 1);
    QCOMPARE(rig.listed.count(), 1);
    QVERIFY(rig.core.IsPolling());
    QVERIFY(!rig.timers.IsActive(TIMER_AUTOSTART));

    rig.timers.Advance(5000);
    QCOMPARE(rig.engine.enumerateCalls, 1);  // the start runs once
    QCOMPARE(rig.engine.Drains(0), 10);      // one tick every 500 ms
  }

  void restartWithinFirstHalfSecondIsFollowedByTheAutomaticOne() {
    Rig rig({Up()});
    rig.core.Start();
    rig.timers.Advance(100);
    rig.core.OnBnClickedRestart();
    QCOMPARE(rig.restarted.count(), 1);
    QVERIFY(rig.core.IsPolling());

    rig.timers.Advance(400);
    QCOMPARE(rig.restarted.count(), 2);
    QCOMPARE(rig.counted.count(), 2);
    QCOMPARE(rig.counted.last().at(1).toString(), QStringLiteral(" Found Units = 0"));
    QVERIFY(rig.core.IsPolling());
    rig.timers.Advance(5000);
    QCOMPARE(rig.engine.enumerateCalls, 2);
  }

  void stopWithinFirstHalfSecondChangesNothing() {
    Rig rig({Up()});
    rig.core.Start();
    rig.timers.Advance(100);
    rig.core.OnBnClickedStop();
    rig.timers.Advance(400);
    QCOMPARE(rig.restarted.count(), 1);
    QVERIFY(rig.core.IsPolling());
  }

  void restartWhilePollingStartsOverAndRestartsTheTick() {
    Rig rig({Up()});
    rig.StartPolling();  // ticks at 1000, 1500, ...
    rig.engine.Send(0, Unit(0xc0000214));
    rig.Tick();
    QCOMPARE(rig.core.m_nFoundCount, 1);

    rig.timers.Advance(200);  // 1200
    rig.core.OnBnClickedRestart();
    QCOMPARE(rig.restarted.count(), 2);
    QCOMPARE(rig.core.m_nFoundCount, 0);
    QCOMPARE(rig.LastCount(), 0);
    QCOMPARE(rig.engine.Opens(0), 2);

    const int drainsAtRestart = rig.engine.Drains(0);
    rig.timers.Advance(499);  // the old schedule would have ticked at 1500
    QCOMPARE(rig.engine.Drains(0), drainsAtRestart);
    rig.timers.Advance(1);
    QCOMPARE(rig.engine.Drains(0), drainsAtRestart + 1);
  }

  void stopEndsPollingUntilRestartWhereKnownUnitsAreNewAgain() {
    Rig rig({Up()});
    rig.StartPolling();
    rig.engine.Send(0, Unit(0xc0000214));
    rig.Tick();
    rig.core.OnBnClickedStop();
    QVERIFY(!rig.core.IsPolling());

    rig.engine.Send(0, Unit(0xc0000214));
    rig.timers.Advance(5000);
    QCOMPARE(rig.Accepted().size(), 1u);

    rig.core.OnBnClickedRestart();
    rig.engine.Send(0, Unit(0xc0000214));
    rig.Tick();
    const std::vector<AcceptedAnnouncement> rows = rig.Accepted();
    QCOMPARE(rows.size(), 2u);
    QVERIFY(rows[1].isNew);
    QCOMPARE(rows[1].foundCount, 1);
    QCOMPARE(rig.LastCount(), 1);
  }

  void restartFindingNoAdapterStartsNoPolling_data() {
    QTest::addColumn<bool>("wasPolling");
    QTest::newRow("automatic start") << false;
    QTest::newRow("restart while polling") << true;
  }
  void restartFindingNoAdapterStartsNoPolling() {
    QFETCH(bool, wasPolling);
    Rig rig({Up()});
    if (wasPolling) {
      rig.StartPolling();
      rig.engine.adapters.clear();
      rig.core.OnBnClickedRestart();
    } else {
      rig.engine.adapters.clear();
      rig.StartPolling();
    }
    QCOMPARE(rig.core.m_nAdapterCount, 0);
    QVERIFY(!rig.core.IsPolling());
    QCOMPARE(rig.LastCount(), 0);
    QCOMPARE(rig.counted.last().at(1).toString(), QStringLiteral(" Found Units = 0"));
    QCOMPARE(rig.listed.count(), wasPolling ? 1 : 0);

    const int drains = rig.engine.Drains(0);
    rig.timers.Advance(5000);
    QCOMPARE(rig.engine.Drains(0), drains);
  }

  void recordsNotUpAreOpenedButNeverRead() {
    Rig rig({Up(0x0102000a), {0x0202000a, "eth1", 2}, {0x0302000a, "wlan0", 5}, Up(0x0402000a)});
    rig.StartPolling();

    QCOMPARE(rig.listed.count(), 1);
    const auto listed = rig.listed.at(0).at(0).value<QList<ListedAdapter>>();
    QCOMPARE(listed.size(), 4);
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(listed[i].index, i);
      QCOMPARE(listed[i].ipAddress, rig.engine.adapters[i].ipAddress);
      QCOMPARE(listed[i].description, rig.engine.adapters[i].description);
      QCOMPARE(listed[i].operStatus, rig.engine.adapters[i].operStatus);
      QCOMPARE(rig.engine.Opens(i), 1);
    }

    for (int i = 0; i < 4; ++i) rig.engine.Send(i, Unit(0xc0000200 + i));
    rig.Tick();
    rig.Tick();
    for (int i : {1, 2}) {
      QCOMPARE(rig.engine.Drains(i), 0);
      QCOMPARE(rig.engine.Receives(i), 0);
    }
    const std::vector<AcceptedAnnouncement> rows = rig.Accepted();
    QCOMPARE(rows.size(), 2u);
    QCOMPARE(rows[0].adapterIndex, 0);
    QCOMPARE(rows[1].adapterIndex, 3);
  }

  void repeatedUnitGivesManyRowsOneNewOneCounterStep() {
    Rig rig({Up()});
    rig.StartPolling();
    for (int tick = 0; tick < 5; ++tick) {
      rig.engine.Send(0, Unit(0xc0000214));
      rig.Tick();
    }
    const std::vector<AcceptedAnnouncement> rows = rig.Accepted();
    QCOMPARE(rows.size(), 5u);
    QCOMPARE(rig.accepted.count(), 5);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      QCOMPARE(rows[i].isNew, i == 0);
      QCOMPARE(rows[i].foundCount, 1);
    }
    QCOMPARE(rig.counted.count(), 2);  // the restart's 0, then 1
    QCOMPARE(rig.counted.last().at(1).toString(), QStringLiteral(" Found Units = 1"));
  }

  void sameAddressOnAdapter3Then0() {
    Rig rig({Up(), Up(), Up(), Up()});
    rig.StartPolling();
    rig.engine.Send(3, Unit(0xc0000214, 1));
    rig.Tick();
    rig.engine.Send(0, Unit(0xc0000214, 2));  // another unit id: still the same unit
    rig.Tick();

    const std::vector<AcceptedAnnouncement> rows = rig.Accepted();
    QCOMPARE(rows.size(), 2u);
    QCOMPARE(rows[0].adapterIndex, 3);
    QVERIFY(rows[0].isNew);
    QCOMPARE(rows[1].adapterIndex, 0);
    QVERIFY(!rows[1].isNew);
    QCOMPARE(rig.core.m_nFoundCount, 1);
  }

  void unitIdZeroIsAccepted() {
    Rig rig({Up()});
    rig.StartPolling();
    rig.engine.Send(0, Unit(0xc0000214, 0));
    rig.Tick();
    const std::vector<AcceptedAnnouncement> rows = rig.Accepted();
    QCOMPARE(rows.size(), 1u);
    QCOMPARE(rows[0].announcement.unitId, 0);
    QVERIFY(rows[0].isNew);
    QCOMPARE(rig.LastCount(), 1);
  }

  void everyQueuedAnnouncementIsTakenInArrivalOrder() {
    Rig rig({Up(), Up()});
    rig.StartPolling();
    rig.engine.Send(0, Unit(0xc0000201, 1, 11));
    rig.engine.SendJunk(0);
    rig.engine.Send(0, Unit(0xc0000202, 2, 12));
    rig.engine.Send(0, Unit(0xc0000201, 3, 13));
    rig.engine.SendJunk(1);
    rig.engine.Send(1, Unit(0xc0000203, 4, 14));
    rig.engine.Send(1, Unit(0xc0000204, 5, 15));
    rig.Tick();

    QCOMPARE(rig.accepted.count(), 1);  // one batch per tick
    QCOMPARE(rig.counted.count(), 2);   // and one counter update
    QCOMPARE(rig.LastCount(), 4);

    struct Expected {
      int adapterIndex;
      std::uint32_t address;
      int serialNumber;
      bool isNew;
      int foundCount;
    };
    const Expected expected[] = {{0, 0xc0000201, 11, true, 1},
                                 {0, 0xc0000202, 12, true, 2},
                                 {0, 0xc0000201, 13, false, 2},
                                 {1, 0xc0000203, 14, true, 3},
                                 {1, 0xc0000204, 15, true, 4}};
    const std::vector<AcceptedAnnouncement> rows = rig.Accepted();
    QCOMPARE(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      QCOMPARE(rows[i].adapterIndex, expected[i].adapterIndex);
      QCOMPARE(rows[i].announcement.unitAddress, expected[i].address);
      QCOMPARE(rows[i].announcement.serialNumber, expected[i].serialNumber);
      QCOMPARE(rows[i].announcement.text, Unit(0).text);
      QCOMPARE(rows[i].isNew, expected[i].isNew);
      QCOMPARE(rows[i].foundCount, expected[i].foundCount);
    }

    rig.Tick();  // nothing queued: no batch, no counter update
    QCOMPARE(rig.accepted.count(), 1);
    QCOMPARE(rig.counted.count(), 2);
  }

  void soundFollowsTheSwitchPerTickAndSoundsForRepeats() {
    Rig rig({Up()});
    rig.StartPolling();
    struct Step {
      bool playSound;
      int announcements;
      int playsAfter;
    };
    for (const Step step : {Step{true, 3, 3}, Step{false, 2, 3}, Step{true, 1, 4}}) {
      rig.core.SetPlaySound(step.playSound);
      for (int i = 0; i < step.announcements; ++i) rig.engine.Send(0, Unit(0xc0000214));
      rig.Tick();
      QCOMPARE(rig.sound.plays, step.playsAfter);
    }
  }

  void noSoundPlayerIsNoError() {
    Rig rig({Up()}, false);
    rig.StartPolling();
    rig.core.SetPlaySound(true);
    rig.engine.Send(0, Unit(0xc0000214));
    rig.Tick();
    QCOMPARE(rig.Accepted().size(), 1u);
  }

  void dropsAreReportedOnceWhenTheyGrow() {
    Rig rig({Up(), {0x0202000a, "eth1", 2}, Up()});
    rig.StartPolling();
    rig.engine.dropped[0] = 5;
    rig.engine.dropped[1] = 9;  // not polled, so never looked at
    rig.Tick();
    rig.Tick();
    rig.engine.dropped[0] = 8;
    rig.engine.dropped[2] = 1;
    rig.Tick();
    rig.core.OnBnClickedRestart();  // reopened listeners count from 0 again
    rig.engine.dropped[0] = 2;
    rig.Tick();

    const std::vector<std::pair<int, quint64>> expected = {{0, 5}, {0, 8}, {2, 1}, {0, 2}};
    QCOMPARE(rig.dropped.count(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      QCOMPARE(rig.dropped.at(i).at(0).toInt(), expected[i].first);
      QCOMPARE(rig.dropped.at(i).at(1).value<quint64>(), expected[i].second);
    }
  }

  void everyDistinctUnitIsCountedBeyond1024() {
    constexpr int kUnits = 3000;
    Rig rig({Up()});
    rig.StartPolling();
    for (int i = 0; i < kUnits; ++i) rig.engine.Send(0, Unit(0x0a000000u + static_cast<std::uint32_t>(i)));
    rig.Tick();

    const std::vector<AcceptedAnnouncement> rows = rig.Accepted();
    QCOMPARE(rows.size(), std::size_t{kUnits});
    QVERIFY(std::all_of(rows.begin(), rows.end(), [](const AcceptedAnnouncement& row) { return row.isNew; }));
    QCOMPARE(rig.LastCount(), kUnits);
    QCOMPARE(rig.counted.last().at(1).toString(), QStringLiteral(" Found Units = 3000"));
    QVERIFY(!rig.core.RegisterFoundUnit(0x0a000000u + 1500));
    QVERIFY(rig.core.RegisterFoundUnit(0x0a000000u + kUnits));
  }

  void foundCountText_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << QStringLiteral(" Found Units = 0");
    QTest::newRow("beyond the old table") << 1025 << QStringLiteral(" Found Units = 1025");
  }
  void foundCountText() {
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(FoundCountText(count), text);
  }

  // The up record's socket is drained as soon as it is readable, without waiting for a tick; a record
  // that is not up is not watched, and Stop ends the watching.
  void readableSocketIsDrainedBetweenTicks() {
    int upPair[2];
    int downPair[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, upPair), 0);
    QCOMPARE(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, downPair), 0);
    auto closeAll = qScopeGuard([&] {
      for (int fd : {upPair[0], upPair[1], downPair[0], downPair[1]}) close(fd);
    });

    FakeAdapter up = Up();
    up.socket = upPair[0];
    FakeAdapter down{0x0202000a, "eth1", 2, downPair[0]};
    Rig rig({up, down});
    rig.StartPolling();
    const int drainsAfterStart = rig.engine.Drains(0);

    QCOMPARE(send(upPair[1], "x", 1, 0), 1);
    QCOMPARE(send(downPair[1], "x", 1, 0), 1);
    QTRY_COMPARE(rig.engine.Drains(0), drainsAfterStart + 1);
    QTest::qWait(50);
    QCOMPARE(rig.engine.Drains(0), drainsAfterStart + 1);  // drained empty: no more readiness
    QCOMPARE(rig.engine.Drains(1), 0);

    rig.core.OnBnClickedStop();
    QCOMPARE(send(upPair[1], "x", 1, 0), 1);
    QTest::qWait(50);
    QCOMPARE(rig.engine.Drains(0), drainsAfterStart + 1);

    rig.core.OnBnClickedRestart();  // watching again; the waiting datagram is seen
    QTRY_COMPARE(rig.engine.Drains(0), drainsAfterStart + 2);
  }

  // Following the host: status, gone, back and added records keep their index, are opened, closed
  // and read as their state says, and nothing is cleared; the skipped addresses are reported when
  // they change; Stop ends the following.
  void followingTheHostKeepsRowsAndRecordsInLine() {
    int watch[2];
    QVERIFY(socketpair(AF_UNIX, SOCK_DGRAM, 0, watch) == 0);
    Rig rig({Up(0x0102000a), Up(0x0202000a)});
    rig.engine.watchSocket = watch[0];
    std::vector<std::pair<ListedAdapter, bool>> changed;
    std::vector<ListedAdapter> added;
    std::vector<std::vector<SkippedAddress>> skipped;
    QObject::connect(&rig.core, &CKeloScanCore::adapterChanged,
                     [&](const ListedAdapter& adapter, bool gone) { changed.emplace_back(adapter, gone); });
    QObject::connect(&rig.core, &CKeloScanCore::adapterAdded,
                     [&](const ListedAdapter& adapter) { added.push_back(adapter); });
    QObject::connect(&rig.core, &CKeloScanCore::adaptersSkipped,
                     [&](const std::vector<SkippedAddress>& addresses) { skipped.push_back(addresses); });
    rig.StartPolling();
    rig.engine.Send(0, Unit(0xC0000201));
    rig.Tick();
    QCOMPARE(rig.LastCount(), 1);

    // Record 1's link goes down: its row says so and it is no longer read.
    rig.engine.adapters[1].operStatus = 2;
    rig.engine.changes = {{AdapterChange::Kind::Status, 1}};
    rig.core.FollowAdapters();
    QCOMPARE(changed.size(), std::size_t{1});
    QCOMPARE(changed[0].first.index, 1);
    QCOMPARE(changed[0].first.operStatus, std::uint8_t{2});
    QVERIFY(!changed[0].second);
    rig.engine.Send(1, Unit(0xC0000202));
    const int receivesWhileDown = rig.engine.Receives(1);
    rig.Tick();
    QCOMPARE(rig.engine.Receives(1), receivesWhileDown);

    // Record 0's address leaves: gone, its listener closed, nothing read through it.
    rig.engine.gone[0] = true;
    rig.engine.changes = {{AdapterChange::Kind::Gone, 0}};
    rig.core.FollowAdapters();
    QCOMPARE(changed.back().first.index, 0);
    QVERIFY(changed.back().second);
    QCOMPARE(rig.engine.Closes(0), 1);
    const int receivesWhileGone = rig.engine.Receives(0);
    rig.Tick();
    QCOMPARE(rig.engine.Receives(0), receivesWhileGone);

    // It comes back: reopened in place and heard again; a new address takes record 2; one more
    // address finds no record. The lists and the counter stay.
    rig.engine.gone[0] = false;
    rig.engine.adapters.push_back(Up(0x0302000a));
    rig.engine.skipped = {{0x1102000a, "eth9"}};
    rig.engine.changes = {{AdapterChange::Kind::Back, 0}, {AdapterChange::Kind::Added, 2}};
    rig.core.FollowAdapters();
    QCOMPARE(rig.engine.Opens(0), 2);
    QVERIFY(!changed.back().second);
    QCOMPARE(added.size(), std::size_t{1});
    QCOMPARE(added[0].index, 2);
    QCOMPARE(added[0].ipAddress, 0x0302000au);
    QCOMPARE(rig.engine.Opens(2), 1);
    QCOMPARE(rig.core.m_nAdapterCount, 3);
    QCOMPARE(skipped.size(), std::size_t{1});
    QCOMPARE(skipped[0].size(), std::size_t{1});
    rig.engine.Send(0, Unit(0xC0000203));
    rig.engine.Send(2, Unit(0xC0000204));
    rig.Tick();
    QCOMPARE(rig.LastCount(), 3);
    QCOMPARE(rig.restarted.size(), 1);

    // The same skipped set is not reported again; nothing is followed after Stop.
    rig.core.FollowAdapters();
    QCOMPARE(skipped.size(), std::size_t{1});
    rig.core.OnBnClickedStop();
    const int follows = rig.engine.followCalls;
    rig.engine.changes = {{AdapterChange::Kind::Gone, 2}};
    rig.core.FollowAdapters();
    QCOMPARE(rig.engine.followCalls, follows);
    ::close(watch[0]);
    ::close(watch[1]);
  }
};

QTEST_GUILESS_MAIN(ScanCoreTest)
#include "scan_core_test.moc"
