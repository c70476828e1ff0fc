// The real program in terminal mode on a test network: a scanner host with two adapters, each leading
// to a unit host that sends announcements through it.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "announcement_bytes.h"
#include "child_process.h"
#include "lab.h"
#include "private_namespace.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::ChildProcess;
using kelo::netns::Lab;

// These unit addresses travel inside the announcement and lie outside the 198.18.x.1 range of the
// adapters, so a report that showed the sender's or the adapter's address instead would stand out.
constexpr std::uint32_t kUnitA = 0xC0000214;  // 192.0.2.20
constexpr std::uint32_t kUnitB = 0xC6336414;  // 198.51.100.20
constexpr std::uint32_t kUnitC = 0xCB007109;  // 203.0.113.9
// Long enough that a lone datagram passes the listener's 30-byte pending threshold.
constexpr std::string_view kTextA = "Woohoo KELO-3000:unit A:";
constexpr std::string_view kTextB = "Woohoo KELO-3000:unit B:";
// Escape sequences, quotes, a backslash, and the Windows-1252 bytes 0xE9 (é), 0x80 (€) and 0x9D (a C1
// control, undefined in the code page).
constexpr std::string_view kHostileText = "Woohoo \x1b[2J\x1b]0;pwned\x07 \"q\" \\ \xe9\x80\x9d:C:";

// Parses the output line by line. The empty piece after the last newline is skipped. A line that
// does not parse records a failure and still adds an empty object, so the count of events keeps
// matching the count of lines.
std::vector<QJsonObject> JsonLines(const std::string& output) {
  std::vector<QJsonObject> events;
  for (const QByteArray& line : QByteArray::fromStdString(output).split('\n')) {
    if (line.isEmpty()) continue;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    events.push_back(document.object());
  }
  return events;
}

class TerminalScannerTest : public testing::Test {
 protected:
  // Skipping returns at once and leaves lab_ null, which the reset in TearDown accepts. The
  // display variables are removed from this process because the programs it starts inherit its
  // environment, and a display could bring up the window instead of the terminal mode.
  void SetUp() override {
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    lab_ = std::make_unique<Lab>();
    // The order of these calls gives the record numbers: the first adapter is lab0 and record 0,
    // the second lab1 and record 1.
    lab_->AddAdapter();
    lab_->AddAdapter();
  }
  void TearDown() override { lab_.reset(); }

