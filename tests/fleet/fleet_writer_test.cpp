// The fleet view's text and JSON output of what the broker delivered, hostile texts included.
#include "fleet_writer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "display_text.h"
#include "fleet_view.h"
#include "inventory_event_line.h"
#include "inventory_event_text.h"
#include "memory_stream.h"

namespace {

// ESC sequences, a C1 control, a backslash: what a unit (or a forged payload) may carry.
const char kHostile[] = "Woohoo \x1b[2J\x1b]0;x\x07 \xc2\x9b \\ q:";

QByteArray Payload(const char* text, bool silent) {
  QJsonObject unit{{"unitAddress", "192.0.2.20"},
                   {"text", QString::fromUtf8(text)},
                   {"serialNumber", 12},
                   {"unitId", 3},
                   {"firstHeard", "2026-12-15T20:21:12.769+00:00"},
                   {"lastHeard", "2026-12-15T20:21:15.769+00:00"},
                   {"announcements", 4},
                   {"adapters", QJsonArray{1}},
                   {"silent", silent},
                   {"conflict", true}};
  return QJsonDocument(unit).toJson(QJsonDocument::Compact);
}

// No C0 control but the line end, no DEL, no C1 control as raw bytes; in text for a person no
// bidirectional embedding, override or isolate either. `ours` are the writer's own sequences.
void ExpectNoRawControls(const std::string& text, bool forAPerson, std::vector<std::string> ours = {}) {
  std::string rest = text;
  for (const std::string& sequence : ours)
    for (std::size_t at; (at = rest.find(sequence)) != std::string::npos;) rest.erase(at, sequence.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto byte = static_cast<unsigned char>(rest[i]);
    const auto next = i + 1 < rest.size() ? static_cast<unsigned char>(rest[i + 1]) : 0;
    const auto third = i + 2 < rest.size() ? static_cast<unsigned char>(rest[i + 2]) : 0;
    const bool c1 = byte == 0xC2 && (next & 0xE0) == 0x80;
    const bool bidi = byte == 0xE2 && ((next == 0x80 && third >= 0xAA && third <= 0xAE) ||
                                       (next == 0x81 && third >= 0xA6 && third <= 0xA9));
    EXPECT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7F || c1 || (forAPerson && bidi))
        << "raw control at " << i << " of " << text;
  }
}

TEST(FleetWriterTest, TextLinesAndTheLiveTableShowHostileTextsEscapedWithTheirFlags) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live table" : "appended lines");
    MemoryStream out;
    FleetView view(QStringLiteral("kelo"));
    FleetTextWriter writer(out.File(), view, live, [] { return TerminalSize{200, 50}; });
    QObject::connect(&view, &FleetView::unitChanged, [&](const FleetRow& row) { writer.UnitChanged(row); });
    QObject::connect(&view, &FleetView::scannerOffline,
                     [&](const QString& s) { writer.ScannerChanged(s, false); });
    view.OnMessage("kelo/hall-3/units/192.0.2.20", Payload(kHostile, true));
    view.OnMessage("kelo/hall-3/status", R"({"state":"offline"})");
    view.OnMessage("kelo/hall-3/units/192.0.2.20", Payload(kHostile, true));
    writer.Redraw();
    writer.Summary(view, std::nullopt);

    const std::string text = out.Flushed();
    ExpectNoRawControls(text, true, {"\r\x1b[J"});
    const std::string row = R"(Woohoo \x1b[2J\x1b]0;x\x07 \u009b \\ q:)";
    EXPECT_NE(text.find("hall-3            192:0:2:20       " + row), std::string::npos) << text;
    EXPECT_NE(text.find(" silent conflict offline\n"), std::string::npos) << text;
    EXPECT_EQ(live, text.find("\r\x1b[J") != std::string::npos);
    EXPECT_TRUE(text.ends_with("Fleet: 1 units from 1 scanners (0 online)\n")) << text;
  }
}

TEST(FleetWriterTest, JsonLinesStayValidAndCarryTheScanner) {
  MemoryStream out;
  FleetView view(QStringLiteral("kelo"));
  FleetJsonWriter writer(out.File());
  QObject::connect(&view, &FleetView::unitChanged, [&](const FleetRow& row) { writer.UnitChanged(row); });
  view.OnMessage("kelo/hall-3/units/192.0.2.20", Payload(kHostile, false));
  view.OnMessage("kelo/hall-3/units/192.0.2.21", "{broken");
  writer.Summary(view, std::nullopt);

  const QList<QByteArray> lines = QByteArray::fromStdString(out.Flushed()).trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2);
  const QJsonObject unit = QJsonDocument::fromJson(lines[0]).object();
  EXPECT_EQ(unit.value("event"), "fleetUnit");
  EXPECT_EQ(unit.value("scanner"), "hall-3");
  EXPECT_EQ(unit.value("text"), QString::fromUtf8(kHostile));
  EXPECT_EQ(unit.value("lastHeard").toString().left(10), "2026-12-15");
  const QJsonObject summary = QJsonDocument::fromJson(lines[1]).object();
  EXPECT_EQ(summary.value("event"), "fleetSummary");
  EXPECT_EQ(summary.value("units"), 1);
  EXPECT_EQ(summary.value("malformed"), 1);
  ExpectNoRawControls(out.Flushed(), false);
}

