/*
 * Runs TextWriter and JsonWriter on known scan data and compares what reaches a MemoryStream with
 * literal text or with parsed JSON. Most tests share the WritersTest fixture: its constructor
 * plays receptions into a ScanStateRig, and its WriteEverything calls a writer in one fixed order,
 * so both formats are checked on the same run. Unit text enters through Decoded, which builds raw
 * bytes and runs the decoder on them; AcceptedOf then wraps the result for a batch. The
 * announcement lines come from that batch, while the adapter table, unit events and summary read
 * the rig's state. The remaining tests cover inventory events and errors, skipped adapters,
 * failing output, escaping, receive times and the JSON writer's text cache.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cerrno>
#include <memory>
#include <vector>

#include "accepted_announcement.h"
#include "announcement_bytes.h"
#include "inventory_event_line.h"
#include "json_writer.h"
#include "memory_stream.h"
#include "scan_state_rig.h"
#include "text_writer.h"

// These tests run with TZ=ACST-9:30 (see CMakeLists.txt): local time is UTC + 9:30, so a wrong sign or
// a lost half hour in the offset shows.
namespace {

// Decoded as the listener does, read at `receivedMs` after 1970 on both clocks.
Announcement Decoded(std::string_view text, std::uint32_t address, int serial, int id,
                     std::int64_t receivedMs = 123) {
  Announcement announcement;
  // The narrowing casts set the limits for callers: a serial above 65535 or an id above 255 would
  // wrap without a word.
  const std::vector<std::uint8_t> bytes =
      AnnouncementBytes(text, address, static_cast<std::uint16_t>(serial), static_cast<std::uint8_t>(id));
  // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and this function
  // must return one. After a failed decode the test goes on with whatever the announcement holds.
  EXPECT_TRUE(DecodeAnnouncement(bytes, announcement));
  // One number serves both clocks, so a test can use it for the printed time of day and for how
  // long a unit has been quiet.
  announcement.received = {receivedMs, receivedMs};
  return announcement;
}

// Escape sequences (clear screen, set title ending in BEL), quotes, a backslash, and the bytes 0xE9
// (é), 0x80 (€), 0x9D and 0x81 (undefined in Windows-1252, so C1 controls) as a unit would send them.
constexpr std::string_view kHostileText = "Woohoo \x1b[2J\x1b]0;pwned\x07 \"q\" \\ \xe9\x80\x9d\x81:x:";
// The same text as the JSON tests must read it back: 0xE9 becomes U+00E9 and 0x80 becomes U+20AC,
// while 0x9D and 0x81 keep their values as U+009D and U+0081. A change to one of the two constants
// needs the same change in the other.
const QString kHostileChars =
    QStringLiteral("Woohoo \u001b[2J\u001b]0;pwned\u0007 \"q\" \\ \u00e9\u20ac\u009d\u0081:x:");

constexpr std::uint32_t kUnitA = 0xC0000214;  // 192.0.2.20
constexpr std::uint32_t kUnitB = 0xC6336414;  // 198.51.100.20

// gtest builds a new fixture for each test, so a test may change the rig without touching the
// others. The members are initialised in the order they are declared: `plain` and `hostile` must
// stay above `batch`, which is built from them.
class WritersTest : public testing::Test {
 protected:
  // Record 1 is heard while up and then reported dormant.
  ScanStateRig rig{{{htonl(0xC6120001), "lab0 (veth)", 1}, {htonl(0xC6120101), "lab1 \x1b[31m(veth)", 1}}};
  const Announcement plain = Decoded("Woohoo LAB:unit:", kUnitA, 12345, 7);
  const Announcement hostile = Decoded(kHostileText, kUnitB, 65535, 0);
  // Made by hand, not taken from the rig: the last two arguments are the new flag and the found
  // count that the lines must show. The middle entry repeats the first on the other adapter, so it
  // is not new and the count stays at 1.
  const std::vector<AcceptedAnnouncement> batch = {
      AcceptedOf(0, plain, true, 1),
      AcceptedOf(1, plain, false, 1),
      AcceptedOf(1, hostile, true, 2),
  };
  const QDateTime heard = QDateTime::fromMSecsSinceEpoch(123, Qt::UTC);  // 09:30:00.123 local

  // Unit 0 (192.0.2.20): heard on both adapters, last at 09:30:06.123 with a second pair, in conflict.
  // Unit 1 (198.51.100.20): heard once at 09:30:00.123, silent at 09:30:12.000.
  WritersTest() {
    // The order of these calls fixes the unit indexes that the events and the summary use: the
    // first address heard becomes unit 0, the second unit 1.
    rig.Hear(0, plain);
    rig.Hear(1, hostile);
    rig.Hear(1, Decoded("Woohoo LAB:unit:", kUnitA, 12345, 7, 5123));
    // Same address as unit 0 but another serial and id. This marks unit 0 as in conflict instead
    // of adding a third unit, so the summary still finds 2 units and counts 3 announcements for
    // unit 0.
    rig.Hear(1, Decoded("Woohoo LAB:other:", kUnitA, 44, 5, 6123));
    // The status and the queued change must both be in place before the tick below; the adapter
    // table then shows record 1 as St-5.
    rig.engine.adapters[1].operStatus = 5;
    rig.engine.changes = {{AdapterChange::Kind::Status, 1}};
    // At 12000 unit 1 has been quiet for 11877 ms and unit 0 for 5877 ms, and only the former
    // counts as silent. The two checks that follow hold this, so a changed silence limit fails
    // here and not just as a puzzling difference in the output.
    rig.TickAt(12'000);
    EXPECT_TRUE(rig.State().Units().Unit(1).silent);
    EXPECT_FALSE(rig.State().Units().Unit(0).silent);
  }
  // Also made by hand: unit 0 is not silent in the rig, so the 12400 ms that must be shown as 12.4
  // s is given here. The addresses, last heard time and conflicting pairs are not in the events
  // and have to come from the state.
  const std::vector<UnitEvent> unitEvents = {{UnitEvent::Kind::Silent, 1, 0, 0},
                                             {UnitEvent::Kind::HeardAgain, 0, 12'400, 0},
                                             {UnitEvent::Kind::AddressConflict, 0, 0, 2}};

  // Feeds every kind of event to `writer`, checking after each call that its output was flushed.
  void WriteEverything(ScanWriter& writer, MemoryStream& stream) {
    const ScanState& state = rig.State();
    writer.Adapters(state);
    // Flushed gives all that has reached the stream so far, not just the last call's part. That is
    // why each later check asks for growth: a call that left its text in the stdio buffer would
    // show the same size as before.
    const std::string afterAdapters = stream.Flushed();
    EXPECT_FALSE(afterAdapters.empty());
    writer.Announcements(state, batch, heard);
    const std::string afterBatch = stream.Flushed();
    EXPECT_GT(afterBatch.size(), afterAdapters.size());
    writer.Dropped(state, 1, 37);
    const std::string afterDropped = stream.Flushed();
    EXPECT_GT(afterDropped.size(), afterBatch.size());
    // The events' time is 123 + 12000 = 12123 ms, which the JSON test expects as 09:30:12.123.
    writer.UnitEvents(state, unitEvents, heard.addMSecs(12'000));
    const std::string afterEvents = stream.Flushed();
    EXPECT_GT(afterEvents.size(), afterDropped.size());
    // The drop counts are listed by adapter index, and 37 matches the Dropped call above. No list
    // of missing units is given, so neither format may mention them.
    writer.Summary(state, RunEnd{RunEnd::Reason::Duration, {0, 37}});
    EXPECT_GT(stream.Flushed().size(), afterEvents.size());
  }
};

TEST_F(WritersTest, TextShowsTablesLinesWarningAndSummary) {
  MemoryStream stream;
  MemoryStream warnings;
  // A default MarkerStyle leaves out the squares and colours, so the expected text holds the bare
  // lines. The third argument is a second stream that receives a copy of warnings.
  TextWriter writer(stream.File(), MarkerStyle{}, warnings.File());
  WriteEverything(writer, stream);
  // Only the drop warning is copied, with the program's name in front. The silent unit and the
  // address conflict appear in the main output alone.
  EXPECT_EQ(warnings.Flushed(),
            "keloscanner: warning: adapter 1: 37 announcements dropped (receive buffers full)\n");

  const std::string hostileShown = R"(Woohoo \x1b[2J\x1b]0;pwned\x07 "q" \\ )"
                                   "\xc3\xa9\xe2\x82\xac"
                                   R"(\u009d\u0081:x:)";
  // Announcement and adapter lines write addresses with colons, the event lines with dots. Unit
  // 0's summary line keeps the pair heard first, 12345 and 7, and shows the second pair only
  // through CONFLICT.
  EXPECT_EQ(
      stream.Flushed(),
      "Adapters:\n"
      "  [0] 198:18:0:1  lab0 (veth)  Up\n"
      "  [1] 198:18:1:1  lab1 \\x1b[31m(veth)  St-5\n"
      "09:30:00.123 [0] Woohoo LAB:unit:  IP= 192:0:2:20  Serial No: 12345  ID: 7  NEW Found Units = 1\n"
      "09:30:00.123 [1] Woohoo LAB:unit:  IP= 192:0:2:20  Serial No: 12345  ID: 7\n"
      "09:30:00.123 [1] " +
          hostileShown +
          "  IP= 198:51:100:20  Serial No: 65535  ID: 0  NEW Found Units = 2\n"
          "warning: adapter 1: 37 announcements dropped (receive buffers full)\n"
          "unit 198.51.100.20 silent (last heard 09:30:00.123)\n"
          "unit 192.0.2.20 heard again after 12.4 s\n"
          "address conflict on 192.0.2.20: serial 12345 id 7, serial 44 id 5\n"
          "Found Units = 2\n"
          "  09:30:00.123 [0] Woohoo LAB:unit:  IP= 192:0:2:20  Serial No: 12345  ID: 7  last heard "
          "09:30:06.123  announcements 3  adapters [0] [1]  CONFLICT\n"
          "  09:30:00.123 [1] " +
          hostileShown +
          "  IP= 198:51:100:20  Serial No: 65535  ID: 0  last heard 09:30:00.123  announcements 1  adapters "
          "[1]  SILENT\n"
          "Ended by duration; announcements dropped: [0] 0 [1] 37\n");
}

TEST_F(WritersTest, TextNeverPassesControlCharactersToTheTerminal) {
  MemoryStream stream;
  // Squares and colours are both on here, so the output does hold ESC characters that the check
  // below has to set aside.
  TextWriter writer(stream.File(), MarkerStyle{true, true});
  WriteEverything(writer, stream);

  // The markers' own colour sequences are the only ESC allowed: take them out, then look for any C0
  // (but the line ends), DEL or C1 character.
  QString output = QString::fromStdString(stream.Flushed());
  // Only these exact sequences are removed. The adapter description's own \x1b[31m is not among
  // them, so it would be caught below if it came through raw.
  for (const char* colour : {"\x1b[91m", "\x1b[92m", "\x1b[93m", "\x1b[94m", "\x1b[96m", "\x1b[0m"})
    output.remove(QString::fromLatin1(colour));
  // The search runs over decoded characters, not bytes: the UTF-8 form of € contains the byte
  // 0x82, which would look like a C1 control although the character is harmless.
  for (const QChar c : output) {
    const char16_t code = c.unicode();
    EXPECT_FALSE((code < 0x20 && code != u'\n') || (code >= 0x7F && code <= 0x9F))
        << "raw control character U+" << std::hex << int(code);
  }
  // Shows that the markers really were drawn, without which the loop above would have proved less.
  EXPECT_TRUE(output.contains(QStringLiteral("\u25A00 Woohoo LAB:unit:")));  // record 0's red square
}

// Each line shows when its announcement was received (as the JSON's `received` does), not when the tick
// wrote the batch; datagrams read together share a time.
TEST(TextWriterTest, LinesShowEachAnnouncementsReceiveTime) {
  // The batch is written with the time 1500, which is none of these, so a writer that used the
  // tick's time would show 09:30:01.500 on each line.
  const std::int64_t receivedMs[] = {1000, 1000, 1200, 1400};
  std::vector<Announcement> decoded;
  for (const std::int64_t ms : receivedMs)
    decoded.push_back(Decoded("Woohoo LAB:unit:", kUnitA, 12345, 7, ms));
  std::vector<AcceptedAnnouncement> batch;
  // Built only once `decoded` is full: a push_back that reallocates would invalidate any reference
  // or view into the announcements already there.
  for (const Announcement& announcement : decoded) batch.push_back(AcceptedOf(0, announcement, false, 1));
  MemoryStream stream;
  TextWriter writer(stream.File(), MarkerStyle{});
  const ScanStateRig rig;
  writer.Announcements(rig.State(), batch, QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));

  const std::string line = " [0] Woohoo LAB:unit:  IP= 192:0:2:20  Serial No: 12345  ID: 7\n";
  EXPECT_EQ(stream.Flushed(),
            "09:30:01.000" + line + "09:30:01.000" + line + "09:30:01.200" + line + "09:30:01.400" + line);
}

TEST_F(WritersTest, JsonLinesParseBackWithEveryField) {
  MemoryStream stream;
  JsonWriter writer(stream.File());
  WriteEverything(writer, stream);

  // The newline that ends the output would leave an empty last part, which is skipped. A raw
  // newline inside a value would cut its line in two, and the halves would fail to parse.
  const QStringList lines = QString::fromStdString(stream.Flushed()).split(u'\n', Qt::SkipEmptyParts);
  std::vector<QJsonObject> events;
  for (const QString& line : lines) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    ASSERT_TRUE(document.isObject());
    events.push_back(document.object());
  }
  // One adapters line, three announcements, one dropped line, three unit events and one summary.
  // ASSERT, since the indexes up to events[8] below rely on it.
  ASSERT_EQ(events.size(), 9u);

  // Whole objects are compared, so an extra field fails as well as a missing one. QJsonObject
  // keeps no written order, so the order of fields is not checked here; the inventory test does
  // that on the raw lines.
  const QJsonArray expectedAdapters = {
      QJsonObject{{"index", 0},
                  {"address", "198.18.0.1"},
                  {"description", "lab0 (veth)"},
                  {"skipped", false},
                  {"status", 1},
                  {"statusText", "Up"}},
      QJsonObject{{"index", 1},
                  {"address", "198.18.1.1"},
                  {"description", QStringLiteral("lab1 \u001b[31m(veth)")},
                  {"skipped", false},
                  {"status", 5},
                  {"statusText", "St-5"}},
  };
  EXPECT_EQ(events[0], (QJsonObject{{"event", "adapters"}, {"adapters", expectedAdapters}}));

  // The batch's time and the receive time are both 123 ms here, so one string serves for both
  // fields. The test of receive times further down checks `received` on its own.
  const QString time = QStringLiteral("1970-01-01T09:30:00.123+09:30");
  auto announcement = [&](int adapter, const QString& adapterAddress, const QString& text,
                          const QString& unit, int serial, int id, bool isNew, int count) {
    return QJsonObject{{"event", "announcement"},
                       {"time", time},
                       {"received", time},
                       {"adapter", adapter},
                       {"adapterAddress", adapterAddress},
                       {"text", text},
                       {"unitAddress", unit},
                       {"serialNumber", serial},
                       {"unitId", id},
                       {"new", isNew},
                       {"foundCount", count}};
  };
  EXPECT_EQ(events[1], announcement(0, "198.18.0.1", "Woohoo LAB:unit:", "192.0.2.20", 12345, 7, true, 1));
  EXPECT_EQ(events[2], announcement(1, "198.18.1.1", "Woohoo LAB:unit:", "192.0.2.20", 12345, 7, false, 1));
  // Parsing turns the escapes back into the characters, so the text must come back with its
  // controls intact, unlike in the text output.
  EXPECT_EQ(events[3], announcement(1, "198.18.1.1", kHostileChars, "198.51.100.20", 65535, 0, true, 2));
  // Checks the expected string itself: 09:30:00.123 less the offset of 9:30 is 123 ms after 1970.
  EXPECT_EQ(QDateTime::fromString(time, Qt::ISODateWithMs).toMSecsSinceEpoch(), 123);

  EXPECT_EQ(
      events[4],
      (QJsonObject{{"event", "dropped"}, {"adapter", 1}, {"adapterAddress", "198.18.1.1"}, {"count", 37}}));

  const QString eventTime = QStringLiteral("1970-01-01T09:30:12.123+09:30");
  // `time` is when the event was written, `lastHeard` the unit's own last reception at 123 ms,
  // looked up in the state.
  EXPECT_EQ(events[5], (QJsonObject{{"event", "unitSilent"},
                                    {"time", eventTime},
                                    {"unitAddress", "198.51.100.20"},
                                    {"lastHeard", time}}));
  // The duration is a number in seconds, not a string: 12400 ms gives 12.4.
  EXPECT_EQ(events[6], (QJsonObject{{"event", "unitHeardAgain"},
                                    {"time", eventTime},
                                    {"unitAddress", "192.0.2.20"},
                                    {"silentFor", 12.4}}));
  // Each pair carries the text and adapter it was first heard with, so the second shows adapter 1
  // and its own text.
  const QJsonArray pairs = {
      QJsonObject{{"serialNumber", 12345}, {"unitId", 7}, {"text", "Woohoo LAB:unit:"}, {"adapter", 0}},
      QJsonObject{{"serialNumber", 44}, {"unitId", 5}, {"text", "Woohoo LAB:other:"}, {"adapter", 1}},
  };
  EXPECT_EQ(events[7], (QJsonObject{{"event", "addressConflict"},
                                    {"time", eventTime},
                                    {"unitAddress", "192.0.2.20"},
                                    {"units", pairs}}));

  // Unit 0 keeps the text, serial and id of its first announcement, while `lastHeard`, the count
  // and the adapter list take in the later ones, the conflicting one at 6123 ms included.
  const QJsonArray expectedUnits = {
      QJsonObject{{"adapter", 0},
                  {"adapterAddress", "198.18.0.1"},
                  {"firstHeard", time},
                  {"text", "Woohoo LAB:unit:"},
                  {"unitAddress", "192.0.2.20"},
                  {"serialNumber", 12345},
                  {"unitId", 7},
                  {"lastHeard", QStringLiteral("1970-01-01T09:30:06.123+09:30")},
                  {"announcements", 3},
                  {"adapters", QJsonArray{0, 1}},
                  {"silent", false},
                  {"conflict", true}},
      QJsonObject{{"adapter", 1},
                  {"adapterAddress", "198.18.1.1"},
                  {"firstHeard", time},
                  {"text", kHostileChars},
                  {"unitAddress", "198.51.100.20"},
                  {"serialNumber", 65535},
                  {"unitId", 0},
                  {"lastHeard", time},
                  {"announcements", 1},
                  {"adapters", QJsonArray{1}},
                  {"silent", true},
                  {"conflict", false}},
  };
  // An adapter with no drops is listed too, with 0.
  const QJsonArray expectedDrops = {
      QJsonObject{{"adapter", 0}, {"adapterAddress", "198.18.0.1"}, {"count", 0}},
      QJsonObject{{"adapter", 1}, {"adapterAddress", "198.18.1.1"}, {"count", 37}},
  };
  EXPECT_EQ(events[8], (QJsonObject{{"event", "summary"},
                                    {"reason", "duration"},
                                    {"foundCount", 2},
                                    {"units", expectedUnits},
                                    {"dropped", expectedDrops}}));
}

// The inventory's events carry no unit text: numbers, addresses and times only, at their edges here (the
// largest serial number and id, id 0, a unit never heard). Each kind has its fields in order; the JSON
// writer writes exactly the lines InventoryEventLine gives, in the order given.
TEST(InventoryEventWritersTest, EveryKindAsJsonAndText) {
  using Kind = InventoryEvent::Kind;
  const UnitKey boiler{12345, 7};
  // The first four values are kind, time in ms, unit key and unit address. Fields that belong to
  // one kind only are set by name afterwards, and the rest keep their defaults.
  InventoryEvent missing{Kind::UnitMissing, 12'000, boiler, kUnitA};
  missing.lastHeardMs = 5123;
  InventoryEvent recovered{Kind::UnitRecovered, 20'123, boiler, kUnitB};
  recovered.missingForMs = 12'400;
  // `unitAddress` is the new address and so equals `to`.
  InventoryEvent moved{Kind::AddressChanged, 20'123, boiler, kUnitB};
  moved.from = kUnitA;
  moved.to = kUnitB;
  InventoryEvent conflict{Kind::IdentityConflict, 20'123, boiler, kUnitA};
  conflict.addresses = {kUnitA, kUnitB};
  const std::string at12 = "\"time\":\"1970-01-01T09:30:12.000+09:30\"";
  const std::string at20 = "\"time\":\"1970-01-01T09:30:20.123+09:30\"";
  struct Case {
    InventoryEvent event;
    std::string json, text;
  };
  // The keys stand in alphabetical order, so `addresses` comes before `event` and `to` falls
  // between `time` and `unitAddress`. The second case has address 0 and no last heard time: both
  // must be written as null in JSON, and the text says "never heard" in place of a time and
  // address.
  const Case cases[] = {
      {{Kind::UnitNew, 123, {65535, 255}, kUnitA},
       R"({"event":"unitNew","serialNumber":65535,"time":"1970-01-01T09:30:00.123+09:30",)"
       R"("unitAddress":"192.0.2.20","unitId":255})",
       "unit serial 65535 id 255 new at 192.0.2.20"},
      {{Kind::UnitMissing, 12'000, {0, 0}, 0},
       R"({"event":"unitMissing","lastHeard":null,"serialNumber":0,)" + at12 +
           R"(,"unitAddress":null,"unitId":0})",
       "unit serial 0 id 0 missing (never heard)"},
      {missing,
       R"({"event":"unitMissing","lastHeard":"1970-01-01T09:30:05.123+09:30","serialNumber":12345,)" + at12 +
           R"(,"unitAddress":"192.0.2.20","unitId":7})",
       "unit serial 12345 id 7 missing (last heard 09:30:05.123 at 192.0.2.20)"},
      {recovered,
       R"({"event":"unitRecovered","missingFor":12.4,"serialNumber":12345,)" + at20 +
           R"(,"unitAddress":"198.51.100.20","unitId":7})",
       "unit serial 12345 id 7 recovered at 198.51.100.20 after 12.4 s missing"},
      {moved,
       R"({"event":"addressChanged","from":"192.0.2.20","serialNumber":12345,)" + at20 +
           R"(,"to":"198.51.100.20","unitAddress":"198.51.100.20","unitId":7})",
       "unit serial 12345 id 7 moved from 192.0.2.20 to 198.51.100.20"},
      {conflict,
       R"({"addresses":["192.0.2.20","198.51.100.20"],"event":"identityConflict","serialNumber":12345,)" +
           at20 + R"(,"unitAddress":"192.0.2.20","unitId":7})",
       "identity conflict for serial 12345 id 7: 192.0.2.20, 198.51.100.20"},
  };
  std::vector<InventoryEvent> all;
  std::string allJson, allText;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The line function adds the newline itself, so a caller must not add another.
    EXPECT_EQ(InventoryEventLine(c.event), c.json + "\n");
    MemoryStream text;
    // A span over one event checks each text line alone, which shows the failing kind by its
    // trace. The whole list is written in one call after the loop.
    TextWriter(text.File(), MarkerStyle{}).InventoryEvents(std::span(&c.event, 1));
    EXPECT_EQ(text.Flushed(), c.text + "\n");
    all.push_back(c.event);
    allJson += c.json + "\n";
    allText += c.text + "\n";
  }
  // With all events in one call, the output must be the single lines joined in order, with nothing
  // before, between or after them.
  MemoryStream json, text;
  JsonWriter(json.File()).InventoryEvents(all);
  TextWriter(text.File(), MarkerStyle{}).InventoryEvents(all);
  EXPECT_EQ(json.Flushed(), allJson);
  EXPECT_EQ(text.Flushed(), allText);
}

// An inventory that is not kept: one JSON line with the file and the reason, or one text line, copied
// to the warnings stream; a path or reason that holds control characters cannot drive the terminal.
TEST(InventoryErrorWritersTest, JsonLineAndWarningText) {
  const QString path = QStringLiteral("/tmp/inv") + QChar(0x1b) + QStringLiteral("[2J.sqlite");
  const QString reason = QStringLiteral("file is not a database");
  // This time is local while the other tests pass UTC ones; both must be written as local time
  // with the +09:30 offset.
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(20'123);
  MemoryStream json, text, warnings;
  JsonWriter(json.File()).InventoryError(path, reason, time);
  TextWriter(text.File(), MarkerStyle{}, warnings.File()).InventoryError(path, reason, time);
  EXPECT_EQ(
      json.Flushed(),
      R"({"event":"inventoryError","path":"/tmp/inv\u001b[2J.sqlite","reason":"file is not a database",)"
      R"("time":"1970-01-01T09:30:20.123+09:30"})"
      "\n");
  const std::string line =
      R"(warning: the inventory /tmp/inv\x1b[2J.sqlite is not kept: file is not a database)";
  EXPECT_EQ(text.Flushed(), line + "\n");
  EXPECT_EQ(warnings.Flushed(), "keloscanner: " + line + "\n");
}

// With an inventory the summary names the expected units not heard (an empty list when every one was);
// without one it says nothing of them (the tests above and the golden outputs hold that).
TEST_F(WritersTest, SummaryNamesTheMissingExpectedUnitsWithAnInventory) {
  const std::vector<MissingUnit> missing = {{{12345, 7}, 5123, kUnitA}, {{0, 0}, std::nullopt, 0}};
  for (const auto& list : {missing, std::vector<MissingUnit>{}}) {
    SCOPED_TRACE(list.size());
    // An empty list is not the same as no list: it must still give "Missing Units = 0" and an
    // empty JSON array.
    const RunEnd end{RunEnd::Reason::Duration, {0, 37}, list};
    MemoryStream json, text;
    JsonWriter(json.File()).Summary(rig.State(), end);
    TextWriter(text.File(), MarkerStyle{}).Summary(rig.State(), end);

    QJsonArray expected;
    for (const MissingUnit& unit : list) {
      expected.append(QJsonObject{
          {"lastAddress", unit.lastAddress ? QJsonValue("192.0.2.20") : QJsonValue(QJsonValue::Null)},
          {"lastHeard",
           unit.lastHeardMs ? QJsonValue("1970-01-01T09:30:05.123+09:30") : QJsonValue(QJsonValue::Null)},
          {"serialNumber", unit.key.serialNumber},
          {"unitId", unit.key.unitId}});
    }
    const QJsonObject summary = QJsonDocument::fromJson(QByteArray::fromStdString(json.Flushed())).object();
    // An absent key would give an undefined value, which does not equal an empty array, so the
    // empty case also proves that the key is written.
    EXPECT_EQ(summary.value("missing"), expected);
    // Missing units do not add to the found count, which stays at the rig's two units.
    EXPECT_EQ(summary.value("foundCount"), 2);

    const std::string shown = list.empty() ? "Missing Units = 0\n"
                                           : "Missing Units = 2\n"
                                             "  serial 12345 id 7  last heard 09:30:05.123 at 192.0.2.20\n"
                                             "  serial 0 id 0  never heard\n";
    // The text on both sides pins the place: right after the last unit's line and right before the
    // closing line, with nothing in between.
    EXPECT_NE(text.Flushed().find("  SILENT\n" + shown + "Ended by duration;"), std::string::npos)
        << text.Flushed();
  }
}

// The same address on two links is two skipped pairs, told apart by their interfaces; an empty set
// (every pair has a record again) is written too.
TEST(JsonWriterTest, SkippedPairsNameTheirInterfaces) {
  MemoryStream stream;
  JsonWriter writer(stream.File());
  ScanStateRig rig;
  rig.engine.skipped = {
      {htonl(0xC6120001), "lab0"}, {htonl(0xC6120001), "lab1"}, {htonl(0xC6121001), "lab16"}};
  // The writer reads the state, not the engine, so each change to the engine's list needs a
  // restart or a tick before the next call shows it.
  rig.core->OnBnClickedRestart();
  writer.AdaptersSkipped(rig.State());
  rig.engine.skipped.clear();
  rig.TickAt(0);
  writer.AdaptersSkipped(rig.State());

  const QList<QByteArray> lines = QByteArray::fromStdString(stream.Flushed()).split('\n');
  ASSERT_EQ(lines.size(), 3);  // the last line is empty
  const QJsonArray pairs = {
      QJsonObject{{"address", "198.18.0.1"}, {"interface", "lab0"}},
      QJsonObject{{"address", "198.18.0.1"}, {"interface", "lab1"}},
      QJsonObject{{"address", "198.18.16.1"}, {"interface", "lab16"}},
  };
  EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object(),
            (QJsonObject{{"event", "adaptersSkipped"},
                         {"addresses", QJsonArray{"198.18.0.1", "198.18.0.1", "198.18.16.1"}},
                         {"skipped", pairs}}));
  EXPECT_EQ(
      QJsonDocument::fromJson(lines[1]).object(),
      (QJsonObject{{"event", "adaptersSkipped"}, {"addresses", QJsonArray{}}, {"skipped", QJsonArray{}}}));
}

// Publishing drops are written like every other line: in the writer's format, and checked, so that a
// failing output ends the run however it is reached.
TEST(ScanWritersTest, PublishingDropsAreWrittenAndChecked) {
  struct Case {
    const char* name;
    bool json;
    std::string line;
  };
  const Case cases[] = {
      {"text", false, "warning: publishing: 37 messages could not be sent to the broker\n"},
      {"json", true, "{\"event\":\"publishDropped\",\"count\":37}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The return type is spelled out because the two returns give different unique_ptr types, from
    // which a lambda can't deduce one.
    const auto make = [&](std::FILE* out) -> std::unique_ptr<ScanWriter> {
      if (c.json) return std::make_unique<JsonWriter>(out);
      return std::make_unique<TextWriter>(out, MarkerStyle{});
    };
    MemoryStream stream;
    make(stream.File())->PublishDropped(37);
    EXPECT_EQ(stream.Flushed(), c.line);

    // On Linux this device opens normally but fails writes with ENOSPC. As stdio buffers the text,
    // the error shows only when the writer flushes, so this also proves that it flushes and
    // checks.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    const std::unique_ptr<ScanWriter> failing = make(full);
    std::vector<int> errors;
    // The handler has to be in place before the first write that can fail.
    failing->OnWriteError([&](int error) { errors.push_back(error); });
    failing->PublishDropped(37);
    failing->PublishDropped(38);
    // Two calls fail but one error is reported: the handler is told of the first failure only, so
    // it need not guard against repeats.
    EXPECT_EQ(errors, std::vector<int>{ENOSPC});
    // The writer is destroyed after the stream is closed, so its destructor must leave the stream
    // alone.
    std::fclose(full);
  }
}

// Whatever bytes a unit sends, every line stays one valid JSON object whose text is the unit's text.
TEST(JsonWriterTest, EveryByteValueGivesValidJson) {
  MemoryStream stream;
  JsonWriter writer(stream.File());
  std::vector<Announcement> decoded;
  // Sixteen texts of sixteen byte values each, less NUL and the colon, cover 254 values. Without
  // the colon in the middle, the only colons are those of the ending.
  for (int first = 0; first < 256; first += 16) {
    std::string text = "Woohoo ";
    for (int byte = first; byte < first + 16; ++byte)
      if (byte != ':' && byte != 0) text.push_back(static_cast<char>(byte));
    text += ":x:";
    decoded.push_back(Decoded(text, kUnitA, 1, 1));
  }
  std::vector<AcceptedAnnouncement> batch;
  for (const Announcement& announcement : decoded) batch.push_back(AcceptedOf(0, announcement, false, 1));
  const ScanStateRig rig;
  writer.Announcements(rig.State(), batch, QDateTime::currentDateTime());

  const QList<QByteArray> lines = QByteArray::fromStdString(stream.Flushed()).split('\n');
  // The byte 0x0A is in the first text, so a newline written raw would give one line too many
  // here.
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(batch.size()) + 1);  // the last line is empty
  for (std::size_t i = 0; i < batch.size(); ++i) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(lines[static_cast<qsizetype>(i)], &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[static_cast<qsizetype>(i)].toStdString();
    // The comparison is with the decoded text, which is UTF-8, not with the raw bytes the unit
    // sent.
    EXPECT_EQ(document.object().value("text").toString().toStdString(), batch[i].text);
  }
}

// Receive times are quoted from a literal kept per second: every millisecond, across seconds and before
// 1970, must read as the full conversion gives it.
TEST(JsonWriterTest, ReceiveTimesKeepTheirMilliseconds) {
  // The order matters, as the writer carries its kept second from line to line: the list stays
  // within a second, moves on, repeats a time and goes back from ...001007 to ...000124. Before
  // 1970 the second must be rounded down: -1 is 09:29:59.999 local time, but plain integer
  // division would put it in second 0. The 007 checks the leading zeros.
  const std::int64_t times[] = {0,
                                999,
                                1000,
                                1001,
                                59'999,
                                60'000,
                                1'700'000'000'123,
                                1'700'000'000'123,
                                1'700'000'001'007,
                                1'700'000'000'124,
                                -1,
                                -1000,
                                -1001};
  std::vector<Announcement> decoded;
  for (const std::int64_t ms : times) decoded.push_back(Decoded("Woohoo LAB:unit:", kUnitA, 1, 1, ms));
  std::vector<AcceptedAnnouncement> batch;
  for (const Announcement& announcement : decoded) batch.push_back(AcceptedOf(0, announcement, false, 1));
  MemoryStream stream;
  JsonWriter writer(stream.File());
  const ScanStateRig rig;
  writer.Announcements(rig.State(), batch, QDateTime::currentDateTime());

  const QList<QByteArray> lines = QByteArray::fromStdString(stream.Flushed()).split('\n');
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(times)) + 1);
  for (std::size_t i = 0; i < std::size(times); ++i) {
    const QJsonObject line = QJsonDocument::fromJson(lines[static_cast<qsizetype>(i)]).object();
    // The full conversion serves as the reference, so this holds for whatever shortcut the writer
    // takes.
    EXPECT_EQ(line.value("received").toString(), IsoTimeWithOffset(times[i])) << times[i];
  }
}

// `literal` includes the surrounding quotes, as it is searched for in the raw output.
struct EscapeCase {
  const char* name;
  std::string text;     // as the unit sends it (Windows-1252)
  std::string literal;  // the JSON string written for it
};

// gtest finds this through the argument's namespace, so it must stay in the same one as
// EscapeCase. Without it a failure would print the struct's bytes.
void PrintTo(const EscapeCase& c, std::ostream* out) {
  *out << c.name;
}

class JsonEscapeTest : public testing::TestWithParam<EscapeCase> {};

// DEL and the C1 controls are written as \u00XX, so no raw control byte reaches a terminal that shows
// the file; printable characters around them stay as they are.
TEST_P(JsonEscapeTest, ControlCharactersAreEscaped) {
  MemoryStream stream;
  JsonWriter writer(stream.File());
  const Announcement decoded = Decoded(GetParam().text, kUnitA, 1, 1);
  const std::vector<AcceptedAnnouncement> batch = {AcceptedOf(0, decoded, false, 1)};
  ScanStateRig rig{{{htonl(0xC6120001), "lab0", 1}}};
  writer.Announcements(rig.State(), batch, QDateTime::currentDateTime());
  // The text is written by two paths: from the batch above, and from the unit's record in the
  // summary below. The rig must hear it before the summary, or there would be no unit to show.
  rig.Hear(0, decoded);
  writer.Summary(rig.State(), RunEnd{});
  const std::string output = stream.Flushed();
  // The raw output is searched instead of being parsed, because JSON allows DEL and C1 characters
  // unescaped and a parser would accept them.
  const std::string field = "\"text\":" + GetParam().literal;
  const std::size_t first = output.find(field);
  EXPECT_NE(first, std::string::npos) << output;
  // Starting one past the first match finds the summary's copy. If there was no first match, npos
  // + 1 wraps to 0 and this check fails as well.
  EXPECT_NE(output.find(field, first + 1), std::string::npos) << "summary: " << output;
}

// 0x80 is not a C1 control but €, so it stays as E2 82 AC next to the escaped 0x9D. 0xA0 lies just
// past the C1 range, which ends at 0x9F, and stays too. The names become part of the test names,
// where gtest takes only letters, digits and underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonEscapeTest,
    testing::Values(EscapeCase{"Del", "Woohoo \x7f:x:", R"("Woohoo \u007f:x:")"},
                    EscapeCase{"C1From0x81", "Woohoo \x81:x:", R"("Woohoo \u0081:x:")"},
                    EscapeCase{"C1From0x90", "Woohoo \x90:x:", R"("Woohoo \u0090:x:")"},
                    EscapeCase{"C1AmongText",
                               "Woohoo \xe9\x9d\x80:x:", "\"Woohoo \xc3\xa9\\u009d\xe2\x82\xac:x:\""},
                    EscapeCase{"NoBreakSpaceStays", "Woohoo \xa0:x:", "\"Woohoo \xc2\xa0:x:\""},
                    EscapeCase{"C0AndQuote", "Woohoo \x1b\"\\:x:", R"("Woohoo \u001b\"\\:x:")"}),
    [](const testing::TestParamInfo<EscapeCase>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// Each text's JSON string is kept per text id until the next restart, when the registry names texts
// afresh: after one, an id (even one whose text lies where the old one did) reads its new text.
TEST(JsonWriterTest, ARestartForgetsEachTextIdsString) {
  MemoryStream stream;
  JsonWriter writer(stream.File());
  const ScanStateRig rig;
  // A writable array that `accepted.text` views without copying, so that the text can change while
  // its address, length and id 4 stay the same.
  char text[] = "Woohoo \x1b:a:";
  AcceptedAnnouncement accepted;
  accepted.text = text;
  accepted.textId = 4;
  const QDateTime heard = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  writer.Adapters(rig.State());
  writer.Announcements(rig.State(), std::span(&accepted, 1), heard);
  // Index 7 is the byte after "Woohoo ", the ESC. With id and address unchanged, nothing in the
  // announcement itself tells the writer that its kept string is out of date.
  text[7] = '\x7f';
  // This call is what tells the writer of a restart and drops the kept strings. It has to come
  // before the first announcements that use the new ids, or they would be written with old texts.
  writer.Adapters(rig.State());
  writer.Announcements(rig.State(), std::span(&accepted, 1), heard);

  const QList<QByteArray> lines = QByteArray::fromStdString(stream.Flushed()).split('\n');
  // Two adapters lines, two announcements and the empty part after the last newline, so the
  // announcements are at 1 and 3.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("text").toString(), "Woohoo \x1b:a:");
  EXPECT_EQ(QJsonDocument::fromJson(lines[3]).object().value("text").toString(), "Woohoo \x7f:a:");
}

}  // namespace
