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

// C1 characters are valid JSON as they stand (the JSON lines carry them like any text); on a terminal
// they are escaped.
void ExpectNoRawControls(const std::string& text, bool allowOurClear, bool allowC1 = false) {
  std::string rest = text;
  if (allowOurClear) {
    for (std::size_t at; (at = rest.find("\x1b[H\x1b[2J")) != std::string::npos;) rest.erase(at, 7);
  }
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto byte = static_cast<unsigned char>(rest[i]);
    const bool c1 =
        byte == 0xC2 && i + 1 < rest.size() && (static_cast<unsigned char>(rest[i + 1]) & 0xE0) == 0x80;
    EXPECT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7F || (c1 && !allowC1))
        << "raw control byte at " << i;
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
    ExpectNoRawControls(text, live);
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
  ExpectNoRawControls(out.Flushed(), false, true);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the live table's redraw timer needs one
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