  // Starts the program on the scanner host and waits until it listens on both adapters.
  std::unique_ptr<ChildProcess> StartScanner(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {KELOSCANNER_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    auto program = std::make_unique<ChildProcess>(argv);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // A datagram sent before its socket is open would be lost, and UDP does not send it again. The
    // tests therefore get the program back only once both sockets are there, one for each adapter.
    while (lab_->CountScannerUdpSockets(kelo::netns::kAnnouncePort) < 2) {
      if (std::chrono::steady_clock::now() > deadline) {
        // ASSERT macros return without a value and do not fit a function that returns one. The
        // failure is recorded here instead, and the program is returned so that the test can go on
        // and show its output.
        ADD_FAILURE() << "the program did not start listening: " << program->ErrorOutput();
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    return program;
  }

  std::unique_ptr<Lab> lab_;
};

// Sends five announcements through two adapters and checks every line of the run, which ends by
// its duration of 3 s. Unit A comes through both adapters, to show that being new depends on the
// unit address and not on the adapter.
TEST_F(TerminalScannerTest, JsonReportsAdaptersAttributionAndNewUnits) {
  auto scanner = StartScanner({"--json", "--duration", "3", "--no-inventory"});
  auto unit0 = lab_->UnitSender(0);
  auto unit1 = lab_->UnitSender(1);
  unit0.Send(AnnouncementBytes(kTextA, kUnitA, 100, 1));
  // Waiting for this line settles unit A's first sighting on adapter 0 before the repeats go out,
  // one of them through adapter 1.
  ASSERT_TRUE(scanner->WaitForOutput(R"("unitAddress":"192.0.2.20")", 3s))
      << scanner->Output() << scanner->ErrorOutput();
  unit0.Send(AnnouncementBytes(kTextA, kUnitA, 100, 1));
  unit1.Send(AnnouncementBytes(kTextA, kUnitA, 100, 1));
  unit0.Send(AnnouncementBytes(kHostileText, kUnitC, 65535, 0));
  unit1.Send(AnnouncementBytes(kTextB, kUnitB, 200, 2));
  ASSERT_EQ(scanner->Wait(6s), 0) << scanner->ErrorOutput();
  EXPECT_EQ(scanner->ErrorOutput(), "");

  const std::vector<QJsonObject> events = JsonLines(scanner->Output());
  // One adapters line, five announcements and one summary.
  ASSERT_EQ(events.size(), 7u) << scanner->Output();

  const QJsonArray adapters = events.front().value("adapters").toArray();
  EXPECT_EQ(events.front().value("event"), "adapters");
  ASSERT_EQ(adapters.size(), 2);
  for (int k = 0; k < 2; ++k) {
    const QJsonObject adapter = adapters[k].toObject();
    EXPECT_EQ(adapter.value("index"), k);
    EXPECT_EQ(adapter.value("address"), QStringLiteral("198.18.%1.1").arg(k));
    EXPECT_TRUE(adapter.value("description").toString().startsWith(QStringLiteral("lab%1").arg(k)));
    EXPECT_EQ(adapter.value("status"), 1);
    EXPECT_EQ(adapter.value("statusText"), "Up");
  }

  // Announcements come in the order they arrived, across both adapters; the new flags and the counter
  // agree with the lines before them.
  std::vector<std::tuple<int, std::string, bool>> heard;
  std::set<QString> seen;
  // Visits the lines between the first and the last, here 1 to 5. Writing i + 1 < size rather than
  // i < size - 1 avoids the wrap-around of an unsigned zero when there are no events.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    const QJsonObject& event = events[i];
    ASSERT_EQ(event.value("event"), "announcement");
    const int adapter = event.value("adapter").toInt();
    const QString unit = event.value("unitAddress").toString();
    const bool isNew = event.value("new").toBool();
    EXPECT_EQ(event.value("adapterAddress"), QStringLiteral("198.18.%1.1").arg(adapter));
    // insert reports true only when the address was not in the set yet, which is the very meaning
    // of the new flag. The set's size then has to equal foundCount: 1, 1, 1, 2, 3 over the five
    // lines.
    EXPECT_EQ(isNew, seen.insert(unit).second) << unit.toStdString();
    EXPECT_EQ(event.value("foundCount"), static_cast<int>(seen.size()));
    EXPECT_TRUE(QDateTime::fromString(event.value("time").toString(), Qt::ISODateWithMs).isValid());
    heard.emplace_back(adapter, unit.toStdString(), isNew);
  }
  EXPECT_EQ(heard, (std::vector<std::tuple<int, std::string, bool>>{{0, "192.0.2.20", true},
                                                                    {0, "192.0.2.20", false},
                                                                    {1, "192.0.2.20", false},
                                                                    {0, "203.0.113.9", true},
                                                                    {1, "198.51.100.20", true}}));
  for (const QJsonObject& event : events) {
    if (event.value("unitAddress") == "203.0.113.9") {
      // The parser has already undone the JSON escapes, so this compares the decoded text. Byte
      // 0xE9 became U+00E9 and 0x80 became U+20AC, while 0x9D, which the code page leaves
      // undefined, is kept as U+009D.
      EXPECT_EQ(event.value("text"),
                QStringLiteral("Woohoo \u001b[2J\u001b]0;pwned\u0007 \"q\" \\ \u00e9\u20ac\u009d:C:"));
      // The serial number 65535 and the id 0 must come back as numbers just as they were sent:
      // neither turned negative nor left out as if missing.
      EXPECT_EQ(event.value("serialNumber"), 65535);
      EXPECT_EQ(event.value("unitId"), 0);
    }
  }

  const QJsonObject& summary = events.back();
  EXPECT_EQ(summary.value("event"), "summary");
  EXPECT_EQ(summary.value("foundCount"), 3);
  const QJsonArray units = summary.value("units").toArray();
  ASSERT_EQ(units.size(), 3);
  // Units are listed in the order they were first heard, and adapter is the one that heard them
  // first. Unit A also came through adapter 1 but stays with 0.
  EXPECT_EQ(units[0].toObject().value("unitAddress"), "192.0.2.20");
  EXPECT_EQ(units[0].toObject().value("adapter"), 0);
  EXPECT_EQ(units[1].toObject().value("unitAddress"), "203.0.113.9");
  EXPECT_EQ(units[1].toObject().value("adapter"), 0);
  EXPECT_EQ(units[2].toObject().value("unitAddress"), "198.51.100.20");
  EXPECT_EQ(units[2].toObject().value("adapter"), 1);
  EXPECT_EQ(units[2].toObject().value("serialNumber"), 200);
  EXPECT_EQ(units[2].toObject().value("unitId"), 2);
}

TEST_F(TerminalScannerTest, TextEndsCleanlyOnSigtermAndShowsHostileTextSafely) {
  // No duration is given, so the run lasts until Stop ends it, and the closing line must name the
  // signal as the reason.
  auto scanner = StartScanner({"--headless", "--no-inventory"});
  lab_->UnitSender(1).Send(AnnouncementBytes(kHostileText, kUnitC, 42, 3));
  ASSERT_TRUE(scanner->WaitForOutput("IP= 203:0:113:9", 3s)) << scanner->Output();
  EXPECT_EQ(scanner->Stop(), 0);

  const std::string& output = scanner->Output();
  const std::string shown = R"(Woohoo \x1b[2J\x1b]0;pwned\x07 "q" \\ )"
                            "\xc3\xa9\xe2\x82\xac"
                            R"(\u009d:C:  IP= 203:0:113:9  Serial No: 42  ID: 3)";
  EXPECT_TRUE(output.starts_with("Adapters:\n  [0] 198:18:0:1  lab0")) << output;
  EXPECT_NE(output.find("  [1] 198:18:1:1  lab1"), std::string::npos) << output;
  EXPECT_NE(output.find(" [1] " + shown + "  NEW Found Units = 1\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Found Units = 1\n  "), std::string::npos) << output;
  // The summary's one unit, with when it was last heard, how often and through which adapter.
  const std::size_t summaryLine = output.rfind("\n  ");
  ASSERT_NE(summaryLine, std::string::npos) << output;
  const std::string summary = output.substr(summaryLine + 1);
  EXPECT_NE(summary.find(" [1] " + shown + "  last heard "), std::string::npos) << output;
  EXPECT_TRUE(summary.ends_with(
      "  announcements 1  adapters [1]\nEnded by signal; announcements dropped: [0] 0 [1] 0\n"))
      << output;
  // That no control character reaches the terminal raw is checked over the whole table of hostile
  // texts, this one among them (tests/reliability/program_hostile_text_test.cpp).
}

// Unit A announces all along and is claimed by a second unit through the other adapter; unit B
// announces once and stops.
TEST_F(TerminalScannerTest, JsonReportsSilentUnitsAndAddressConflicts) {
  // Unit B speaks once and is silent after 1.5 s, well within the 4.5 s of the run. Unit A goes on
  // until about 3.5 s, so only about a second of quiet is left at the end, less than the
  // threshold, and it must not be reported.
  auto scanner = StartScanner({"--json", "--silence", "1.5", "--duration", "4.5"});
  auto unit0 = lab_->UnitSender(0);
  auto unit1 = lab_->UnitSender(1);
  const auto start = std::chrono::steady_clock::now();
  unit1.Send(AnnouncementBytes(kTextB, kUnitB, 200, 2));
  int sentA = 0;  // unit A's announcements through adapter 0
  for (; std::chrono::steady_clock::now() - start < 3500ms; ++sentA) {
    unit0.Send(AnnouncementBytes(kTextA, kUnitA, 100, 1));
    // Sent once, after unit A's fourth announcement at about 0.6 s. It claims unit A's address
    // with another serial, id and text, and comes through the other adapter.
    if (sentA == 3) unit1.Send(AnnouncementBytes(kTextB, kUnitA, 44, 5));
    std::this_thread::sleep_for(200ms);
  }
  // Makes sure that the loop got as far as the conflicting announcement; on a very slow machine
  // the later checks would otherwise fail for no clear reason.
  ASSERT_GT(sentA, 3);
  ASSERT_EQ(scanner->Wait(6s), 0) << scanner->ErrorOutput();

  std::vector<QJsonObject> silent, conflicts;
  QJsonObject summary;
  for (const QJsonObject& event : JsonLines(scanner->Output())) {
    const QString kind = event.value("event").toString();
    if (kind == "unitSilent") silent.push_back(event);
    if (kind == "addressConflict") conflicts.push_back(event);
    if (kind == "summary") summary = event;
    if (kind == "announcement") {
      EXPECT_TRUE(QDateTime::fromString(event.value("received").toString(), Qt::ISODateWithMs).isValid());
    }
  }
  ASSERT_EQ(silent.size(), 1u) << scanner->Output();
  EXPECT_EQ(silent[0].value("unitAddress"), "198.51.100.20");
  EXPECT_TRUE(QDateTime::fromString(silent[0].value("lastHeard").toString(), Qt::ISODateWithMs).isValid());
  // Unit A keeps announcing after the conflict, yet the conflict is reported a single time.
  ASSERT_EQ(conflicts.size(), 1u) << scanner->Output();
  EXPECT_EQ(conflicts[0].value("unitAddress"), "192.0.2.20");
  // Both claimants are listed in the order they were heard. The whole array is compared, so an
  // extra or missing field fails too. Passing data() to QString is possible because these views
  // cover complete literals, which end in a null character.
  EXPECT_EQ(
      conflicts[0].value("units"),
      (QJsonArray{
          QJsonObject{{"serialNumber", 100}, {"unitId", 1}, {"text", QString(kTextA.data())}, {"adapter", 0}},
          QJsonObject{
              {"serialNumber", 44}, {"unitId", 5}, {"text", QString(kTextB.data())}, {"adapter", 1}}}));

  const QJsonArray units = summary.value("units").toArray();
  ASSERT_EQ(units.size(), 2) << scanner->Output();
  // Both may be first heard in one tick, where record 0 is read first.
  const bool bFirst = units[0].toObject().value("unitAddress") == "198.51.100.20";
  // Unit B was sent first, but the summary may list either unit first, so both are picked by
  // address before their fields are checked.
  const QJsonObject b = units[bFirst ? 0 : 1].toObject();
  const QJsonObject a = units[bFirst ? 1 : 0].toObject();
  EXPECT_EQ(b.value("unitAddress"), "198.51.100.20");
  EXPECT_EQ(b.value("announcements"), 1);
  EXPECT_EQ(b.value("adapters"), (QJsonArray{1}));
  EXPECT_EQ(b.value("silent"), true);
  EXPECT_EQ(b.value("conflict"), false);
  EXPECT_EQ(a.value("unitAddress"), "192.0.2.20");
  // Every one at this gentle rate, and the conflicting unit's one.
  EXPECT_EQ(a.value("announcements").toInt(), sentA + 1);
  // Every adapter that heard the unit is listed, not only the first: 0 from its own announcements
  // and 1 from the conflicting one.
  EXPECT_EQ(a.value("adapters"), (QJsonArray{0, 1}));
  EXPECT_EQ(a.value("silent"), false);
  EXPECT_EQ(a.value("conflict"), true);
  EXPECT_LT(QDateTime::fromString(b.value("lastHeard").toString(), Qt::ISODateWithMs),
            QDateTime::fromString(a.value("lastHeard").toString(), Qt::ISODateWithMs));
}

// --on-event runs its command for the unitSilent event with the very line standard output has, and the
// command's own output reaches neither standard output nor standard error.
TEST_F(TerminalScannerTest, OnEventCommandGetsTheUnitSilentLine) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString script = dir.filePath("on-event.sh");
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The script gets the path prefix as its first argument. It saves its standard input to one file
  // and four environment variables, one on each line, to another. The two echo lines are there to
  // show up if the command's output leaked into that of the program.
  file.write(R"(#!/bin/sh
cat > "$1.line"
printf '%s\n' "$KELO_EVENT" "$KELO_UNIT_ADDRESS" "$KELO_SERIAL" "$KELO_UNIT_ID" > "$1.environment"
echo "not a JSON line"
echo "nor on standard error" >&2
)");
  // Closing writes out the buffered text, and Linux refuses to execute a file that is still open
  // for writing.
  file.close();
  ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QString got = dir.filePath("got");

  // The single quotes keep each path one word even when the temporary directory has a space in its
  // name. The silence comes after 1 s of a 3.5 s run, which leaves the command time to finish.
  auto scanner = StartScanner({"--json", "--silence", "1", "--duration", "3.5", "--no-inventory",
                               "--on-event", ("'" + script + "' '" + got + "'").toStdString()});
  lab_->UnitSender(1).Send(AnnouncementBytes(kTextB, kUnitB, 200, 2));
  ASSERT_EQ(scanner->Wait(6s), 0) << scanner->ErrorOutput();

  const std::string& output = scanner->Output();
  std::string silentLine;
  for (const QJsonObject& event : JsonLines(output)) {
    // The script's line on standard output is not JSON, so a leak would fail in JsonLines and also
    // give an empty object here.
    ASSERT_FALSE(event.isEmpty()) << output;  // every line of standard output is a JSON object
  }
  // Goes through the raw text, because parsing would lose the exact spelling that is compared. The
  // length end + 1 - start keeps the line break, which the command receives as well.
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = output.substr(start, end + 1 - start);
    // Appending rather than assigning makes a second unitSilent line show: the script overwrites
    // its file on each run, so the two would no longer be equal.
    if (line.find(R"("event":"unitSilent")") != std::string::npos) silentLine += line;
  }
  ASSERT_NE(silentLine, "") << output;
  QFile line(got + ".line");
  ASSERT_TRUE(line.open(QIODevice::ReadOnly)) << output << scanner->ErrorOutput();
  EXPECT_EQ(line.readAll().toStdString(), silentLine);
  QFile environment(got + ".environment");
  ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
  // The event name, the unit address, the serial number and the id, in the order in which the
  // script prints them.
  EXPECT_EQ(environment.readAll().toStdString(), "unitSilent\n198.51.100.20\n200\n2\n");
  EXPECT_EQ(scanner->ErrorOutput().find("nor on standard error"), std::string::npos)
      << scanner->ErrorOutput();
  // A complaint about the command would name the option, so its absence shows that the command ran
  // without one.
  EXPECT_EQ(scanner->ErrorOutput().find("--on-event"), std::string::npos) << scanner->ErrorOutput();
}

