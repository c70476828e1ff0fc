// The fleet view's text and JSON output of what the broker delivered, hostile texts included.
#include "fleet_writer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "../cli/memory_stream.h"
#include "fleet_view.h"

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
    FleetTextWriter writer(out.File(), view, live);
    QObject::connect(&view, &FleetView::unitChanged, [&](const FleetRow& row) { writer.UnitChanged(row); });
    QObject::connect(&view, &FleetView::scannerOffline,
                     [&](const QString& s) { writer.ScannerChanged(s, false); });
    view.OnMessage("kelo/hall-3/units/192.0.2.20", Payload(kHostile, true));
    view.OnMessage("kelo/hall-3/status", R"({"state":"offline"})");
    view.OnMessage("kelo/hall-3/units/192.0.2.20", Payload(kHostile, true));
    writer.Redraw();
    writer.Summary(view);

    const std::string text = out.Flushed();
    ExpectNoRawControls(text, true, {"\x1b[H\x1b[2J"});
    const std::string row = R"(Woohoo \x1b[2J\x1b]0;x\x07 \u009b \\ q:)";
    EXPECT_NE(text.find("hall-3            192:0:2:20       " + row), std::string::npos) << text;
    EXPECT_NE(text.find(" silent conflict offline\n"), std::string::npos) << text;
    EXPECT_EQ(live, text.find("\x1b[H\x1b[2J") != std::string::npos);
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
  writer.Summary(view);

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
      ExpectNoRawControls(text, true, {"\x1b[H\x1b[2J"});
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the live table's redraw timer needs one
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
