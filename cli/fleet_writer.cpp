/*
 * Writes the fleet's changes either as JSON or as text. The JSON writer builds each record in
 * m_line, the string its encoder appends to, then writes and clears it. The text writer prints a
 * line per change, or, when live, only marks the table dirty and lets a timer draw it from the
 * view, so that a burst of changes costs one drawing. Redraw() and InventoryEvents() share
 * m_drawnLines, which must match the lines on the screen, since the cursor moves up by that many
 * before they are overwritten.
 */
#include "fleet_writer.h"

#include <QTimer>
#include <algorithm>
#include <limits>

#include "display_text.h"
#include "event_attrs.h"
#include "event_schema.h"
#include "inventory_event_line.h"
#include "inventory_event_text.h"
#include "iso_time.h"

namespace {

constexpr int kRedrawPeriodMs = 250;
// Of a long text, the live table escapes no more than this many bytes a column: enough for any text
// that fits, however it escapes, and little work for a text of megabytes.
constexpr std::size_t kTextBytesPerColumn = 8;

std::string Escaped(const QString& text) {
  return EscapeControlCharacters(text.toStdString());
}

// Counts display width and not bytes, so that columns line up after multi-byte characters. A text
// wider than its column stays whole and pushes the rest of the row to the right.
std::string Padded(std::string text, std::size_t width) {
  const std::size_t shown = DisplayWidth(text);
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

// The start of `utf8`, at most `bytes` long, not cut inside a character.
std::string_view Start(std::string_view utf8, std::size_t bytes) {
  // Returning early here also keeps utf8[bytes] in range below. A byte of the form 10xxxxxx
  // continues a character: cutting "aé" (61 C3 A9) at 2 would land on A9, so the cut steps back to
  // 1 and leaves "a".
  if (utf8.size() <= bytes) return utf8;
  while (bytes > 0 && (static_cast<unsigned char>(utf8[bytes]) & 0xC0) == 0x80) --bytes;
  return utf8.substr(0, bytes);
}

std::string Header() {
  return Padded("Scanner", 16) + "  " + Padded("Unit address", 15) + "  " + Padded("Text", 28) + "  " +
         Padded("Serial", 6) + "  " + Padded("ID", 3) + "  Last heard    Flags";
}

}  // namespace

using namespace field;

// Leaves the buffer empty for the next record; the encoder only appends, so without the clear each
// write would repeat the earlier ones.
void FleetJsonWriter::WriteLine() {
  WriteChecked(m_out, m_line);
  m_line.clear();
}

void FleetJsonWriter::UnitChanged(const FleetRow& row) {
  const std::string scanner = row.scanner.toStdString();
  const FleetUnitOrigin origin{scanner, row.stale};
  m_json.StartObject();
  WriteUnitStateAttrs(m_json, row.unit, &origin);
  m_json.End();
  WriteLine();
}

void FleetJsonWriter::UnitCleared(const QString& scanner, std::uint32_t unitAddress) {
  m_json.StartObject();
  m_json.Attr(kEvent, schema::kFleetUnitClearedEvent.event);
  m_json.Attr(kScanner, scanner.toStdString());
  m_json.Attr(kUnitAddress, DottedAddress(unitAddress));
  m_json.End();
  WriteLine();
}

// The time is that of this call, not one sent by the scanner.
void FleetJsonWriter::ScannerEvent(const ObjectSchema& event, const QString& scanner) {
  m_json.StartObject();
  m_json.Attr(kEvent, event.event);
  m_json.Attr(kScanner, scanner.toStdString());
  m_json.Attr(kTime, Timestamp{QDateTime::currentMSecsSinceEpoch()});
  m_json.End();
  WriteLine();
}

void FleetJsonWriter::ScannerChanged(const QString& scanner, bool online) {
  ScannerEvent(online ? schema::kScannerOnlineEvent : schema::kScannerOfflineEvent, scanner);
}

void FleetJsonWriter::ScannerClash(const QString& scanner) {
  ScannerEvent(schema::kScannerClashEvent, scanner);
}

void FleetJsonWriter::InventoryEvents(std::span<const InventoryEvent> events) {
  // All events go out in one write, and an empty span writes nothing.
  for (const InventoryEvent& event : events) m_line += InventoryEventLine(event);
  if (!m_line.empty()) WriteLine();
}

void FleetJsonWriter::InventoryError(const QString& path, const QString& reason, const QDateTime& time) {
  WriteInventoryErrorEvent(m_json, path.toStdString(), reason.toStdString(), time.toMSecsSinceEpoch());
  WriteLine();
}

void FleetJsonWriter::Summary(const FleetView& view, const std::optional<std::vector<MissingUnit>>& missing) {
  std::size_t online = 0;
  // Adds a bool, so each online scanner counts 1 and each other one 0.
  for (const auto& [name, scanner] : view.Scanners()) online += scanner.online;
  m_json.StartObject();
  m_json.Attr(kBeyondLimits, view.BeyondLimits());
  m_json.Attr(kEvent, schema::kFleetSummaryEvent.event);
  m_json.Attr(kMalformed, view.Malformed());
  if (missing) WriteMissingUnits(m_json, *missing);
  m_json.Attr(kScanners, view.Scanners().size());
  m_json.Attr(kScannersOnline, online);
  m_json.Attr(kUnits, view.Units().size());
  m_json.End();
  WriteLine();
}

FleetTextWriter::FleetTextWriter(std::FILE* out, const FleetView& view, bool live,
                                 std::function<TerminalSize()> terminalSize)
    : m_out(out), m_view(view), m_live(live), m_terminalSize(std::move(terminalSize)) {
  // Off a terminal there is no timer: m_timer stays null, and the changes are written as they
  // come.
  if (!m_live) return;
  m_timer = new QTimer();
  // The slot holds `this`, so the destructor has to delete the timer, or it would fire on a writer
  // that is gone. m_dirty starts out true, so the first tick draws the table even before a unit is
  // heard.
  QObject::connect(m_timer, &QTimer::timeout, [this] { Redraw(); });
  m_timer->start(kRedrawPeriodMs);
}

FleetTextWriter::~FleetTextWriter() {
  delete m_timer;
}

std::string FleetTextWriter::UnitLine(const QString& scanner, const FleetUnit& unit,
                                      std::size_t textBytes) const {
  std::string flags;
  if (unit.silent) flags += " silent";
  if (unit.conflict) flags += " conflict";
  if (m_view.IsStale(scanner, unit)) flags += " stale";
  // The scanner may be absent from the view's list; the row then goes without these two flags.
  if (const auto found = m_view.Scanners().find(scanner); found != m_view.Scanners().end()) {
    if (!found->second.online) flags += " offline";
    if (found->second.Clash()) flags += " clash";
  }
  return Padded(Escaped(scanner), 16) + "  " + Padded(ColonAddress(unit.unitAddress), 15) + "  " +
         Padded(EscapeControlCharacters(Start(unit.text, textBytes)), 28) + "  " +
         Padded(std::to_string(unit.serialNumber), 6) + "  " + Padded(std::to_string(unit.unitId), 3) + "  " +
         ClockText(unit.lastHeard.toMSecsSinceEpoch()) + flags;
}

void FleetTextWriter::UnitChanged(const FleetRow& row) {
  if (m_live) {
    // The row itself is not kept: Redraw() reads the state from m_view, so several changes to one
    // unit between two ticks show only the last.
    m_dirty = true;
    return;
  }
  // A line of its own is not bound to a screen width, so the text is not shortened.
  Write(UnitLine(row.scanner, row.unit, std::numeric_limits<std::size_t>::max()) + "\n");
}

void FleetTextWriter::UnitCleared(const QString& scanner, std::uint32_t unitAddress) {
  if (m_live) {
    m_dirty = true;
    return;
  }
  Write(Padded(Escaped(scanner), 16) + "  " + Padded(ColonAddress(unitAddress), 15) + "  (cleared)\n");
}

void FleetTextWriter::ScannerChanged(const QString& scanner, bool online) {
  if (m_live) {
    m_dirty = true;
    return;
  }
  Write("scanner " + Escaped(scanner) + (online ? " online\n" : " offline\n"));
}

void FleetTextWriter::ScannerClash(const QString& scanner) {
  if (m_live) {
    m_dirty = true;
    return;
  }
  Write("scanner " + Escaped(scanner) + ": another instance is online under the same name\n");
}

void FleetTextWriter::InventoryEvents(std::span<const InventoryEvent> events) {
  std::string lines;
  if (m_live) {
    // The lines take the table's place; the next redraw puts it back below them.
    lines = "\r";
    // Left out when no table is drawn, because terminals take a count of 0 as 1 and would move up
    // over an unrelated line.
    if (m_drawnLines > 0) lines += "\x1b[" + std::to_string(m_drawnLines) + "A";
    lines += "\x1b[J";
    // The table is off the screen now. The next redraw must start at the cursor instead of moving
    // up over the lines written here, and the dirty flag makes it come without a further change.
    m_drawnLines = 0;
    m_dirty = true;
  }
  for (const InventoryEvent& event : events) lines += InventoryEventText(event);
  Write(lines);
}

void FleetTextWriter::Redraw() {
  if (!m_live) return;
  const TerminalSize size = m_terminalSize();
  if (!m_dirty && size == m_drawnSize) return;
  m_dirty = false;
  m_drawnSize = size;
  // Clamped before the cast, which would turn a negative number into a huge one. The floor of 2
  // for the lines below also keeps `lines - 2` from wrapping around.
  const auto columns = static_cast<std::size_t>(std::max(size.columns, 1));
  // The cursor's own line stays free, so that the drawing never scrolls the screen.
  const auto lines = static_cast<std::size_t>(std::max(size.rows - 1, 2));

  // Back to where the last drawing started, cleared to the end of the screen.
  std::string text = "\r";
  if (m_drawnLines > 0) text += "\x1b[" + std::to_string(m_drawnLines) + "A";
  text += "\x1b[J";
  // Each line is cut to the width because a line that wraps would take two rows on the screen, and
  // m_drawnLines would then move the cursor up too little.
  const auto addLine = [&](const std::string& line) {
    text.append(CutToDisplayWidth(line, columns)).append(1, '\n');
  };
  addLine(Header());
  const std::size_t units = m_view.Units().size();
  // The header takes one line, and the count of the rest another when not all units fit. At 24
  // rows, `lines` is 23: 22 units are all shown, while of 30 only 21 are, followed by "9 more
  // units".
  const std::size_t shown = units <= lines - 1 ? units : lines - 2;
  std::size_t row = 0;
  for (auto it = m_view.Units().begin(); row < shown; ++it, ++row)
    addLine(UnitLine(it->first.first, it->second, columns * kTextBytesPerColumn));
  if (shown < units) addLine(std::to_string(units - shown) + " more units");
  // In that example 1 + 21 + 1 = 23, the distance the next drawing moves up.
  m_drawnLines = static_cast<int>(1 + shown + (shown < units ? 1 : 0));
  Write(text);
}

void FleetTextWriter::Summary(const FleetView& view, const std::optional<std::vector<MissingUnit>>& missing) {
  // Brings changes since the last tick into the table before the summary is written below it.
  if (m_live) Redraw();
  std::size_t online = 0;
  for (const auto& [name, scanner] : view.Scanners()) online += scanner.online;
  std::string text = "Fleet: " + std::to_string(view.Units().size()) + " units from " +
                     std::to_string(view.Scanners().size()) + " scanners (" + std::to_string(online) +
                     " online)";
  if (view.Malformed() > 0) text += ", " + std::to_string(view.Malformed()) + " malformed messages skipped";
  if (view.BeyondLimits() > 0)
    text += ", " + std::to_string(view.BeyondLimits()) + " messages beyond the view's limits skipped";
  text += "\n";
  if (missing) text += MissingUnitsText(*missing);
  Write(text);
}

void FleetTextWriter::Write(const std::string& text) {
  WriteChecked(m_out, text);
}