struct EscapeCase {
  const char* name;
  const char* text;   // UTF-8, as a scanner published it
  const char* shown;  // in the text table and the text lines
  const char* json;   // inside the JSON string
};

// Everything a terminal would act on is shown escaped for a person, and JSON carries DEL and C1 as
// \u00XX (valid either way, but raw in a file someone shows). Bidirectional controls are plain text to
// JSON; a person's terminal would reorder the row with them.
TEST(FleetWriterTest, DelC1AndDirectionOverridesAreEscapedInTextAndJson) {
  const EscapeCase cases[] = {
      {"DEL", "a\x7f:", R"(a\x7f:)", R"(a\u007f:)"},
      {"C1 0x81 0x8d 0x8f", "a\xc2\x81\xc2\x8d\xc2\x8f:", R"(a\u0081\u008d\u008f:)",
       R"(a\u0081\u008d\u008f:)"},
      {"C1 DCS and OSC",
       "a\xc2\x90"
       "1$r\xc2\x9d"
       "0;x:",
       R"(a\u00901$r\u009d0;x:)", R"(a\u00901$r\u009d0;x:)"},
      {"right-to-left override", "a\xe2\x80\xaegnp.exe:", R"(a\u202egnp.exe:)", "a\xe2\x80\xaegnp.exe:"},
      {"isolate",
       "a\xe2\x81\xa7"
       "b\xe2\x81\xa9:",
       R"(a\u2067b\u2069:)",
       "a\xe2\x81\xa7"
       "b\xe2\x81\xa9:"},
  };
  // The scanner's name is as untrusted as the texts; the topic allows direction overrides in it.
  const QString scanner = QString::fromUtf8("hall\xe2\x80\xae-3");
  const QByteArray topic = "kelo/" + scanner.toUtf8() + "/units/192.0.2.20";
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool live : {false, true}) {
      MemoryStream out;
      FleetView view(QStringLiteral("kelo"));
      FleetTextWriter writer(out.File(), view, live);
      QObject::connect(&view, &FleetView::unitChanged, [&](const FleetRow& row) { writer.UnitChanged(row); });
      QObject::connect(&view, &FleetView::scannerOnline,
                       [&](const QString& s) { writer.ScannerChanged(s, true); });
      view.OnMessage("kelo/" + scanner.toUtf8() + "/status", R"({"state":"online"})");
      view.OnMessage(topic, Payload(c.text, false));
      writer.Redraw();
      const std::string text = out.Flushed();
      ExpectNoRawControls(text, true, {"\r\x1b[J"});
      EXPECT_NE(text.find(std::string(R"(hall\u202e-3)")), std::string::npos) << text;
      EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    }

    MemoryStream out;
    FleetView view(QStringLiteral("kelo"));
    FleetJsonWriter writer(out.File());
    QObject::connect(&view, &FleetView::unitChanged, [&](const FleetRow& row) { writer.UnitChanged(row); });
    view.OnMessage(topic, Payload(c.text, false));
    const std::string line = out.Flushed();
    ExpectNoRawControls(line, false);
    EXPECT_NE(line.find(std::string(R"("text":")") + c.json + "\""), std::string::npos) << line;
    const QJsonObject unit = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    EXPECT_EQ(unit.value("text"), QString::fromUtf8(c.text));
    EXPECT_EQ(unit.value("scanner"), scanner);
  }
}

QByteArray PayloadAt(const std::string& text, const char* lastHeard, int lastOctet = 20) {
  QJsonObject unit = QJsonDocument::fromJson(Payload(text.c_str(), false)).object();
  unit.insert("lastHeard", lastHeard);
  unit.insert("unitAddress", "192.0.2." + QString::number(lastOctet));
  return QJsonDocument(unit).toJson(QJsonDocument::Compact);
}

// The lines of each drawing of the live table: what follows each "back to the start and clear".
std::vector<std::vector<std::string>> Drawings(const std::string& output, const std::string& clear) {
  std::vector<std::vector<std::string>> drawings;
  std::size_t at = 0;
  while ((at = output.find(clear, at)) != std::string::npos) {
    at += clear.size();
    const std::size_t end = output.find("\r\x1b[", at);
    std::vector<std::string>& lines = drawings.emplace_back();
    std::size_t start = at;
    for (std::size_t newline; (newline = output.find('\n', start)) < end; start = newline + 1)
      lines.push_back(output.substr(start, newline - start));
  }
  return drawings;
}

