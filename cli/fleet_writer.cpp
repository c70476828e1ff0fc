#include "fleet_writer.h"

#include <QJsonObject>
#include <QTimer>

#include "display_text.h"
#include "json_writer.h"

namespace {

constexpr int kRedrawPeriodMs = 250;

std::string Escaped(const QString& text) {
  return EscapeControlCharacters(text.toStdString());
}

std::string LocalClock(const QDateTime& time) {
  return time.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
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

void FleetJsonWriter::Summary(const FleetView& view) {
  qint64 online = 0;
  for (const auto& [scanner, isOnline] : view.Scanners()) online += isOnline;
  Write({{QStringLiteral("event"), QStringLiteral("fleetSummary")},
         {QStringLiteral("scanners"), static_cast<qint64>(view.Scanners().size())},
         {QStringLiteral("scannersOnline"), online},
         {QStringLiteral("units"), static_cast<qint64>(view.Units().size())},
         {QStringLiteral("malformed"), static_cast<qint64>(view.Malformed())}});
}

FleetTextWriter::FleetTextWriter(std::FILE* out, const FleetView& view, bool live)
    : m_out(out), m_view(view), m_live(live) {
  if (!m_live) return;
  m_timer = new QTimer();
  QObject::connect(m_timer, &QTimer::timeout, [this] { Redraw(); });
  m_timer->start(kRedrawPeriodMs);
}

FleetTextWriter::~FleetTextWriter() {
  delete m_timer;
}

std::string FleetTextWriter::UnitLine(const QString& scanner, const FleetUnit& unit,
                                      bool scannerOffline) const {
  std::string flags;
  if (unit.silent) flags += " silent";
  if (unit.conflict) flags += " conflict";
  if (scannerOffline) flags += " offline";
  return Padded(Escaped(scanner), 16) + "  " + Padded(ColonAddress(unit.unitAddress), 15) + "  " +
         Padded(EscapeControlCharacters(unit.text), 28) + "  " +
         Padded(std::to_string(unit.serialNumber), 6) + "  " + Padded(std::to_string(unit.unitId), 3) + "  " +
         LocalClock(unit.lastHeard) + flags;
}

bool FleetTextWriter::IsOffline(const QString& scanner) const {
  const auto found = m_view.Scanners().find(scanner);
  return found != m_view.Scanners().end() && !found->second;
}

void FleetTextWriter::UnitChanged(const FleetRow& row) {
  if (m_live) {
    m_dirty = true;
    return;
  }
  Write(UnitLine(row.scanner, row.unit, IsOffline(row.scanner)) + "\n");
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

void FleetTextWriter::Redraw() {
  if (!m_live || !m_dirty) return;
  m_dirty = false;
  // Cursor home and clear the screen, then the whole table.
  std::string text = "\x1b[H\x1b[2J";
  text += Padded("Scanner", 16) + "  " + Padded("Unit address", 15) + "  " + Padded("Text", 28) + "  " +
          Padded("Serial", 6) + "  " + Padded("ID", 3) + "  Last heard    Flags\n";
  for (const auto& [key, unit] : m_view.Units()) {
    text += UnitLine(key.first, unit, IsOffline(key.first)) + "\n";
  }
  Write(text);
}

void FleetTextWriter::Summary(const FleetView& view) {
  if (m_live) Redraw();
  std::size_t online = 0;
  for (const auto& [scanner, isOnline] : view.Scanners()) online += isOnline;
  std::string text = "Fleet: " + std::to_string(view.Units().size()) + " units from " +
                     std::to_string(view.Scanners().size()) + " scanners (" + std::to_string(online) +
                     " online)";
  if (view.Malformed() > 0) text += ", " + std::to_string(view.Malformed()) + " malformed messages skipped";
  Write(text + "\n");
}

void FleetTextWriter::Write(const std::string& text) {
  WriteChecked(m_out, text);
}