// Following the host in JSON: a link going down, a new adapter, the addresses the user skipped; SIGHUP
// restarts (a fresh adapter table) instead of ending the program.
TEST_F(TerminalScannerTest, JsonFollowsTheHostAndSighupRestarts) {
  // The name lab9 matches no adapter of this test and the prefix matches lab3 alone, so a skip
  // rule without a match must do no harm.
  auto scanner = StartScanner(
      {"--json", "--duration", "20", "--skip-adapter", "lab9", "--skip-adapter", "198.18.3.0/24"});
  ASSERT_TRUE(scanner->WaitForOutput(R"("event":"adapters")", 3s)) << scanner->ErrorOutput();
  lab_->SetAdapterUp(1, false);
  // Each change is awaited before the next is made, so that two of them cannot fall together and
  // blur which event belongs to which.
  ASSERT_TRUE(scanner->WaitForOutput(R"("event":"adapterChanged")", 3s)) << scanner->Output();
  lab_->AddAdapter();  // lab2 takes record 2
  ASSERT_TRUE(scanner->WaitForOutput(R"("event":"adapterAdded")", 3s)) << scanner->Output();
  lab_->AddAdapter();  // lab3, 198.18.3.1: skipped by its prefix
  ASSERT_TRUE(scanner->WaitForOutput(R"("event":"adaptersSkipped")", 3s)) << scanner->Output();
  // Sent after the three changes, so that the second table has to show the host as it has become.
  ASSERT_EQ(kill(scanner->Pid(), SIGHUP), 0);
  ASSERT_TRUE(scanner->WaitForOutput(R"("event":"adapters","adapters":[{"address":"198.18.0.1")", 3s) ||
              scanner->Output().find(R"("event":"adapters")") !=
                  scanner->Output().rfind(R"("event":"adapters")"))
      << scanner->Output();
  EXPECT_EQ(scanner->Stop(), 0);

  std::vector<QJsonObject> adapterTables;
  std::vector<QJsonObject> changed;
  std::vector<QJsonObject> added;
  std::vector<QJsonObject> skipped;
  for (const QJsonObject& event : JsonLines(scanner->Output())) {
    const QString name = event[QStringLiteral("event")].toString();
    if (name == QStringLiteral("adapters")) adapterTables.push_back(event);
    if (name == QStringLiteral("adapterChanged")) changed.push_back(event);
    if (name == QStringLiteral("adapterAdded")) added.push_back(event);
    if (name == QStringLiteral("adaptersSkipped")) skipped.push_back(event);
  }
  ASSERT_EQ(adapterTables.size(), 2u) << scanner->Output();
  EXPECT_EQ(adapterTables[0][QStringLiteral("adapters")].toArray().size(), 2);
  EXPECT_EQ(adapterTables[1][QStringLiteral("adapters")].toArray().size(), 3);  // lab0-2; lab3 skipped
  ASSERT_FALSE(changed.empty());
  // The whole object is compared. A link that goes down changes the status to 2 but leaves gone
  // false, as the adapter itself is still there.
  EXPECT_EQ(changed[0], (QJsonObject{{QStringLiteral("event"), QStringLiteral("adapterChanged")},
                                     {QStringLiteral("index"), 1},
                                     {QStringLiteral("address"), QStringLiteral("198.18.1.1")},
                                     {QStringLiteral("description"), QStringLiteral("lab1 (veth)")},
                                     {QStringLiteral("skipped"), false},
                                     {QStringLiteral("status"), 2},
                                     {QStringLiteral("statusText"), QStringLiteral("Down")},
                                     {QStringLiteral("gone"), false}}));
  // Only lab2 counts as added: lab3 is skipped and must appear in adaptersSkipped alone.
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0][QStringLiteral("index")].toInt(), 2);
  EXPECT_EQ(added[0][QStringLiteral("address")].toString(), QStringLiteral("198.18.2.1"));
  ASSERT_FALSE(skipped.empty());
  EXPECT_EQ(skipped[0][QStringLiteral("addresses")].toArray(), (QJsonArray{QStringLiteral("198.18.3.1")}));
  EXPECT_EQ(skipped[0][QStringLiteral("skipped")].toArray(),
            (QJsonArray{QJsonObject{{QStringLiteral("address"), QStringLiteral("198.18.3.1")},
                                    {QStringLiteral("interface"), QStringLiteral("lab3")}}}));
  // The skipped adapter is also named on standard error, apart from the JSON lines.
  EXPECT_NE(scanner->ErrorOutput().find("1 more adapter not scanned: 198.18.3.1 (lab3)"), std::string::npos)
      << scanner->ErrorOutput();
}

