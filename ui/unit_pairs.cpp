/*
 * Turns the pairs heard for one unit into tooltip lines or into records for a saved file. Both
 * functions resolve a pair's text id and adapter index through the same ScanState. The tooltip
 * path escapes control characters and formats the times, while the export path passes on the
 * stored text and millisecond values and adds what the inventory knows.
 */
#include "unit_pairs.h"

#include <QCoreApplication>
#include <QDateTime>

#include "display_text.h"
#include "inventory_session.h"

namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("UnitPairs", text);
}

// Gives local time, down to the millisecond.
QString WallTime(std::int64_t wallMs) {
  return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString AdapterText(const ScanState& state, int index) {
  // An index without a listed adapter still gets a text, its record number, so the tooltip line
  // stays complete.
  if (const ListedAdapter* adapter = state.Adapter(index))
    return QString::fromStdString(DottedAddress(AdapterAddressValue(adapter->ipAddress)) + " " +
                                  EscapeControlCharacters(adapter->description));
  return Tr("adapter record %1").arg(index);
}

}  // namespace

QStringList ConflictPairLines(const ScanState& state, int unit) {
  const UnitRegistry& units = state.Units();
  const std::span<const HeardPair> pairs = units.ConflictPairs(unit);
  if (pairs.empty()) return {};
  // Two pairs give five lines: this heading and two lines for each pair.
  QStringList lines{Tr("Address conflict, %1 units:").arg(pairs.size())};
  for (const HeardPair& heard : pairs) {
    // In one pass: a text or a description holding "%1" is shown as it stands.
    lines << Tr("Serial No: %1, ID: %2, %3")
                 .arg(QString::number(heard.pair.serialNumber), QString::number(heard.pair.unitId),
                      QString::fromStdString(EscapeControlCharacters(units.Text(heard.pair.textId))));
    lines << Tr("    on %1, announcements %2, first heard %3, last heard %4")
                 .arg(AdapterText(state, heard.pair.adapterIndex), QString::number(heard.announcements),
                      WallTime(heard.firstHeardWallMs), WallTime(heard.lastHeardWallMs));
  }
  return lines;
}

std::vector<LogExportPair> ExportPairs(const ScanState& state, int unit, const InventorySession* inventory) {
  const UnitRegistry& units = state.Units();
  std::vector<LogExportPair> pairs;
  for (const HeardPair& heard : units.HeardPairs(unit)) {
    // The reference holds only until the next emplace_back, so a record is filled completely
    // within its own pass.
    LogExportPair& out = pairs.emplace_back();
    out.adapterIndex = heard.pair.adapterIndex;
    // Without a listed adapter the address keeps its default, while the index above is saved all
    // the same.
    if (const ListedAdapter* adapter = state.Adapter(heard.pair.adapterIndex))
      out.adapterAddress = AdapterAddressValue(adapter->ipAddress);
    out.text = units.Text(heard.pair.textId);
    out.serialNumber = heard.pair.serialNumber;
    out.unitId = heard.pair.unitId;
    out.firstHeardWallMs = heard.firstHeardWallMs;
    out.lastHeardWallMs = heard.lastHeardWallMs;
    out.announcements = heard.announcements;
    // With no inventory, or no standing for this key, `expected` and `note` keep their defaults
    // and the pair is still exported.
    if (!inventory) continue;
    if (const auto standing = inventory->Standing(UnitKey{heard.pair.serialNumber, heard.pair.unitId})) {
      out.expected = standing->expected;
      out.note = standing->note;
    }
  }
  return pairs;
}
