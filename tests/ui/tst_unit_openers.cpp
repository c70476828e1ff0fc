/*
 * Checks what happens between choosing to open a unit and a program being started. Two data-driven
 * tests call plain functions: one splits a command template into words and fills in the unit's
 * address, serial and id, the other decides whether an address may be opened and, if not, gives
 * the reason shown to the user. The last test asks a real DesktopUnitOpener for a program that
 * does not exist and checks the error it hands back.
 */
#include <QTest>
#include <optional>

#include "desktop_unit_opener.h"
#include "openable_address.h"
#include "opener_command.h"

using OptionalWords = std::optional<QStringList>;
// Test data columns are stored by Qt meta-type, so the optional list has to be known there before
// addColumn() and QFETCH can use it.
Q_DECLARE_METATYPE(OptionalWords)

class UnitOpenersTest : public QObject {
  Q_OBJECT

 private slots:
  void expansionKeepsValuesInTheirWords_data();
  void expansionKeepsValuesInTheirWords();
  void onlyPlainUnicastHostsOpen_data();
  void onlyPlainUnicastHostsOpen();
  void missingProgramIsNamed();
};

// In each row the template is followed by the address, the serial and the id, then the expected
// words. An empty optional means the template is refused, which differs from a list holding an
// empty word.
void UnitOpenersTest::expansionKeepsValuesInTheirWords_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("serial");
  QTest::addColumn<QString>("id");
  QTest::addColumn<OptionalWords>("words");
  const QString unit = QStringLiteral("192.0.2.20");
  QTest::newRow("default SSH") << "x-terminal-emulator -e ssh {address}" << unit << "100"
                               << "1"
                               << OptionalWords(
                                      QStringList{"x-terminal-emulator", "-e", "ssh", "192.0.2.20"});
  // Three placeholders stand in one blank-free word and are filled in place, so curl still gets a
  // single argument.
  QTest::newRow("placeholders inside a word")
      << "curl http://{address}/unit?s={serial}&i={id}" << unit << "100"
      << "1" << OptionalWords(QStringList{"curl", "http://192.0.2.20/unit?s=100&i=1"});
  // Single quotes, double quotes and a backslash before a blank each keep a blank inside a word.
  // The quoting characters themselves are gone from the result, which has five words.
  QTest::newRow("quoted words of the template keep their blanks")
      << R"(logger -t 'kelo scan' "unit {serial}" unit\ {id})" << unit << "100"
      << "1" << OptionalWords(QStringList{"logger", "-t", "kelo scan", "unit 100", "unit 1"});
  // Whatever a value holds stays inside the one word its placeholder stood in, as plain characters.
  QTest::newRow("hostile values stay one word each")
      << "run {serial} {id} {address}"
      << R"(`id` "x" 'y')"
      << "1 2; rm -rf ~"
      << "$(reboot) | tee /etc/passwd"
      << OptionalWords(QStringList{"run", "1 2; rm -rf ~", "$(reboot) | tee /etc/passwd", R"(`id` "x" 'y')"});
  // The template's quotes are settled apart from the value: the lone single quote in the serial
  // neither ends the quoted word nor counts as one left open.
  QTest::newRow("hostile value inside a quoted word")
      << "echo 'unit {serial} here'" << unit << "a' b \"c"
      << "1" << OptionalWords(QStringList{"echo", "unit a' b \"c here"});
  // Filled-in text is not searched for placeholders. Replacing one name after another over the
  // whole string could turn the serial's "{address}" into 192.0.2.20.
  QTest::newRow("a value is not expanded again")
      << "echo {serial} {id}" << unit << "{address}"
      << "{serial}" << OptionalWords(QStringList{"echo", "{address}", "{serial}"});
  // Dropping the empty word would move "end" one place forward and change the meaning of the
  // program's arguments.
  QTest::newRow("an empty value leaves an empty word")
      << "echo {serial} end" << unit << ""
      << "1" << OptionalWords(QStringList{"echo", "", "end"});
  // An unknown name and a brace that is never closed are both kept as ordinary characters, not
  // treated as errors.
  QTest::newRow("other braces stay") << "echo {name} {address" << unit << "100"
                                     << "1" << OptionalWords(QStringList{"echo", "{name}", "{address"});
  QTest::newRow("quote not closed") << "echo 'unit {address}" << unit << "100"
                                    << "1" << OptionalWords();
  // The C++ literal ends in one backslash, which has no character after it to escape, so the
  // template is refused.
  QTest::newRow("ends in a backslash") << "echo {address}\\" << unit << "100"
                                       << "1" << OptionalWords();
  // Blanks and a tab alone leave no program name to run, so the result is the empty optional, not
  // an empty list.
  QTest::newRow("no word") << "  \t " << unit << "100"
                           << "1" << OptionalWords();
}

void UnitOpenersTest::expansionKeepsValuesInTheirWords() {
  QFETCH(QString, command);
  QFETCH(QString, address);
  QFETCH(QString, serial);
  QFETCH(QString, id);
  QFETCH(OptionalWords, words);
  QCOMPARE(ExpandOpenerCommand(command, {address, serial, id}), words);
}

void UnitOpenersTest::onlyPlainUnicastHostsOpen_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("reason");  // empty: it opens
  QTest::newRow("documentation address") << "192.0.2.20"
                                         << "";
  QTest::newRow("lab address") << "198.18.3.4"
                               << "";
  QTest::newRow("unknown") << ""
                           << "No address is known for this unit";
  QTest::newRow("unspecified") << "0.0.0.0"
                               << "0.0.0.0 is no host's address";
  QTest::newRow("loopback") << "127.0.0.1"
                            << "127.0.0.1 is a loopback address";
  QTest::newRow("loopback, top of 127/8") << "127.255.255.254"
                                          << "127.255.255.254 is a loopback address";
  QTest::newRow("multicast, the lowest") << "224.0.0.1"
                                         << "224.0.0.1 is a multicast address";
  QTest::newRow("multicast, the highest") << "239.255.255.255"
                                          << "239.255.255.255 is a multicast address";
  // Lies above the multicast range and has a reason of its own.
  QTest::newRow("broadcast") << "255.255.255.255"
                             << "255.255.255.255 is the broadcast address";
}

void UnitOpenersTest::onlyPlainUnicastHostsOpen() {
  QFETCH(QString, address);
  QFETCH(QString, reason);
  QCOMPARE(WhyNotOpenable(address), reason);
  if (reason.isEmpty()) QCOMPARE(UnitWebPage(address).toString(), QStringLiteral("http://%1/").arg(address));
}

// A program that is not there is named in the reason, and nothing is started.
void UnitOpenersTest::missingProgramIsNamed() {
  DesktopUnitOpener opener;
  QString error;
  // The failure is known as soon as Start() returns, so the test needs no event loop. It relies on
  // no program of this name being installed.
  QVERIFY(!opener.Start(QStringLiteral("kelo-no-such-terminal"), {QStringLiteral("-e")}, &error));
  QCOMPARE(error, QStringLiteral("kelo-no-such-terminal was not found"));
}

QTEST_MAIN(UnitOpenersTest)
#include "tst_unit_openers.moc"