TEST_F(TerminalScannerTest, CountEndsTheRunByItself) {
  // No duration is given, so the count alone can end the run. Three announcements are sent and the
  // third is over the limit.
  auto scanner = StartScanner({"--json", "--count", "2", "--no-inventory"});
  auto unit0 = lab_->UnitSender(0);
  unit0.Send(AnnouncementBytes(kTextA, kUnitA, 100, 1));
  unit0.Send(AnnouncementBytes(kTextA, kUnitA, 100, 1));
  unit0.Send(AnnouncementBytes(kTextB, kUnitB, 200, 2));
  ASSERT_EQ(scanner->Wait(5s), 0) << scanner->Output();

  const std::vector<QJsonObject> events = JsonLines(scanner->Output());
  // One adapters line, two announcements and one summary. Unit B was cut off, which leaves
  // foundCount at 1.
  ASSERT_EQ(events.size(), 4u) << scanner->Output();
  EXPECT_EQ(events[1].value("new"), true);
  EXPECT_EQ(events[2].value("new"), false);
  EXPECT_EQ(events[3].value("event"), "summary");
  EXPECT_EQ(events[3].value("foundCount"), 1);
}

// A SIGHUP 30 ms after an announcement, well before the next tick: that announcement was accepted as
// it was read, so its line comes before the fresh adapter table, and --count counts lines across the
// restart. The summary covers the units found since the restart.
TEST_F(TerminalScannerTest, CountCountsLinesAcrossASighupRightAfterAnAnnouncement) {
  auto scanner = StartScanner({"--json", "--count", "3", "--no-inventory"});
  auto unit0 = lab_->UnitSender(0);
  unit0.Send(AnnouncementBytes(kTextA, kUnitA, 100, 1));
  ASSERT_TRUE(scanner->WaitForOutput(R"("unitAddress":"192.0.2.20")", 3s)) << scanner->Output();
  // That line came with a tick: the next one is half a second away.
  std::this_thread::sleep_for(100ms);
  unit0.Send(AnnouncementBytes(kTextB, kUnitB, 200, 2));
  // Gives the program time to read the datagram before the signal arrives. Without the pause the
  // restart could come first, and unit B would stand after the fresh table.
  std::this_thread::sleep_for(30ms);
  ASSERT_EQ(kill(scanner->Pid(), SIGHUP), 0);
  // The marker occurs once before the restart. As soon as there is a second table, the first and
  // last places differ.
  const auto restarted = [&] {
    const std::string& output = scanner->Output();
    return output.find(R"("event":"adapters")") != output.rfind(R"("event":"adapters")");
  };
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (!restarted() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  // Unit C must not be sent before the fresh table is out, or it could be counted with the units
  // from before the restart and be missing from the summary.
  ASSERT_TRUE(restarted()) << scanner->Output();
  unit0.Send(AnnouncementBytes(kHostileText, kUnitC, 42, 3));
  ASSERT_EQ(scanner->Wait(5s), 0) << scanner->Output();

  std::vector<std::string> sequence;
  for (const QJsonObject& event : JsonLines(scanner->Output())) {
    const QString name = event.value("event").toString();
    // Announcements are noted by their unit address and other lines by their event name, so one
    // list shows the order of both.
    sequence.push_back((name == "announcement" ? event.value("unitAddress").toString() : name).toStdString());
  }
  EXPECT_EQ(sequence, (std::vector<std::string>{"adapters", "192.0.2.20", "198.51.100.20", "adapters",
                                                "203.0.113.9", "summary"}))
      << scanner->Output();
  const QJsonObject summary = JsonLines(scanner->Output()).back();
  EXPECT_EQ(summary.value("reason"), "count");
  const QJsonArray units = summary.value("units").toArray();
  ASSERT_EQ(units.size(), 1) << scanner->Output();
  EXPECT_EQ(units[0].toObject().value("unitAddress"), "203.0.113.9");
}

// Output failures end the run by themselves, with no traffic at all: a full disk with status 1 and one
// line naming the cause; a reader that goes away as SIGPIPE would (status 141), quietly.
TEST_F(TerminalScannerTest, OutputFailuresEndTheRun) {
  // The path is passed as $0, so the shell script needs no quoting of its own for it. With exec
  // the program takes the shell's place, and the status and error text are its own. Every write to
  // /dev/full fails for lack of space.
  ChildProcess full({"bash", "-c", "exec \"$0\" --json > /dev/full", KELOSCANNER_PATH});
  ASSERT_EQ(full.Wait(10s), 1) << full.ErrorOutput();
  EXPECT_EQ(full.ErrorOutput(), "keloscanner: cannot write to standard output: No space left on device\n");

  // head leaves after one line and closes the pipe. PIPESTATUS[0] holds the status of the program,
  // whereas $? would give that of head. A process ended by SIGPIPE, signal 13, is shown by the
  // shell as 128 + 13 = 141.
  ChildProcess reader(
      {"bash", "-c", "\"$0\" --json | head -1; echo \"status ${PIPESTATUS[0]}\"", KELOSCANNER_PATH});
  // The shell ends with the status of its last echo, so 0 says only that the pipeline came to an
  // end; the program's own status is in the output.
  ASSERT_EQ(reader.Wait(10s), 0) << "the program kept running after its reader left";
  EXPECT_TRUE(reader.Output().starts_with(R"({"adapters":)")) << reader.Output();
  EXPECT_TRUE(reader.Output().ends_with("status 141\n")) << reader.Output();
  EXPECT_EQ(reader.ErrorOutput(), "");
}

// A run shorter than the start delay still lists the adapters first; an X display that cannot be
// reached leaves the choice to the terminal, with the notice.
TEST_F(TerminalScannerTest, ShortRunAndUnreachableDisplay) {
  ChildProcess shortRun({KELOSCANNER_PATH, "--json", "--duration", "0.1"});
  ASSERT_EQ(shortRun.Wait(10s), 0) << shortRun.ErrorOutput();
  const std::vector<QJsonObject> events = JsonLines(shortRun.Output());
  // Just the adapters line and the summary: 0.1 s leaves no room for announcements, and none are
  // sent.
  ASSERT_EQ(events.size(), 2u) << shortRun.Output();
  EXPECT_EQ(events[0].value("event"), "adapters");
  EXPECT_EQ(events[0].value("adapters").toArray().size(), 2);
  EXPECT_EQ(events[1].value("event"), "summary");
  EXPECT_EQ(events[1].value("reason"), "duration");
  EXPECT_EQ(events[1].value("dropped").toArray().size(), 2);

  // The variable is set only while the child is started, which inherits it, and is removed at once
  // so that no later program sees it.
  setenv("DISPLAY", ":97", 1);
  ChildProcess fallback({KELOSCANNER_PATH});
  unsetenv("DISPLAY");
  // Without options the terminal mode runs until it is stopped, so the adapter list is awaited
  // first to show that it really began.
  EXPECT_TRUE(fallback.WaitForOutput("Adapters:", 5s)) << fallback.ErrorOutput();
  EXPECT_EQ(fallback.Stop(), 0);
  EXPECT_EQ(fallback.ErrorOutput(), "keloscanner: no display found, scanning in the terminal (--headless)\n");
}

// --color=always colours the markers even into a pipe; the shapes need a UTF-8 locale, and every marker
// carries its record number.
TEST_F(TerminalScannerTest, ColourMarkersFollowTheLocale) {
  const std::string program = KELOSCANNER_PATH;
  // env sets the locale for the one program it starts and leaves that of the test alone. The three
  // run side by side, each for 0.1 s.
  ChildProcess utf8({"env", "LC_ALL=C.UTF-8", program, "--duration", "0.1", "--color=always"});
  ChildProcess ascii({"env", "LC_ALL=C", program, "--duration", "0.1", "--color=always"});
  ChildProcess never({"env", "LC_ALL=C.UTF-8", program, "--duration", "0.1", "--color=never"});
  ASSERT_EQ(utf8.Wait(10s), 0) << utf8.ErrorOutput();
  ASSERT_EQ(ascii.Wait(10s), 0) << ascii.ErrorOutput();
  ASSERT_EQ(never.Wait(10s), 0) << never.ErrorOutput();
  EXPECT_NE(utf8.Output().find("  \x1b[92m\u25A01\x1b[0m 198:18:1:1"), std::string::npos) << utf8.Output();
  EXPECT_NE(ascii.Output().find("  \x1b[92m[1]\x1b[0m 198:18:1:1"), std::string::npos) << ascii.Output();
  // Without colour the marker is in brackets although the locale has UTF-8, the same rule as for
  // the plain style of TerminalMarker.
  EXPECT_NE(never.Output().find("  [1] 198:18:1:1"), std::string::npos) << never.Output();
  // Searches the whole output, so an escape sequence anywhere in it would fail, not just one in a
  // marker.
  EXPECT_EQ(never.Output().find('\x1b'), std::string::npos) << never.Output();
}

}  // namespace