// The live table on a terminal of a given size: no line wider than the terminal (a text of 400 kB
// and wide characters included), no more lines than it has rows less the cursor's, the rest counted,
// and each redraw drawn over the last one, a resize included.
TEST(FleetWriterTest, LiveTableFitsTheTerminalAndRedrawsInPlace) {
  struct Case {
    TerminalSize size;
    std::size_t rowsShown;
    const char* more;  // the last line, when not every unit fits
  };
  const Case cases[] = {
      {{60, 8}, 5, "5 more units"},
      {{40, 3}, 0, "10 more units"},
      {{200, 40}, 10, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows));
    MemoryStream out;
    FleetView view(QStringLiteral("kelo"));
    TerminalSize size{20, 5};
    FleetTextWriter writer(out.File(), view, true, [&] { return size; });
    QObject::connect(&view, &FleetView::unitChanged, [&](const FleetRow& row) { writer.UnitChanged(row); });
    for (std::uint32_t i = 0; i < 10; ++i) {
      std::string text = "Woohoo \xe6\xb0\xb4\xe6\xb3\xb5 pump " + std::to_string(i) + ":";  // 水泵
      if (i == 0) text += std::string(400'000, 'w');
      const int octet = static_cast<int>(20 + i);
      view.OnMessage("kelo/hall-3/units/192.0.2." + QByteArray::number(octet),
                     PayloadAt(text, "2026-12-15T20:21:15.769+00:00", octet));
    }
    ASSERT_EQ(view.Units().size(), 10u);
    writer.Redraw();  // the small terminal first
    size = c.size;
    writer.Redraw();  // resized: drawn again, over the first drawing
    writer.Redraw();  // nothing changed: nothing drawn

    const std::string output = out.Flushed();
    ASSERT_TRUE(output.starts_with("\r\x1b[J")) << output.substr(0, 40);
    const std::vector<std::vector<std::string>> drawings = Drawings(output, "\x1b[J");
    ASSERT_EQ(drawings.size(), 2u);
    EXPECT_NE(output.find("\r\x1b[" + std::to_string(drawings[0].size()) + "A\x1b[J"), std::string::npos);
    const std::vector<std::string>& lines = drawings[1];
    EXPECT_LE(lines.size(), static_cast<std::size_t>(c.size.rows - 1));
    EXPECT_EQ(lines.size(), 1 + c.rowsShown + (c.more ? 1 : 0));
    for (const std::string& line : lines)
      EXPECT_LE(DisplayWidth(line), static_cast<std::size_t>(c.size.columns)) << line;
    EXPECT_TRUE(lines[0].starts_with("Scanner")) << lines[0];
    if (c.more) {
      EXPECT_EQ(lines.back(), c.more);
    }
    if (c.rowsShown > 1) {
      EXPECT_NE(lines[2].find("\xe6\xb0\xb4\xe6\xb3\xb5 pump 1:"), std::string::npos) << lines[2];
    }
    EXPECT_LT(output.size(), 4u * 200 * 40);
  }
}

// The fleet's inventory events: in JSON the scan's lines byte for byte; as text a line each, which on a
// terminal takes the table's place, the table drawn afresh below it.
TEST(FleetWriterTest, InventoryEventsAreWrittenAsTheScanWritesThemAndAboveTheLiveTable) {
  InventoryEvent missing{InventoryEvent::Kind::UnitMissing, 1'800'000'000'000, {12345, 7}, 0xC0000214};
  missing.lastHeardMs = 1'799'999'990'000;
  const InventoryEvent added{InventoryEvent::Kind::UnitNew, 1'800'000'000'500, {44, 5}, 0xC0000215};
  const std::vector<InventoryEvent> events = {missing, added};
  {
    MemoryStream out;
    FleetJsonWriter writer(out.File());
    writer.InventoryEvents(events);
    EXPECT_EQ(out.Flushed(), InventoryEventLine(missing) + InventoryEventLine(added));
  }
  {
    MemoryStream out;
    FleetView view(QStringLiteral("kelo"));
    FleetTextWriter writer(out.File(), view, false);
    writer.InventoryEvents(events);
    EXPECT_EQ(out.Flushed(), InventoryEventText(missing) + InventoryEventText(added));
    EXPECT_EQ(InventoryEventText(added), "unit serial 44 id 5 new at 192.0.2.21\n");
  }
  {
    MemoryStream out;
    FleetView view(QStringLiteral("kelo"));
    FleetTextWriter writer(out.File(), view, true, [] { return TerminalSize{80, 10}; });
    view.OnMessage("kelo/hall-3/units/192.0.2.20", Payload("Woohoo pump:", false));
    writer.Redraw();  // the header and one row
    writer.InventoryEvents(events);
    writer.Redraw();
    const std::string output = out.Flushed();
    const std::size_t lines =
        output.find("\r\x1b[2A\x1b[J" + InventoryEventText(missing) + InventoryEventText(added));
    ASSERT_NE(lines, std::string::npos) << output;
    // Drawn again below the lines, over nothing of them.
    EXPECT_NE(output.find("\r\x1b[JScanner", lines), std::string::npos) << output;
  }
}

