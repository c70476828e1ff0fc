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
  return Announcement{"Woohoo KELO-7:FW 2.3:", address, serialNumber, unitId, {}};
}

FakeAdapter Up(std::uint32_t ipAddress = 0x0102000a) {
  return FakeAdapter{ipAddress, "eth0 (e1000e)", 1};
}

// A socket pair that stands for a record's listener: the core watches Watched(), Wake() makes it
// readable.
class ReadinessPair {
 public:
  ReadinessPair() {
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, m_fds) != 0) qFatal("socketpair failed");
  }
  ~ReadinessPair() {
    close(m_fds[0]);
    close(m_fds[1]);
  }
  ReadinessPair(const ReadinessPair&) = delete;
  ReadinessPair& operator=(const ReadinessPair&) = delete;
  int Watched() const { return m_fds[0]; }
  bool Wake() const { return send(m_fds[1], "x", 1, 0) == 1; }

 private:
  int m_fds[2] = {-1, -1};
};

// A scan core over the fake engine, the fake clock and a counting sound, with a spy on every signal.
struct Rig {
  explicit Rig(std::vector<FakeAdapter> adapters, bool withSound = true)
      : engine(std::move(adapters)),
        ownedTimers(std::make_unique<FakeScanTimers>()),
        timers(*ownedTimers),
        core(engine, engine, withSound ? &sound : nullptr, std::move(ownedTimers)) {
    timers.onTimer = [this](int id) { core.OnTimer(id); };
    engine.clock = [this] { return timers.Now(); };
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
  std::vector<UnitEvent> Events() const {
    std::vector<UnitEvent> all;
    for (const QList<QVariant>& args : unitEvents)
      for (const UnitEvent& event : args.at(0).value<QList<UnitEvent>>()) all.push_back(event);
    return all;
  }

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
  QSignalSpy unitEvents{&core, &CKeloScanCore::unitEventsReported};
};

struct Pair {
  int serial;
  int id;
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<Pair>)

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
    QCOMPARE(rig.core.State().FoundCount(), 1);

