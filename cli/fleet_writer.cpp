#include "fleet_writer.h"

#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "display_text.h"
#include "json_writer.h"

namespace {

constexpr int kRedrawPeriodMs = 250;
// Of a long text, the live table escapes no more than this many bytes a column: enough for any text
// that fits, however it escapes, and little work for a text of megabytes.
constexpr std::size_t kTextBytesPerColumn = 8;

std::string Escaped(const QString& text) {
  return EscapeControlCharacters(text.toStdString());
}

std::string LocalClock(const QDateTime& time) {
  return time.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
}

std::string Padded(std::string text, std::size_t width) {
  const std::size_t shown = DisplayWidth(text);
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

// The start of `utf8`, at most `bytes` long, not cut inside a character.
std::string_view Start(std::string_view utf8, std::size_t bytes) {
  if (utf8.size() <= bytes) return utf8;
  while (bytes > 0 && (static_cast<unsigned char>(utf8[bytes]) & 0xC0) == 0x80) --bytes;
  return utf8.substr(0, bytes);
}

std::string Header() {
  return Padded("Scanner", 16) + "  " + Padded("Unit address", 15) + "  " + Padded("Text", 28) + "  " +
         Padded("Serial", 6) + "  " + Padded("ID", 3) + "  Last heard    Flags";
}

}  // namespace

void FleetJsonWriter::Write(const QJsonObject& object) {
  const QByteArray line = CompactJson(object).append('\n');
  WriteChecked(m_out, std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
}

void FleetJsonWriter::UnitChanged(const FleetRow& row) {
  QJsonObject object = FleetUnitJson(row.unit);
  object.insert(QStringLiteral("event"), QStringLiteral("fleetUnit"));
  object.insert(QStringLiteral("scanner"), row.scanner);
  object.insert(QStringLiteral("stale"), row.stale);
  Write(object);
}

void FleetJsonWriter::UnitCleared(const QString& scanner, std::uint32_t unitAddress) {
  Write({{QStringLiteral("event"), QStringLiteral("fleetUnitCleared")},
         {QStringLiteral("scanner"), scanner},
         {QStringLiteral("unitAddress"), QString::fromStdString(DottedAddress(unitAddress))}});
}

void FleetJsonWriter::ScannerChanged(const QString& scanner, bool online) {
  Write(
      {{QStringLiteral("event"), online ? QStringLiteral("scannerOnline") : QStringLiteral("scannerOffline")},
       {QStringLiteral("time"), IsoTimeWithOffset(QDateTime::currentDateTime())},
       {QStringLiteral("scanner"), scanner}});
}

void FleetJsonWriter::ScannerClash(const QString& scanner) {
  Write({{QStringLiteral("event"), QStringLiteral("scannerClash")},
         {QStringLiteral("time"), IsoTimeWithOffset(QDateTime::currentDateTime())},
         {QStringLiteral("scanner"), scanner}});
}

void FleetJsonWriter::Summary(const FleetView& view) {
  qint64 online = 0;
  for (const auto& [name, scanner] : view.Scanners()) online += scanner.online;
  Write({{QStringLiteral("event"), QStringLiteral("fleetSummary")},
         {QStringLiteral("scanners"), static_cast<qint64>(view.Scanners().size())},
         {QStringLiteral("scannersOnline"), online},
         {QStringLiteral("units"), static_cast<qint64>(view.Units().size())},
         {QStringLiteral("malformed"), static_cast<qint64>(view.Malformed())},
         {QStringLiteral("beyondLimits"), static_cast<qint64>(view.BeyondLimits())}});
}

FleetTextWriter::FleetTextWriter(std::FILE* out, const FleetView& view, bool live,
                                 std::function<TerminalSize()> terminalSize)
    : m_out(out), m_view(view), m_live(live), m_terminalSize(std::move(terminalSize)) {
  if (!m_live) return;
  m_timer = new QTimer();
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
  if (const auto found = m_view.Scanners().find(scanner); found != m_view.Scanners().end()) {
    if (!found->second.online) flags += " offline";
    if (found->second.Clash()) flags += " clash";
  }
  return Padded(Escaped(scanner), 16) + "  " + Padded(ColonAddress(unit.unitAddress), 15) + "  " +
         Padded(EscapeControlCharacters(Start(unit.text, textBytes)), 28) + "  " +
         Padded(std::to_string(unit.serialNumber), 6) + "  " + Padded(std::to_string(unit.unitId), 3) + "  " +
         LocalClock(unit.lastHeard) + flags;
}

void FleetTextWriter::UnitChanged(const FleetRow& row) {
  if (m_live) {
    m_dirty = true;
    return;
  }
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

void FleetTextWriter::Redraw() {
  if (!m_live) return;
  const TerminalSize size = m_terminalSize();
  if (!m_dirty && size == m_drawnSize) return;
  m_dirty = false;
  m_drawnSize = size;
  const auto columns = static_cast<std::size_t>(std::max(size.columns, 1));
  // The cursor's own line stays free, so that the drawing never scrolls the screen.
  const auto lines = static_cast<std::size_t>(std::max(size.rows - 1, 2));

  // Back to where the last drawing started, cleared to the end of the screen.
  std::string text = "\r";
  if (m_drawnLines > 0) text += "\x1b[" + std::to_string(m_drawnLines) + "A";
  text += "\x1b[J";
  const auto addLine = [&](const std::string& line) {
    text.append(CutToDisplayWidth(line, columns)).append(1, '\n');
  };
  addLine(Header());
  const std::size_t units = m_view.Units().size();
  const std::size_t shown = units <= lines - 1 ? units : lines - 2;
  std::size_t row = 0;
  for (auto it = m_view.Units().begin(); row < shown; ++it, ++row)
    addLine(UnitLine(it->first.first, it->second, columns * kTextBytesPerColumn));
  if (shown < units) addLine(std::to_string(units - shown) + " more units");
  m_drawnLines = static_cast<int>(1 + shown + (shown < units ? 1 : 0));
  Write(text);
}

void FleetTextWriter::Summary(const FleetView& view) {
  if (m_live) Redraw();
  std::size_t online = 0;
  for (const auto& [name, scanner] : view.Scanners()) online += scanner.online;
  std::string text = "Fleet: " + std::to_string(view.Units().size()) + " units from " +
                     std::to_string(view.Scanners().size()) + " scanners (" + std::to_string(online) +
                     " online)";
  if (view.Malformed() > 0) text += ", " + std::to_string(view.Malformed()) + " malformed messages skipped";
  if (view.BeyondLimits() > 0)
    text += ", " + std::to_string(view.BeyondLimits()) + " messages beyond the view's limits skipped";
  Write(text + "\n");
}

void FleetTextWriter::Write(const std::string& text) {
  WriteChecked(m_out, text);
}
