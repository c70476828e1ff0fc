// The encoders against the toolkit's JSON writer they replaced, the CSV rules of the saves, the time
// format's per-second cache, and the announcement line's fast path against the general encoder.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "announcement_line.h"
#include "csv_encoder.h"
#include "display_text.h"
#include "hostile_texts.h"
#include "json_encoder.h"
#include "toolkit_json.h"

namespace {

std::string JsonText(std::string_view bytes) {
  std::string out;
  AppendJsonText(out, bytes);
  return out;
}

// Texts whose escaping or repair has an edge: every byte value alone, malformed and overlong
// sequences, encoded surrogates, the byte-order mark, noncharacters, four-byte characters, characters
// cut short at the end, and the hostile announcement texts.
std::vector<std::pair<std::string, std::string>> EdgeTexts() {
  std::vector<std::pair<std::string, std::string>> texts;
  // Between a and b, a byte from 0xC2 to 0xF4 is a lead without its continuation, so the repair
  // must not swallow the b.
  for (int byte = 0; byte < 256; ++byte)
    texts.push_back({"byte " + std::to_string(byte), "a" + std::string(1, static_cast<char>(byte)) + "b"});
  // An explicit length lets a std::string carry the NUL that would end a plain literal. A literal
  // is split where a hex escape meets a letter such as e, which would be read as one more hex
  // digit.
  const std::pair<const char*, std::string> sequences[] = {
      {"every C1 as UTF-8", "\xc2\x80\xc2\x9f\xc2\xa0\xc2\xbf"},
      {"overlong slash", "\xc0\xaf"},
      {"overlong three bytes", "\xe0\x80\xaf"},
      {"encoded surrogate", "\xed\xa0\x80\xed\xbf\xbf"},
      {"surrogate pair as two", "\xed\xa0\xbd\xed\xb8\x80"},
      {"byte-order mark", "\xef\xbb\xbfstart"},
      {"noncharacters", "\xef\xbf\xbe\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
      {"four bytes", "\xf0\x9f\x98\x80 \xf0\x90\x80\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
      {"cut at the end", "x\xe2\x82"},
      {"cut inside", "x\xe2\x82y\xf0\x9f\x98z"},
      {"lone continuations", "\x80\x80\xbf"},
      {"five-byte lead", "\xf8\x88\x80\x80\x80"},
      {"NUL inside", std::string("a\0b", 3)},
      {"quotes and escapes", "\"\\/\b\f\n\r\t\x1b"},
      {"bidirectional override",
       "\xe2\x80\xae"
       "exe.txt"},
  };
  for (const auto& [name, bytes] : sequences) texts.push_back({name, bytes});
  for (const HostileText& hostile : HostileTexts()) {
    texts.push_back({std::string(hostile.name) + " raw", hostile.bytes});
    texts.push_back({std::string(hostile.name) + " decoded", Cp1252ToUtf8Reference(hostile.bytes)});
  }
  // FastLinesAreTheGeneralEncodersLines derives adapter, serial number and flags from a text's
  // position here, so an entry put in the middle changes the pairings after it.
  return texts;
}

TEST(JsonEncoderTest, TextsComeOutAsTheToolkitWroteThem) {
  for (const auto& [name, bytes] : EdgeTexts()) EXPECT_EQ(JsonText(bytes), ToolkitJsonText(bytes)) << name;
}

TEST(JsonEncoderTest, NumbersComeOutAsTheToolkitWroteThem) {
  // Edges of double: 5e-324 is the smallest subnormal, 1.7976931348623157e308 the largest finite
  // value, and 9007199254740993 (2^53 + 1) is stored as 9007199254740992. -0.0 compares equal to
  // 0.0, so only the text can tell them apart.
  const double numbers[] = {0.0,
                            12.4,
                            12.0,
                            0.1,
                            1.0 / 3.0,
                            -2.5,
                            1e21,
                            1e-7,
                            123456789.125,
                            5e-324,
                            1.7976931348623157e308,
                            9007199254740993.0,
                            -0.0,
                            100.0,
                            0.05};
  for (const double number : numbers) {
    std::string out;
    AppendJsonNumber(out, number);
    EXPECT_EQ(out, ToolkitJsonLiteral(number)) << number;
  }
  // JSON has no literal for these, so the expectation is a fixed null and not the toolkit's text.
  for (const double odd :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    std::string out;
    AppendJsonNumber(out, odd);
    EXPECT_EQ(out, "null");
  }
}

TEST(JsonEncoderTest, NestedObjectsAndListsMakeOneCompactRecordEach) {
  std::string out;
  JsonEncoder json(out, "\n");
  // Both records go through one encoder, so a comma or nesting level left over from the first
  // would spoil the second.
  for (int record = 0; record < 2; ++record) {
    json.StartObject();
    json.StartList("a");
    json.End();
    json.Attr("n", nullptr);
    json.StartList("units");
    for (int i = 0; i < 2; ++i) {
      json.StartObject();
      json.Attr("id", i);
      json.StartList("ids");
      json.Data(i);
      json.Data(-7);
      json.End();
      // The first End closes the empty object o, the second the unit, giving
      // {"id":0,"ids":[0,-7],"o":{}} for i = 0.
      json.StartObject("o");
      json.End();
      json.End();
    }
    json.End();
    json.StartList("names");
    json.Data("x\"y");
    json.End();
    json.Attr("flag", record == 1);
    // 2^60 does not fit in 32 bits; it must come out with all its digits, 1152921504606846976, and
    // no exponent.
    json.Attr("big", std::int64_t{1} << 60);
    json.Attr("t", Timestamp{0});
    json.End();
  }
  const std::string epoch = IsoTimeWithOffset(std::int64_t{0}).toStdString();
  // The percent sign holds the place of flag, the one value that differs between the records:
  // false, then true. find takes the first percent sign, so none may be added before it.
  const std::string record =
      R"({"a":[],"n":null,"units":[{"id":0,"ids":[0,-7],"o":{}},{"id":1,"ids":[1,-7],"o":{}}],)"
      R"("names":["x\"y"],"flag":%,"big":1152921504606846976,"t":")" +
      epoch + "\"}\n";
  std::string expected = record;
  expected.replace(expected.find('%'), 1, "false");
  std::string second = record;
  second.replace(second.find('%'), 1, "true");
  EXPECT_EQ(out, expected + second);
}

TEST(CsvEncoderTest, RecordsFollowTheCsvRules) {
  std::string out;
  const std::string_view names[] = {"plain", "needs, quoting"};
  AppendCsvHeader(out, names);
  CsvEncoder csv(out);
  // Input and expected field: a comma, quote, CR or LF puts the field in quotes, and a quote
  // inside is doubled; other control characters and the empty text stay bare.
  const std::pair<std::string, std::string> texts[] = {
      {"plain", "plain"},
      {"a,b", R"("a,b")"},
      {"say \"hi\"", R"("say ""hi""")"},
      {"cr\rlf\n", "\"cr\rlf\n\""},
      {"", ""},
      {"\x1b\x7f", "\x1b\x7f"},
  };
  std::string expected = "plain,\"needs, quoting\"\r\n";
  for (const auto& [text, field] : texts) {
    csv.StartObject();
    csv.Attr("text", text);
    // Null, like the empty list below, still takes a field, left empty, so the later columns keep
    // their places.
    csv.Attr("missing", nullptr);
    // A list becomes one field joined by spaces, here 0 15, and quoting applies to the joined
    // text: x,y and z give "x,y z".
    csv.StartList("numbers");
    csv.Data(0);
    csv.Data(15);
    csv.End();
    csv.StartList("none");
    csv.End();
    csv.StartList("words");
    csv.Data("x,y");
    csv.Data("z");
    csv.End();
    // The nested object takes no field of its own; its two attributes become columns of the
    // record.
    csv.StartObject("nested");
    csv.Attr("flag", false);
    csv.Attr("seconds", 12.4);
    csv.End();
    csv.Attr("count", -3);
    csv.Attr("t", Timestamp{0});
    csv.End();
    expected += field + ",,0 15,,\"x,y z\",false,12.4,-3," +
                IsoTimeWithOffset(std::int64_t{0}).toStdString() + "\r\n";
  }
  EXPECT_EQ(out, expected);
}

// The text is made once per second and its milliseconds filled in: every time, in any order, across
// seconds and before 1970, reads as the full conversion gives it.
TEST(IsoTimeTextTest, EveryTimeReadsAsTheFullConversion) {
  // The repeated 1'700'000'000'123 stays in one second, the next value moves to another with
  // milliseconds padded to 007, and the one after goes back. Before 1970 the second must be
  // rounded down: -1 is second -1 plus 999 ms and -1001 is second -2 plus 999 ms, where plain
  // division gives 0 and -1.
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
                                -999,
                                -1000,
                                -1001,
                                0,
                                5};
  // One object serves all the times, since a new one for each would never use its cache.
  IsoTimeText text;
  for (const std::int64_t ms : times) EXPECT_EQ(text(ms), IsoTimeWithOffset(ms).toStdString()) << ms;
}

// The general encoder's line for an announcement, made afresh.
std::string GeneralLine(const AcceptedAnnouncement& accepted, std::int64_t heardMs,
                        std::optional<std::string_view> adapterAddress) {
  std::string out;
  JsonEncoder json(out, "\n");
  WriteAnnouncementEvent(json, accepted, heardMs, adapterAddress);
  return out;
}

TEST(AnnouncementLinesTest, FastLinesAreTheGeneralEncodersLines) {
  AnnouncementLines lines;
  // Records 0 and 2; the table has no record 1 or 3, whose address is null.
  const ListedAdapter records[] = {{0, htonl(0xC6120001), "lab0", 1}, {2, htonl(0xC6120201), "lab2", 1}};
  // The record number is not the position in records: number 2 lies at position 1. addressOf must
  // name the same addresses as text, so 0xC6120201 is 198.18.2.1.
  const auto recordOf = [&](int adapter) -> const ListedAdapter* {
    return adapter == 0 ? &records[0] : adapter == 2 ? &records[1] : nullptr;
  };
  const auto addressOf = [&](int adapter) -> std::optional<std::string_view> {
    if (adapter == 0) return "198.18.0.1";
    if (adapter == 2) return "198.18.2.1";
    return std::nullopt;
  };
  const std::vector<std::pair<std::string, std::string>> texts = EdgeTexts();
  const std::int64_t heardMs = 1'700'000'000'500;
  lines.SetHeard(heardMs);
  for (int pass = 0; pass < 2; ++pass) {  // the second pass takes every text and record from the cache
    for (std::size_t i = 0; i < texts.size(); ++i) {
      AcceptedAnnouncement accepted;
      accepted.adapterIndex = static_cast<int>(i % 4);
      // Each step changes all four octets; the unsigned sum wraps by definition, as at i = 64,
      // where it becomes 0x00404240.
      accepted.unitAddress = 0xC0000200u + static_cast<std::uint32_t>(i) * 0x01010101u;
      accepted.serialNumber = static_cast<int>(i * 997 % 65536);
      accepted.unitId = static_cast<int>(i % 256);
      // Starts one second before heardMs and moves in 7 ms steps; at i = 72 it enters the next
      // second at 4 ms, which tests both the change of second and the padding.
      accepted.received.wallMs = heardMs - 1000 + static_cast<std::int64_t>(i) * 7;
      accepted.text = texts[i].second;
      accepted.textId = static_cast<std::uint32_t>(i);
      accepted.isNew = i % 2 == 0;
      accepted.foundCount = static_cast<int>(i) * 1000;
      std::string fast;
      lines.Append(fast, accepted, recordOf(accepted.adapterIndex));
      EXPECT_EQ(fast, GeneralLine(accepted, heardMs, addressOf(accepted.adapterIndex))) << texts[i].first;
    }
  }
}

// A text id names another text after a restart, even one that lies where the old one did.
TEST(AnnouncementLinesTest, ARestartForgetsTheTextsAndRecordsOfTheLastRun) {
  AnnouncementLines lines;
  const ListedAdapter before{0, htonl(0xC6120001), "lab0", 1};
  lines.SetHeard(0);
  // A writable array, so that the text can change under the same address, length and id. Index 7
  // is the escape character, right after the seven characters of "Woohoo ".
  char text[] = "Woohoo \x1b:a:";
  AcceptedAnnouncement accepted;
  accepted.text = text;
  accepted.textId = 3;
  std::string first;
  lines.Append(first, accepted, &before);
  EXPECT_EQ(first, GeneralLine(accepted, 0, "198.18.0.1"));

  lines.Restart();
  const ListedAdapter after{0, htonl(0xC6120009), "lab0", 1};
  text[7] = '\x7f';
  std::string second;
  lines.Append(second, accepted, &after);
  EXPECT_EQ(second, GeneralLine(accepted, 0, "198.18.0.9"));
}

// A record added while following the host may take a number that had none: its lines name it from then on.
TEST(AnnouncementLinesTest, AnAddedRecordIsNamedFromItsNextLine) {
  AnnouncementLines lines;
  lines.SetHeard(0);
  AcceptedAnnouncement accepted;
  accepted.text = "Woohoo LAB:unit:";
  accepted.adapterIndex = 4;
  std::string before;
  lines.Append(before, accepted, nullptr);
  EXPECT_EQ(before, GeneralLine(accepted, 0, std::nullopt));

  const ListedAdapter added{4, htonl(0xC6120401), "lab4", 1};
  // Has to come before the next Append: the line above was made with no record for number 4, and
  // that cached lack of an address could otherwise stay.
  lines.ForgetAdapter(4);
  std::string after;
  lines.Append(after, accepted, &added);
  EXPECT_EQ(after, GeneralLine(accepted, 0, "198.18.4.1"));
}

}  // namespace
