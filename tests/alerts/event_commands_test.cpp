// The --on-event runner with real commands: small shell scripts written by each test into a temporary
// folder and started as programs (the runner itself never starts a shell). Every wait is bounded.
#include "event_commands.h"

#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 10'000;  // for what takes milliseconds when all is well

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

CommandEvent Event(std::uint16_t serialNumber) {
  return CommandEvent{QStringLiteral("unitSilent"),
                      QByteArrayLiteral("{\"event\":\"unitSilent\",\"unitAddress\":\"192.0.2.20\"}\n"),
                      0xC0000214, UnitKey{serialNumber, 7}};
}

QList<QByteArray> Lines(const QString& path) {
  QList<QByteArray> lines = ReadAll(path).split('\n');
  lines.removeAll(QByteArray());
  return lines;
}

QSet<QByteArray> LineSet(const QString& path) {
  const QList<QByteArray> lines = Lines(path);
  return QSet<QByteArray>(lines.begin(), lines.end());
}

bool Ended(pid_t pid) {
  return kill(pid, 0) == -1 && errno == ESRCH;
}

}  // namespace

class EventCommandsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> m_dir;  // a fresh one for each test
  QStringList m_reports;

  QString Path(const QString& name) const { return m_dir->filePath(name); }

  // Writes an executable script; returns its path single-quoted, as a command's first word.
  QString Script(const QString& name, const QByteArray& body) {
    QFile file(Path(name));
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write("#!/bin/sh\n" + body);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QLatin1Char('\'') + file.fileName() + QLatin1Char('\'');
  }

  EventCommands::Report Reporter() {
    return [this](const QString& message) { m_reports.append(message); };
  }

 private slots:
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_reports.clear();
  }

  // Its words as given, none of them interpreted; the line on standard input; the four variables and
  // the rest of this process's environment; and every command of several gets the event.
  void commandGetsItsWordsLineAndEnvironment() {
    qputenv("KELO_TEST_INHERITED", "inherited");
    const QString record = Script(QStringLiteral("record.sh"), R"(out=$1; shift
cat > "$out.stdin"
printf '%s\n' "$KELO_EVENT" "$KELO_UNIT_ADDRESS" "$KELO_SERIAL" "$KELO_UNIT_ID" "$KELO_TEST_INHERITED" > "$out.env"
printf '[%s]\n' "$@" > "$out.args"
echo "output nobody reads"; echo "error output nobody reads" >&2
: > "$out.done"
)");
    const QString injected = Path(QStringLiteral("injected"));
    const QString redirected = Path(QStringLiteral("redirected"));
    EventCommands commands({record + QStringLiteral(" '%1' 'two words; touch %2' $HOME >%3 *")
                                         .arg(Path("first"), injected, redirected),
                            record + QStringLiteral(" \"%1\"").arg(Path("second"))},
                           Reporter());
    commands.Run(Event(12345));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Path("first.done")) && QFile::exists(Path("second.done")),
                             kWaitMs);

    for (const char* out : {"first", "second"}) {
      QCOMPARE(ReadAll(Path(out) + ".stdin"), Event(12345).line);
      QCOMPARE(ReadAll(Path(out) + ".env"), QByteArray("unitSilent\n192.0.2.20\n12345\n7\ninherited\n"));
    }
    QCOMPARE(ReadAll(Path("first.args")), QByteArray("[two words; touch " + injected.toUtf8() +
                                                     "]\n[$HOME]\n[>" + redirected.toUtf8() + "]\n[*]\n"));
    QCOMPARE(ReadAll(Path("second.args")), QByteArray("[]\n"));
    QVERIFY(!QFile::exists(injected));
    QVERIFY(!QFile::exists(redirected));
    QCOMPARE(m_reports, QStringList());
  }

  // Two at a time and three waiting: the rest are dropped, counted, and reported once, when the queue
  // has drained; then events run again.
  void capsRunningAndWaitingAndCountsTheDropped() {
    const QString gated = Script(QStringLiteral("gated.sh"), R"(echo "start $KELO_SERIAL" >> "$1/log"
while [ ! -e "$1/open" ]; do sleep 0.02; done
echo "end $KELO_SERIAL" >> "$1/log"
)");
    EventCommandLimits limits;
    limits.maxRunning = 2;
    limits.maxWaiting = 3;
    EventCommands commands({gated + QStringLiteral(" '%1'").arg(m_dir->path())}, Reporter(), limits);
    for (std::uint16_t serial = 1; serial <= 7; ++serial) commands.Run(Event(serial));
    QCOMPARE(commands.Dropped(), std::uint64_t{2});

    const QString log = Path(QStringLiteral("log"));
    QTRY_COMPARE_WITH_TIMEOUT(Lines(log).size(), 2, kWaitMs);
    QTest::qWait(300);
    QCOMPARE(LineSet(log), (QSet<QByteArray>{"start 1", "start 2"}));
    QCOMPARE(m_reports, QStringList());  // the burst is not over

    QFile(Path(QStringLiteral("open"))).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(Lines(log).size(), 10, kWaitMs);
    QSet<QByteArray> expected;
    for (int serial = 1; serial <= 5; ++serial)
      expected << "start " + QByteArray::number(serial) << "end " + QByteArray::number(serial);
    QCOMPARE(LineSet(log), expected);
    QCOMPARE(m_reports,
             QStringList{QStringLiteral("--on-event: 2 command runs dropped: 3 were already waiting")});

    commands.Run(Event(8));
    QTRY_COMPARE_WITH_TIMEOUT(Lines(log).size(), 12, kWaitMs);
    QCOMPARE(commands.Dropped(), std::uint64_t{2});
    QCOMPARE(m_reports.size(), 1);
  }

  // Each kind of failure of each command is reported once; the other commands go on getting every
  // event.
  void failuresAreReportedOncePerCommandAndKind() {
    const QString failing = Script(QStringLiteral("failing.sh"), R"(case $KELO_SERIAL in
1) exit 3 ;;
2) exit 4 ;;
3) kill -TERM $$ ;;
4) exec sleep 30 ;;
esac
)");
    const QString counting = Script(QStringLiteral("counting.sh"), R"(echo "$KELO_SERIAL" >> "$1")");
    const QString missing = Path(QStringLiteral("no-such-program"));
    EventCommandLimits limits;
    limits.runTimeout = 1s;
    EventCommands commands({missing, failing, counting + QStringLiteral(" '%1'").arg(Path("log"))},
                           Reporter(), limits);
    for (std::uint16_t serial = 1; serial <= 4; ++serial) commands.Run(Event(serial));

    QTRY_COMPARE_WITH_TIMEOUT(Lines(Path("log")).size(), 4, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_reports.size(), 4, kWaitMs);
    QTest::qWait(500);  // time for reports that should not come
    m_reports.sort();
    QCOMPARE(m_reports.size(), 4);
    const QString start = QStringLiteral("--on-event ");
    // Serials 1 and 2 fail the same way and run at once: whichever ends first is the one reported.
    const QRegularExpression exited(QRegularExpression::escape(start + QLatin1Char('\'') + failing) +
                                    QStringLiteral("' exited with status [34] on a unitSilent event"));
    QVERIFY2(exited.match(m_reports[0]).capturedStart() == 0, qPrintable(m_reports.join('\n')));
    QVERIFY2(m_reports[1].startsWith(start + QLatin1Char('\'') + failing +
                                     QStringLiteral("' was ended by a signal on a unitSilent event")),
             qPrintable(m_reports.join('\n')));
    QVERIFY2(m_reports[2].startsWith(start + QLatin1Char('\'') + failing +
                                     QStringLiteral("' was killed after running 1 s on a unitSilent event")),
             qPrintable(m_reports.join('\n')));
    QVERIFY2(
        m_reports[3].startsWith(start + QLatin1Char('\'') + missing + QStringLiteral("' could not start")),
        qPrintable(m_reports.join('\n')));
    for (const QString& report : m_reports)
      QVERIFY(report.endsWith(QStringLiteral("the scan goes on (this failure is reported once)")));
  }

  // At the end: SIGTERM to every running command, SIGKILL to those still running after the grace, and
  // no longer than that; waiting ones never start.
  void finishTerminatesThenKillsWithinTheGrace() {
    const QString obeying = Script(QStringLiteral("obeying.sh"), R"(echo $$ > "$1/obeying.$KELO_SERIAL"
exec sleep 30
)");
    const QString stubborn =
        Script(QStringLiteral("stubborn.sh"), R"(trap 'echo TERM >> "$1/stubborn.log"' TERM
echo $$ > "$1/stubborn.$KELO_SERIAL"
while :; do sleep 0.05; done
)");
    EventCommandLimits limits;
    limits.maxRunning = 2;
    limits.stopGrace = 700ms;
    const QString folder = QStringLiteral(" '%1'").arg(m_dir->path());
    EventCommands commands({obeying + folder, stubborn + folder}, Reporter(), limits);
    commands.Run(Event(1));
    commands.Run(Event(2));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Path("obeying.1")) && QFile::exists(Path("stubborn.1")), kWaitMs);
    const pid_t obeyingPid = ReadAll(Path("obeying.1")).trimmed().toInt();
    const pid_t stubbornPid = ReadAll(Path("stubborn.1")).trimmed().toInt();
    QVERIFY(obeyingPid > 0 && stubbornPid > 0);

    QElapsedTimer elapsed;
    elapsed.start();
    commands.Finish();
    const qint64 tookMs = elapsed.elapsed();
    QVERIFY2(tookMs >= 650 && tookMs < 2200, qPrintable(QString::number(tookMs)));
    QVERIFY(Ended(obeyingPid));
    QVERIFY(Ended(stubbornPid));
    QCOMPARE(ReadAll(Path("stubborn.log")), QByteArray("TERM\n"));
    QCOMPARE(m_reports,
             QStringList{QStringLiteral(
                 "--on-event: at the end, stopped 2 still running (1 with SIGKILL); did not start 2 "
                 "waiting")});

    commands.Run(Event(3));
    QTest::qWait(200);
    QVERIFY(!QFile::exists(Path("obeying.2")) && !QFile::exists(Path("obeying.3")));
  }
};

QTEST_GUILESS_MAIN(EventCommandsTest)
#include "event_commands_test.moc"