    rig.timers.Advance(200);  // 1200
    rig.core.OnBnClickedRestart();
    QCOMPARE(rig.restarted.count(), 2);
    QCOMPARE(rig.core.State().FoundCount(), 0);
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
    QCOMPARE(rig.core.State().AdapterCount(), 0);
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
    const QList<ListedAdapter>& listed = rig.core.State().Adapters();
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
    QCOMPARE(rig.core.State().FoundCount(), 1);
  }

  void unitIdZeroIsAccepted() {
    Rig rig({Up()});
    rig.StartPolling();
    rig.engine.Send(0, Unit(0xc0000214, 0));
    rig.Tick();
    const std::vector<AcceptedAnnouncement> rows = rig.Accepted();
    QCOMPARE(rows.size(), 1u);
    QCOMPARE(rows[0].unitId, 0);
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
      QCOMPARE(rows[i].unitAddress, expected[i].address);
      QCOMPARE(rows[i].serialNumber, expected[i].serialNumber);
      QVERIFY(rows[i].text == Unit(0).text);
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
    QCOMPARE(rig.core.State().Units().Count(), kUnits);
    QCOMPARE(rig.core.State().Units().Find(0x0a000000u + 1500), 1500);
    QCOMPARE(rig.core.State().Units().Find(0x0a000000u + kUnits), -1);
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

  // A unit announces `count` times every `intervalMs` on `adapters` adapters at once, then stops: it is
  // reported silent at the first tick more than `thresholdMs` after it was last heard, and not before.
  void silenceThreshold_data() {
    QTest::addColumn<int>("fixedMs");  // 0: learned
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("adapters");
    QTest::addColumn<int>("thresholdMs");
    QTest::newRow("heard once: the 10 s floor") << 0 << 1000 << 1 << 1 << 10'000;
    QTest::newRow("1 s interval: the 10 s floor") << 0 << 1000 << 8 << 1 << 10'000;
    QTest::newRow("5 s interval learned: 15 s") << 0 << 5000 << 6 << 1 << 15'000;
    QTest::newRow("heard on two adapters at once: still 15 s") << 0 << 5000 << 6 << 2 << 15'000;
    QTest::newRow("fixed 2 s below the floor") << 2000 << 1000 << 5 << 1 << 2000;
    QTest::newRow("fixed 30 s over the learned 15 s") << 30'000 << 5000 << 6 << 1 << 30'000;
  }
  void silenceThreshold() {
    QFETCH(int, fixedMs);
    QFETCH(int, intervalMs);
    QFETCH(int, count);
    QFETCH(int, adapters);
    QFETCH(int, thresholdMs);
    Rig rig({Up(), Up()});
    if (fixedMs > 0) rig.core.SetSilenceThreshold(std::chrono::milliseconds(fixedMs));
    rig.StartPolling();
    for (int i = 0; i < count; ++i) {
      if (i > 0) rig.timers.Advance(intervalMs - kTimerPeriodMs);
      for (int k = 0; k < adapters; ++k) rig.engine.Send(k, Unit(0xc0000214));
      rig.Tick();  // read now
    }
    const long lastHeard = rig.timers.NowMs();
    while (rig.Events().empty() && rig.timers.NowMs() < lastHeard + 100'000) rig.Tick();

    const std::vector<UnitEvent> events = rig.Events();
    QCOMPARE(events.size(), 1u);
    QCOMPARE(events[0].kind, UnitEvent::Kind::Silent);
    const long silentAfter = rig.timers.NowMs() - lastHeard;
    QVERIFY2(silentAfter > thresholdMs && silentAfter <= thresholdMs + kTimerPeriodMs,
             qPrintable(QString::number(silentAfter)));
    QVERIFY(rig.core.State().Units().Unit(0).silent);
    QCOMPARE(rig.core.State().Units().SilentCount(), 1);
  }

  void heardAgainEndsSilenceAndAdaptersAreKept() {
    Rig rig({Up(), Up(), Up()});
    rig.core.SetSilenceThreshold(std::chrono::seconds(2));
    rig.StartPolling();
    rig.engine.Send(0, Unit(0xc0000214));
    rig.engine.Send(0, Unit(0xc0000215));
    rig.Tick();  // heard at 1000
    rig.timers.Advance(2500);
    rig.engine.Send(2, Unit(0xc0000214));
    rig.Tick();  // heard at 4000, after 3 s
    rig.Tick();

    const std::vector<UnitEvent> events = rig.Events();
    QCOMPARE(events.size(), 3u);
    QCOMPARE(events[0].kind, UnitEvent::Kind::Silent);
    QCOMPARE(events[1].kind, UnitEvent::Kind::Silent);
    QCOMPARE(events[2].kind, UnitEvent::Kind::HeardAgain);
    QCOMPARE(events[2].unit, 0);
    QCOMPARE(events[2].silentForMs, 3000);
    QCOMPARE(rig.unitEvents.count(), 2);  // one batch per tick

    const UnitRegistry& units = rig.core.State().Units();
    QVERIFY(!units.Unit(0).silent);
    QVERIFY(units.Unit(1).silent);
    QCOMPARE(units.SilentCount(), 1);
    QCOMPARE(units.Unit(0).announcements, 2u);
    QCOMPARE(units.Unit(0).adapters, 0b101);
    QCOMPARE(units.Unit(0).first.adapterIndex, 0);
    QCOMPARE(units.Unit(0).firstHeardWallMs, FakeScanTimers::kWallStartMs + 1000);
    QCOMPARE(units.Unit(0).lastHeardWallMs, FakeScanTimers::kWallStartMs + 4000);
  }

  void addressConflict_data() {
    QTest::addColumn<std::vector<Pair>>("heard");
    QTest::addColumn<std::vector<int>>("reportedPairCounts");
    QTest::newRow("one pair, repeated") << std::vector<Pair>{{12, 3}, {12, 3}, {12, 3}} << std::vector<int>{};
    QTest::newRow("two pairs") << std::vector<Pair>{{12, 3}, {44, 5}} << std::vector<int>{2};
    QTest::newRow("same serial, other id") << std::vector<Pair>{{12, 3}, {12, 4}} << std::vector<int>{2};
    QTest::newRow("three pairs with repeats")
        << std::vector<Pair>{{12, 3}, {44, 5}, {12, 3}, {44, 5}, {7, 7}, {12, 3}} << std::vector<int>{2, 3};
  }
  void addressConflict() {
    QFETCH(std::vector<Pair>, heard);
    QFETCH(std::vector<int>, reportedPairCounts);
    Rig rig({Up()});
    rig.StartPolling();
    for (const Pair& pair : heard) {
      rig.engine.Send(0, Unit(0xc0000214, pair.id, pair.serial));
      rig.Tick();
    }
    std::vector<int> reported;
    for (const UnitEvent& event : rig.Events()) {
      QCOMPARE(event.kind, UnitEvent::Kind::AddressConflict);
      reported.push_back(event.pairCount);
    }
    QCOMPARE(reported, reportedPairCounts);
    const bool conflict = !reportedPairCounts.empty();
    QCOMPARE(rig.core.State().Units().Unit(0).conflict, conflict);
    QCOMPARE(rig.core.State().Units().ConflictCount(), conflict ? 1 : 0);
    QCOMPARE(rig.core.State().FoundCount(), 1);  // still one found unit
    const std::vector<UnitPair> pairs = rig.core.State().Units().Pairs(0);
    QCOMPARE(pairs.size(), conflict ? std::size_t(reportedPairCounts.back()) : 1u);
    QCOMPARE(int(pairs[0].serialNumber), heard[0].serial);
  }

  // Each pair on an address in conflict keeps the text and adapter of its first announcement there and
  // its own count and times; a unit heard with one pair has its hearings as its pair's.
  void conflictPairsKeepTheirOwnHearings() {
    Rig rig({Up(0x0102000a), Up(0x0202000a)});
    rig.StartPolling();
    const auto hear = [&rig](int record, const char* text, int serial, int id) {
      rig.engine.Send(record, Announcement{text, 0xc0000214, serial, id, {}});
      rig.engine.Send(record, Announcement{"Woohoo Other:", 0xc0000215, 9, 9, {}});
      rig.Tick();
    };
    hear(0, "Woohoo A:", 12, 3);  // at 1000
    hear(0, "Woohoo A, renamed:", 12, 3);
    hear(1, "Woohoo B:", 44, 5);  // at 2000
    hear(0, "Woohoo A:", 12, 3);
    hear(1, "Woohoo B, renamed:", 44, 5);  // at 3000
    const UnitRegistry& units = rig.core.State().Units();
    constexpr std::int64_t wall = FakeScanTimers::kWallStartMs;

    QCOMPARE(units.PairCount(0), 2);
    const std::vector<HeardPair> pairs = units.HeardPairs(0);
    QCOMPARE(pairs.size(), std::size_t{2});
    QCOMPARE(units.Text(pairs[0].pair.textId), std::string_view("Woohoo A:"));
    QCOMPARE(int(pairs[0].pair.serialNumber), 12);
    QCOMPARE(int(pairs[0].pair.adapterIndex), 0);
    QCOMPARE(pairs[0].announcements, 3u);
    QCOMPARE(pairs[0].firstHeardWallMs, wall + 1000);
    QCOMPARE(pairs[0].lastHeardWallMs, wall + 2500);
    QCOMPARE(units.Text(pairs[1].pair.textId), std::string_view("Woohoo B:"));
    QCOMPARE(int(pairs[1].pair.serialNumber), 44);
    QCOMPARE(int(pairs[1].pair.unitId), 5);
    QCOMPARE(int(pairs[1].pair.adapterIndex), 1);
    QCOMPARE(pairs[1].announcements, 2u);
    QCOMPARE(pairs[1].firstHeardWallMs, wall + 2000);
    QCOMPARE(pairs[1].lastHeardWallMs, wall + 3000);
    QCOMPARE(units.ConflictPairs(0).size(), std::size_t{2});
    QCOMPARE(units.Unit(0).announcements, 5u);

    QCOMPARE(units.PairCount(1), 1);
    QVERIFY(units.ConflictPairs(1).empty());
    const std::vector<HeardPair> one = units.HeardPairs(1);
    QCOMPARE(one.size(), std::size_t{1});
    QCOMPARE(one[0].announcements, 5u);
    QCOMPARE(one[0].firstHeardWallMs, wall + 1000);
    QCOMPARE(one[0].lastHeardWallMs, wall + 3000);
    QCOMPARE(int(one[0].pair.adapterIndex), 0);

    rig.core.OnBnClickedRestart();
    rig.engine.Send(0, Announcement{"Woohoo C:", 0xc0000214, 1, 1, {}});
    rig.Tick();
    QVERIFY(units.ConflictPairs(0).empty());
    QCOMPARE(units.HeardPairs(0).size(), std::size_t{1});
  }

  void restartStartsUnitLifeAfresh() {
    Rig rig({Up()});
    rig.core.SetSilenceThreshold(std::chrono::seconds(1));
    rig.StartPolling();
    rig.engine.Send(0, Unit(0xc0000214, 3, 12));
    rig.engine.Send(0, Unit(0xc0000214, 5, 44));
    rig.engine.Send(0, Unit(0xc0000215));
    rig.Tick();
    rig.timers.Advance(2000);
    QCOMPARE(rig.core.State().Units().ConflictCount(), 1);
    QCOMPARE(rig.core.State().Units().SilentCount(), 2);

    rig.core.OnBnClickedRestart();
    QCOMPARE(rig.core.State().Units().Count(), 0);
    QCOMPARE(rig.core.State().Units().ConflictCount(), 0);
    QCOMPARE(rig.core.State().Units().SilentCount(), 0);
    rig.engine.Send(0, Unit(0xc0000214, 5, 44));
    rig.Tick();
    QCOMPARE(rig.core.State().Units().Count(), 1);
    QCOMPARE(rig.core.State().Units().Unit(0).announcements, 1u);
    QVERIFY(!rig.core.State().Units().Unit(0).conflict);
    QVERIFY(rig.Accepted().back().isNew);
  }

  // The up record's socket is drained as soon as it is readable, without waiting for a tick; a record
  // that is not up is not watched, and Stop ends the watching.
  void readableSocketIsDrainedBetweenTicks() {
    const ReadinessPair upSocket;
    const ReadinessPair downSocket;
    FakeAdapter up = Up();
    up.socket = upSocket.Watched();
    FakeAdapter down{0x0202000a, "eth1", 2, downSocket.Watched()};
    Rig rig({up, down});
    rig.StartPolling();
    const int drainsAfterStart = rig.engine.Drains(0);

    QVERIFY(upSocket.Wake());
    QVERIFY(downSocket.Wake());
    QTRY_COMPARE(rig.engine.Drains(0), drainsAfterStart + 1);
    QTest::qWait(50);
    QCOMPARE(rig.engine.Drains(0), drainsAfterStart + 1);  // drained empty: no more readiness
    QCOMPARE(rig.engine.Drains(1), 0);

    rig.core.OnBnClickedStop();
    QVERIFY(upSocket.Wake());
    QTest::qWait(50);
    QCOMPARE(rig.engine.Drains(0), drainsAfterStart + 1);

    rig.core.OnBnClickedRestart();  // watching again; the waiting datagram is seen
    QTRY_COMPARE(rig.engine.Drains(0), drainsAfterStart + 2);
  }

  // A drain that finds a full batch waiting leaves the socket's readiness unwatched for a moment; what
  // gathers meanwhile is read when that ends, without a tick, and the socket is then watched again.
  void busySocketIsReadAgainAfterABriefRest() {
    const ReadinessPair socket;
    FakeAdapter up = Up();
    up.socket = socket.Watched();
    Rig rig({up});
    rig.StartPolling();
    const int drains = rig.engine.Drains(0);

    for (int i = 0; i < 40; ++i) rig.engine.Send(0, Unit(0xc0000214));
    QVERIFY(socket.Wake());
    QTRY_COMPARE(rig.engine.Drains(0), drains + 1);
    QVERIFY(socket.Wake());
    QTRY_COMPARE(rig.engine.Drains(0), drains + 2);
    QTest::qWait(50);
    QCOMPARE(rig.engine.Drains(0), drains + 2);  // nothing was left: no more reads until readiness
    QVERIFY(socket.Wake());
    QTRY_COMPARE(rig.engine.Drains(0), drains + 3);
  }

  // One socket's readiness reads every listener, and what they hold is accepted in the order it
  // arrived, whichever socket woke the core: the unit heard first on record 1 is found first.
  void readinessOfOneSocketReadsEveryListenerInArrivalOrder() {
    const ReadinessPair first;
    const ReadinessPair second;
    FakeAdapter up0 = Up(0x0102000a);
    up0.socket = first.Watched();
    FakeAdapter up1 = Up(0x0202000a);
    up1.socket = second.Watched();
    Rig rig({up0, up1});
    rig.StartPolling();
    const int drains1 = rig.engine.Drains(1);

    rig.engine.Send(1, Unit(0xc0000301, 1, 1), 1);
    rig.engine.Send(0, Unit(0xc0000302, 2, 2), 2);
    rig.engine.Send(1, Unit(0xc0000303, 3, 3), 3);
    QVERIFY(first.Wake());
    QTRY_COMPARE(rig.core.State().Units().Count(), 3);
    QCOMPARE(rig.engine.Drains(1), drains1 + 1);
    for (int unit = 0; unit < 3; ++unit)
      QCOMPARE(rig.core.State().Units().Unit(unit).address, 0xc0000301u + static_cast<std::uint32_t>(unit));
    rig.Tick();
    const std::vector<AcceptedAnnouncement> rows = rig.Accepted();
    QCOMPARE(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      QCOMPARE(rows[i].serialNumber, static_cast<int>(i) + 1);
      QCOMPARE(rows[i].adapterIndex, i == 1 ? 0 : 1);
    }
  }

  // What arrived after another record's read reached waits in its queue: the tick hands on only what
  // came before, and a read soon after, without readiness or a tick, takes the rest once the other
  // record has read past it.
  void whatArrivedAfterAnotherRecordsReadWaitsForTheNextRead() {
    Rig rig({Up(0x0102000a), Up(0x0202000a)});
    rig.StartPolling();
    rig.engine.readUntil[0] = 5;
    rig.engine.Send(0, Unit(0xc0000301, 1, 1), 1);
    rig.engine.Send(1, Unit(0xc0000302, 2, 2), 3);
    rig.engine.Send(1, Unit(0xc0000303, 3, 3), 7);
    rig.Tick();
    std::vector<AcceptedAnnouncement> rows = rig.Accepted();
    QCOMPARE(rows.size(), 2u);
    QCOMPARE(rows[0].serialNumber, 1);
    QCOMPARE(rows[1].serialNumber, 2);

    rig.engine.readUntil[0] = 10;
    QTRY_COMPARE_WITH_TIMEOUT(rig.core.State().Units().Count(), 3, 200);
    rig.Tick();
    rows = rig.Accepted();
    QCOMPARE(rows.size(), 3u);
    QCOMPARE(rows[2].serialNumber, 3);
  }

  // Sockets whose buffers have room rest after any read, however little it read: what trickles in
  // meanwhile is read by the rest's end in one drain, not each datagram on a wakeup of its own. Once a
  // read finds nothing, they are watched again.
  void socketsWithRoomRestAfterAnyReadAndReadWhatGatheredInOneGo() {
    const ReadinessPair socket;
    FakeAdapter up = Up();
    up.socket = socket.Watched();
    up.receiveBufferBytes = 64 << 20;
    Rig rig({up});
    rig.StartPolling();
    const int drains = rig.engine.Drains(0);

    rig.engine.Send(0, Unit(0xc0000214));
    QVERIFY(socket.Wake());
    QTRY_COMPARE(rig.engine.Drains(0), drains + 1);
    for (std::uint32_t unit = 0xc0000215; unit < 0xc0000218; ++unit) {
      rig.engine.Send(0, Unit(unit));
      QVERIFY(socket.Wake());
    }
    QTRY_COMPARE(rig.core.State().Units().Count(), 4);
    QTest::qWait(50);
    QCOMPARE(rig.engine.Drains(0), drains + 3);  // the three in one read, then one that found nothing
    rig.engine.Send(0, Unit(0xc0000218));
    QVERIFY(socket.Wake());
    QTRY_COMPARE(rig.core.State().Units().Count(), 5);
  }

  // Two sockets readable at once are read together and rest together: each is read once more when the
  // rest ends, and then watched again.
  void socketsReadableTogetherAreReadOnceAndRestTogether() {
    const ReadinessPair first;
    const ReadinessPair second;
    FakeAdapter up0 = Up(0x0102000a);
    up0.socket = first.Watched();
    up0.receiveBufferBytes = 64 << 20;
    FakeAdapter up1 = Up(0x0202000a);
    up1.socket = second.Watched();
    up1.receiveBufferBytes = 64 << 20;
    Rig rig({up0, up1});
    rig.StartPolling();
    const int drains = rig.engine.Drains(0);

    rig.engine.Send(0, Unit(0xc0000301));
    rig.engine.Send(1, Unit(0xc0000302));
    QVERIFY(first.Wake());
    QVERIFY(second.Wake());
    QTRY_COMPARE(rig.core.State().Units().Count(), 2);
    QTest::qWait(50);
    for (int index : {0, 1}) QCOMPARE(rig.engine.Drains(index), drains + 2);  // then the rest's end
  }

  // What a drain between ticks reads is accepted there (the registry knows the unit, the sound plays)
  // and reported by the next tick, in arrival order with what that tick reads itself. Stop and Restart
  // report at once what was accepted before them.
  void announcementsDrainedBetweenTicksAreAcceptedThenAndReportedOnTheTick() {
    const ReadinessPair socket;
    FakeAdapter up = Up();
    up.socket = socket.Watched();
    Rig rig({up});
    rig.core.m_bPlaySound = true;
    rig.StartPolling();

    rig.engine.Send(0, Unit(0xc0000214, 1, 1));
    QVERIFY(socket.Wake());
    QTRY_COMPARE(rig.core.State().Units().Count(), 1);
    QCOMPARE(rig.sound.plays, 1);
    QCOMPARE(rig.accepted.count(), 0);
    QCOMPARE(rig.counted.count(), 1);  // the restart's " Found Units = 0" only

    rig.engine.Send(0, Unit(0xc0000215, 2, 2));  // waits for the tick's own read
    rig.Tick();
    QCOMPARE(rig.accepted.count(), 1);
    QCOMPARE(rig.Accepted().size(), std::size_t{2});
    QCOMPARE(rig.Accepted()[0].unitAddress, 0xc0000214u);
    QVERIFY(rig.Accepted()[0].isNew);
    QCOMPARE(rig.Accepted()[1].unitAddress, 0xc0000215u);
    QCOMPARE(rig.Accepted()[1].foundCount, 2);
    QCOMPARE(rig.LastCount(), 2);
    rig.Tick();
    QCOMPARE(rig.accepted.count(), 1);  // reported once

    rig.engine.Send(0, Unit(0xc0000216, 3, 3));
    QVERIFY(socket.Wake());
    QTRY_COMPARE(rig.core.State().Units().Count(), 3);
    rig.core.OnBnClickedStop();
    QCOMPARE(rig.accepted.count(), 2);
    QCOMPARE(rig.Accepted().back().unitAddress, 0xc0000216u);
    QCOMPARE(rig.LastCount(), 3);

    rig.core.OnBnClickedRestart();
    rig.engine.Send(0, Unit(0xc0000217, 4, 4));
    QVERIFY(socket.Wake());
    QTRY_COMPARE(rig.core.State().Units().Count(), 1);
    rig.core.OnBnClickedRestart();
    QCOMPARE(rig.accepted.count(), 3);
    QCOMPARE(rig.Accepted().back().unitAddress, 0xc0000217u);
    rig.Tick();
    QCOMPARE(rig.accepted.count(), 3);
    QCOMPARE(rig.LastCount(), 0);
  }

  // A restart right after a drain accepted announcements reports them before the lists start afresh,
  // so that the sound, the accept limit and the reported rows agree. The limit counts across restarts;
  // once it is reached the scan is over, and a restart leaves the found units as they are.
  void restartReportsWhatTheDrainsAcceptedBeforeIt_data() {
    QTest::addColumn<int>("limit");          // 0: none
    QTest::addColumn<int>("beforeRestart");  // accepted by a drain, not reported by a tick yet
    QTest::addColumn<int>("afterRestart");   // read by the ticks after the restart
    QTest::addColumn<bool>("restartRuns");   // false: the limit was reached, the scan is over
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("unitsAtEnd");
    QTest::addColumn<bool>("limitReached");
    QTest::newRow("no limit") << 0 << 2 << 3 << true << 5 << 3 << false;
    QTest::newRow("limit reached after the restart") << 3 << 1 << 3 << true << 3 << 2 << true;
    QTest::newRow("limit reached by the drain before it") << 2 << 2 << 1 << false << 2 << 2 << true;
  }
  void restartReportsWhatTheDrainsAcceptedBeforeIt() {
    QFETCH(int, limit);
    QFETCH(int, beforeRestart);
    QFETCH(int, afterRestart);
    QFETCH(bool, restartRuns);
    QFETCH(int, rows);
    QFETCH(int, unitsAtEnd);
    QFETCH(bool, limitReached);
    const ReadinessPair socket;
    FakeAdapter up = Up();
    up.socket = socket.Watched();
    Rig rig({up});
    rig.core.m_bPlaySound = true;
    if (limit > 0) rig.core.SetAcceptLimit(limit);
    QSignalSpy limitSpy(&rig.core, &CKeloScanCore::acceptLimitReached);
    std::vector<qsizetype> restartsWhenReported;  // per row
    QObject::connect(&rig.core, &CKeloScanCore::announcementsAccepted, &rig.core,
                     [&](const QList<AcceptedAnnouncement>& batch) {
                       for (qsizetype i = 0; i < batch.size(); ++i)
                         restartsWhenReported.push_back(rig.restarted.count());
                     });
    rig.StartPolling();

    for (int i = 0; i < beforeRestart; ++i) rig.engine.Send(0, Unit(0xc0000201 + i));
    QVERIFY(socket.Wake());
    QTRY_COMPARE(rig.sound.plays, beforeRestart);
    QCOMPARE(rig.accepted.count(), 0);
    rig.core.OnBnClickedRestart();
    QCOMPARE(restartsWhenReported, std::vector<qsizetype>(beforeRestart, 1));
    QCOMPARE(rig.restarted.count(), restartRuns ? 2 : 1);

    for (int i = 0; i < afterRestart; ++i) rig.engine.Send(0, Unit(0xc0000301 + i));
    rig.Tick();
    rig.Tick();
    QCOMPARE(rig.Accepted().size(), std::size_t(rows));
    QCOMPARE(rig.sound.plays, rows);
    QCOMPARE(rig.core.State().Units().Count(), unitsAtEnd);
    QCOMPARE(limitSpy.count(), limitReached ? 1 : 0);
    QCOMPARE(rig.core.IsPolling(), !limitReached);
  }

  // A tick that accepted more than a slice hands it on one slice per event-loop turn, in arrival order,
  // and the listeners are read between slices by their own readiness: what they accept then goes with
  // the next report. The tick's unit-life changes and count follow its last slice. Stop hands on what
  // is left at once.
  void aLongTickIsHandedOnInSlices_data() {
    QTest::addColumn<bool>("stopAfterTheFirstSlice");
    QTest::newRow("through the event loop") << false;
    QTest::newRow("stopped after the first slice") << true;
  }
  void aLongTickIsHandedOnInSlices() {
    QFETCH(bool, stopAfterTheFirstSlice);
    const ReadinessPair socket;
    FakeAdapter up = Up();
    up.socket = socket.Watched();
    Rig rig({up});
    rig.core.SetSilenceThreshold(std::chrono::milliseconds(100));
    rig.StartPolling();
    rig.engine.Send(0, Unit(0xC6330001));
    rig.Tick();
    rig.timers.Advance(200);  // the unit falls silent at the next tick
    constexpr int kTick = 10'000;
    for (int i = 0; i < kTick; ++i) rig.engine.Send(0, Unit(0xC0000000 + static_cast<std::uint32_t>(i)));
    rig.accepted.clear();
    rig.unitEvents.clear();
    rig.counted.clear();
    rig.Tick();
    QCOMPARE(rig.accepted.count(), 1);
    QCOMPARE(rig.Accepted().size(), std::size_t{4096});
    QCOMPARE(rig.unitEvents.count(), 0);
    QCOMPARE(rig.counted.count(), 0);

    const int drains = rig.engine.Drains(0);
    rig.engine.Send(0, Unit(0xC6330002));
    QVERIFY(socket.Wake());
    if (stopAfterTheFirstSlice) {
      rig.core.OnBnClickedStop();
      QCOMPARE(rig.accepted.count(), 3);
    } else {
      QTRY_COMPARE(rig.accepted.count(), 3);
      QCOMPARE(rig.engine.Drains(0), drains + 1);  // read between slices
    }
    const std::vector<AcceptedAnnouncement> accepted = rig.Accepted();
    QCOMPARE(accepted.size(), std::size_t{kTick});
    for (int i = 0; i < kTick; ++i)
      QCOMPARE(accepted[i].unitAddress, 0xC0000000 + static_cast<std::uint32_t>(i));
    QCOMPARE(rig.unitEvents.count(), 1);  // the first unit fell silent
    QCOMPARE(rig.LastCount(), kTick + 1);

    if (!stopAfterTheFirstSlice) {
      rig.accepted.clear();
      rig.Tick();
      QCOMPARE(rig.Accepted().size(), std::size_t{1});
      QCOMPARE(rig.Accepted()[0].unitAddress, 0xC6330002u);
    }
  }

  // A front end that stops the scan while it takes a report: every receiver sees the whole report,
  // and nothing is reported twice.
  void stopWhileTakingAReportKeepsItWhole() {
    Rig rig({Up()});
    rig.StartPolling();
    QObject::connect(&rig.core, &CKeloScanCore::announcementsAccepted, &rig.core,
                     [&] { rig.core.OnBnClickedStop(); });
    qsizetype seenAfterStop = -1;
    QObject::connect(&rig.core, &CKeloScanCore::announcementsAccepted, &rig.core,
                     [&](const QList<AcceptedAnnouncement>& batch) { seenAfterStop = batch.size(); });
    rig.engine.Send(0, Unit(0xc0000214));
    rig.Tick();
    QCOMPARE(seenAfterStop, 1);
    QVERIFY(!rig.core.IsPolling());
    rig.core.OnBnClickedStop();
    QCOMPARE(rig.Accepted().size(), std::size_t{1});
  }

  // Following the host: status, gone, back and added records keep their index, are opened, closed
  // and read as their state says, and nothing is cleared; the skipped addresses are reported when
  // they change; Stop ends the following.
  // The adapter choice takes effect at once: a skipped interface's records (all its addresses) stay listed,
  // marked skipped, and are no longer read; records chosen again are reopened and read again. Nothing is
  // cleared and nothing restarts.
  void adapterChoiceTakesEffectAtOnce_data() {
    QTest::addColumn<QStringList>("choices");       // interface names skipped, one choice after another
    QTest::addColumn<QList<bool>>("skippedAfter");  // by record
    QTest::addColumn<QList<int>>("changed");        // adapterChanged, in order
    QTest::addColumn<QList<int>>("opens");          // by record, the restart's included
    QTest::newRow("skip the interface with two addresses")
        << QStringList{"eth1"} << QList<bool>{false, true, true} << QList<int>{1, 2} << QList<int>{1, 1, 1};
    QTest::newRow("skip, then scan every adapter")
        << QStringList{"eth1", ""} << QList<bool>{false, false, false} << QList<int>{1, 2, 1, 2}
        << QList<int>{1, 2, 2};
    QTest::newRow("skip one more") << QStringList{"eth1", "eth1 eth0"} << QList<bool>{true, true, true}
                                   << QList<int>{1, 2, 0} << QList<int>{1, 1, 1};
    QTest::newRow("an interface without a record")
        << QStringList{"eth9"} << QList<bool>{false, false, false} << QList<int>{} << QList<int>{1, 1, 1};
  }
  void adapterChoiceTakesEffectAtOnce() {
    QFETCH(QStringList, choices);
    QFETCH(QList<bool>, skippedAfter);
    QFETCH(QList<int>, changed);
    QFETCH(QList<int>, opens);
    Rig rig({{0x0102000a, "eth0 (veth)", 1}, {0x0202000a, "eth1 (veth)", 1}, {0x0302000a, "eth1 (veth)", 1}});
    QList<int> changes;
    QObject::connect(&rig.core, &CKeloScanCore::adapterChanged, [&](int index) { changes << index; });
    rig.StartPolling();
    for (int record = 0; record < 3; ++record) rig.engine.Send(record, Unit(0xc0000201 + record));
    rig.Tick();
    QCOMPARE(rig.LastCount(), 3);

    for (const QString& choice : choices) {
      AdapterFilter filter;
      for (const QString& name : choice.split(u' ', Qt::SkipEmptyParts))
        filter.skip.push_back(*ParseAdapterPattern(name.toStdString()));
      rig.core.SetAdapterFilter(filter);
    }
    QCOMPARE(changes, changed);
    QCOMPARE(rig.restarted.size(), 1);
    QCOMPARE(rig.core.State().AdapterCount(), 3);
    QCOMPARE(rig.core.State().FoundCount(), 3);
    QCOMPARE(rig.engine.enumerateCalls, 1);

    // Each record hears a new unit; only those not skipped read it, at once.
    int receives[3];
    for (int record = 0; record < 3; ++record) {
      QCOMPARE(rig.core.State().Adapter(record)->skipped, skippedAfter[record]);
      QCOMPARE(rig.engine.Opens(record), opens[record]);
      QCOMPARE(rig.engine.Closes(record), skippedAfter[record] ? 1 : opens[record] - 1);
      receives[record] = rig.engine.Receives(record);
      rig.engine.Send(record, Unit(0xc0000211 + record));
    }
    rig.Tick();
    QCOMPARE(rig.LastCount(), 3 + static_cast<int>(skippedAfter.count(false)));
    for (int record = 0; record < 3; ++record)
      QCOMPARE(rig.engine.Receives(record) == receives[record], skippedAfter[record]);
  }

  // The next restart gives a skipped interface no record: its record numbers go to other addresses, which
  // are read as any other.
  void restartFreesSkippedRecords() {
    Rig rig({{0x0102000a, "eth0 (veth)", 1}, {0x0202000a, "eth1 (veth)", 1}});
    rig.StartPolling();
    AdapterFilter filter;
    filter.skip.push_back(*ParseAdapterPattern("eth1"));
    rig.core.SetAdapterFilter(filter);
    QVERIFY(rig.core.State().Adapter(1)->skipped);
    QCOMPARE(rig.engine.filter.skip.size(), std::size_t{1});

    // The table, made afresh with the choice, leaves eth1 out and gives record 1 to eth2.
    rig.engine.adapters = {{0x0102000a, "eth0 (veth)", 1}, {0x0402000a, "eth2 (veth)", 1}};
    rig.core.OnBnClickedRestart();
    QCOMPARE(rig.core.State().AdapterCount(), 2);
    QVERIFY(!rig.core.State().Adapter(1)->skipped);
    QCOMPARE(rig.core.State().Adapter(1)->interfaceName, std::string("eth2"));
    QCOMPARE(rig.engine.Opens(1), 2);
    rig.engine.Send(1, Unit(0xc0000201));
    rig.Tick();
    QCOMPARE(rig.LastCount(), 1);
  }

  void followingTheHostKeepsRowsAndRecordsInLine() {
    int watch[2];
    QVERIFY(socketpair(AF_UNIX, SOCK_DGRAM, 0, watch) == 0);
    Rig rig({Up(0x0102000a), Up(0x0202000a)});
    rig.engine.watchSocket = watch[0];
    std::vector<std::pair<ListedAdapter, bool>> changed;
    std::vector<ListedAdapter> added;
    std::vector<std::vector<SkippedAddress>> skipped;
    const ScanState& state = rig.core.State();
    QObject::connect(&rig.core, &CKeloScanCore::adapterChanged, [&](int index) {
      changed.emplace_back(*state.Adapter(index), state.Adapter(index)->gone);
    });
    QObject::connect(&rig.core, &CKeloScanCore::adapterAdded,
                     [&](int index) { added.push_back(*state.Adapter(index)); });
    QObject::connect(&rig.core, &CKeloScanCore::adaptersSkipped, [&] { skipped.push_back(state.Skipped()); });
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
    QCOMPARE(rig.core.State().AdapterCount(), 3);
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