// With an inventory the summary names the expected units not heard, as the scan's summary does; without
// one it has no `missing` at all.
TEST(FleetWriterTest, TheSummaryNamesTheMissingUnitsOnlyWithAnInventory) {
  const FleetView view(QStringLiteral("kelo"));
  const std::vector<MissingUnit> missing = {{{12345, 7}, 1'799'999'990'000, 0xC0000214}, {{44, 0}, {}, 0}};
  for (const bool withInventory : {false, true}) {
    SCOPED_TRACE(withInventory ? "with an inventory" : "without one");
    const auto told = withInventory ? std::optional(missing) : std::nullopt;
    MemoryStream json;
    FleetJsonWriter jsonWriter(json.File());
    jsonWriter.Summary(view, told);
    const QJsonObject summary = QJsonDocument::fromJson(QByteArray::fromStdString(json.Flushed())).object();
    EXPECT_EQ(summary.contains("missing"), withInventory);
    MemoryStream text;
    FleetTextWriter textWriter(text.File(), view, false);
    textWriter.Summary(view, told);
    EXPECT_EQ(text.Flushed().find("Missing Units"),
              withInventory ? text.Flushed().find('\n') + 1 : std::string::npos)
        << text.Flushed();
    if (!withInventory) continue;
    const QJsonArray entries = summary.value("missing").toArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toObject().value("lastAddress"), "192.0.2.20");
    EXPECT_EQ(entries[0].toObject().value("serialNumber"), 12345);
    EXPECT_TRUE(entries[1].toObject().value("lastHeard").isNull());
    EXPECT_TRUE(entries[1].toObject().value("lastAddress").isNull());
    EXPECT_NE(text.Flushed().find(MissingUnitsText(missing)), std::string::npos) << text.Flushed();
  }
}

// A unit left from the scanner's earlier run is flagged stale, never shown as heard; two instances
// under one name are flagged and told.
TEST(FleetWriterTest, StaleUnitsAndClashingScannersAreShown) {
  const QByteArray status =
      R"({"state":"online","scanner":"hall-3","runStarted":"2026-12-15T20:30:00.000+00:00","instance":"a1"})";
  const QByteArray second =
      R"({"state":"online","scanner":"hall-3","runStarted":"2026-12-15T20:30:00.000+00:00","instance":"b2"})";
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    MemoryStream out;
    FleetView view(QStringLiteral("kelo"));
    std::unique_ptr<FleetWriter> writer;
    if (json)
      writer = std::make_unique<FleetJsonWriter>(out.File());
    else
      writer = std::make_unique<FleetTextWriter>(out.File(), view, false);
    QObject::connect(&view, &FleetView::unitChanged, [&](const FleetRow& row) { writer->UnitChanged(row); });
    QObject::connect(&view, &FleetView::scannerClash, [&](const QString& s) { writer->ScannerClash(s); });
    view.OnMessage("kelo/hall-3/status", status);
    view.OnMessage("kelo/hall-3/units/192.0.2.20", PayloadAt("Woohoo old:", "2026-12-15T20:29:59.999+00:00"));
    view.OnMessage("kelo/hall-3/units/192.0.2.21",
                   PayloadAt("Woohoo new:", "2026-12-15T20:30:00.000+00:00", 21));
    view.OnMessage("kelo/hall-3/status", second);
    view.OnMessage("kelo/hall-3/units/192.0.2.21",
                   PayloadAt("Woohoo new:", "2026-12-15T20:30:05.000+00:00", 21));
    const std::string output = out.Flushed();
    const QList<QByteArray> lines = QByteArray::fromStdString(output).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4) << output;
    if (json) {
      EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value("stale"), true);
      EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("stale"), false);
      const QJsonObject clash = QJsonDocument::fromJson(lines[2]).object();
      EXPECT_EQ(clash.value("event"), "scannerClash");
      EXPECT_EQ(clash.value("scanner"), "hall-3");
    } else {
      EXPECT_TRUE(lines[0].startsWith("hall-3            192:0:2:20       Woohoo old:")) << output;
      EXPECT_TRUE(lines[0].endsWith(" conflict stale")) << output;
      EXPECT_TRUE(lines[1].endsWith(" conflict")) << output;
      EXPECT_EQ(lines[2], "scanner hall-3: another instance is online under the same name");
      EXPECT_TRUE(lines[3].endsWith(" conflict clash")) << output;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the live table's redraw timer needs one
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
