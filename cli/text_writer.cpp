/*
 * Builds the lines for a report as one string and passes them to WriteChecked in a single call.
 * Live announcements and the closing summary share AppendUnitLine, so a unit looks the same in
 * both; they differ in the time put first and in what follows the ID. Drop and inventory warnings
 * also go to the second stream when there is one. Descriptions, announcement texts, paths and
 * error reasons pass through EscapeControlCharacters before they are joined to a line.
 */
#include "text_writer.h"

#include "display_text.h"
#include "inventory_event_text.h"
#include "iso_time.h"
#include "scan_core.h"
#include "terminal_marker.h"

void TextWriter::Adapters(const ScanState& state) {
  const QList<ListedAdapter>& adapters = state.Adapters();
  if (adapters.isEmpty()) {
    Write("Adapters: none (no usable IPv4 address found)\n");
    return;
  }
  std::string table = "Adapters:\n";
  for (const ListedAdapter& adapter : adapters) {
    table.append("  ")
        .append(TerminalMarker(adapter.index, m_style))
        .append(" ")
        .append(ColonAddress(AdapterAddressValue(adapter.ipAddress)))
        .append("  ")
        .append(EscapeControlCharacters(adapter.description))
        .append("  ")
        .append(StatusText(adapter.operStatus))
        .append("\n");
  }
  Write(table);
}

void TextWriter::Announcements(const ScanState&, std::span<const AcceptedAnnouncement> batch,
                               const QDateTime&) {
  // Clearing keeps the string's capacity in practice, so later batches seldom need a new
  // allocation.
  m_buffer.clear();
  for (const AcceptedAnnouncement& accepted : batch) {
    // The line starts with the receive time stored in the announcement, not with the time handed
    // to this method, which is ignored.
    AppendUnitLine(m_buffer, ReceivedClock(accepted.received.wallMs), accepted.adapterIndex, accepted.text,
                   accepted.unitAddress, accepted.serialNumber, accepted.unitId);
    // The found count is shown just on the announcement that first brought the unit, as it stood
    // at that moment.
    if (accepted.isNew) m_buffer.append("  NEW").append(FoundCountText(accepted.foundCount).toStdString());
    m_buffer.append("\n");
  }
  Write(m_buffer);
}

// Datagrams read together share one clock reading: their lines share one conversion.
const std::string& TextWriter::ReceivedClock(std::int64_t wallMs) {
  // The empty check covers the first call: a receive time of 0 would otherwise match the initial
  // m_receivedMs and return an empty text. The returned reference refers to the cached member, so
  // its text changes when a later call brings another time.
  if (m_receivedTime.empty() || wallMs != m_receivedMs) {
    m_receivedMs = wallMs;
    m_receivedTime = ClockText(wallMs);
  }
  return m_receivedTime;
}

void TextWriter::Dropped(const ScanState&, int adapterIndex, quint64 total) {
  // `total` is printed as it was reported; nothing is added up here.
  const std::string warning = "warning: adapter " + std::to_string(adapterIndex) + ": " +
                              std::to_string(total) + " announcements dropped (receive buffers full)\n";
  Write(warning);
  if (m_warnings) {
    std::fputs(("keloscanner: " + warning).c_str(), m_warnings);
    // The stream given may be a buffered one, so the warning is pushed out at once.
    std::fflush(m_warnings);
  }
}

void TextWriter::InventoryError(const QString& path, const QString& reason, const QDateTime&) {
  const std::string warning = "warning: the inventory " + EscapeControlCharacters(path.toStdString()) +
                              " is not kept: " + EscapeControlCharacters(reason.toStdString()) + "\n";
  Write(warning);
  if (m_warnings) {
    std::fputs(("keloscanner: " + warning).c_str(), m_warnings);
    std::fflush(m_warnings);
  }
}

void TextWriter::PublishDropped(quint64 total) {
  Write("warning: publishing: " + std::to_string(total) + " messages could not be sent to the broker\n");
}

void TextWriter::UnitEvents(const ScanState& state, std::span<const UnitEvent> events, const QDateTime&) {
  const UnitRegistry& units = state.Units();
  std::string lines;
  for (const UnitEvent& event : events) {
    // The event carries the unit's index in the registry. The address and the last-heard time come
    // from the record as it stands now, while the length of the silence comes from the event.
    const UnitRecord& unit = units.Unit(event.unit);
    const std::string address = DottedAddress(unit.address);
    switch (event.kind) {
      case UnitEvent::Kind::Silent:
        lines.append("unit " + address + " silent (last heard " + ClockText(unit.lastHeardWallMs) + ")\n");
        break;
      case UnitEvent::Kind::HeardAgain:
        lines.append("unit " + address + " heard again after " + SecondsText(event.silentForMs) + " s\n");
        break;
      case UnitEvent::Kind::AddressConflict: {
        lines.append("address conflict on " + address + ":");
        const std::vector<UnitPair> pairs = units.Pairs(event.unit);
        // Bounded by both the registry's list and the event's own count: with three pairs held and
        // a pairCount of 2, the first two are written as "serial 5 id 1, serial 6 id 1".
        for (std::size_t i = 0; i < pairs.size() && i < static_cast<std::size_t>(event.pairCount); ++i) {
          lines.append(i == 0 ? " " : ", ")
              .append("serial " + std::to_string(pairs[i].serialNumber) + " id " +
                      std::to_string(pairs[i].unitId));
        }
        lines.append("\n");
        break;
      }
    }
  }
  Write(lines);
}

void TextWriter::InventoryEvents(std::span<const InventoryEvent> events) {
  std::string lines;
  for (const InventoryEvent& event : events) lines += InventoryEventText(event);
  Write(lines);
}

namespace {

// "adapter [2] 198.18.2.1 lab2 (veth)"
std::string AdapterLine(const ListedAdapter& adapter) {
  return "adapter [" + std::to_string(adapter.index) + "] " +
         DottedAddress(AdapterAddressValue(adapter.ipAddress)) + " " +
         EscapeControlCharacters(adapter.description);
}

}  // namespace

void TextWriter::AdapterChanged(const ScanState& state, int index) {
  // Dereferenced unchecked, so the index must be that of an adapter the state lists; the same
  // holds for AdapterAdded.
  const ListedAdapter& adapter = *state.Adapter(index);
  Write(AdapterLine(adapter) + ": " + AdapterStatusText(adapter.operStatus, adapter.gone) + "\n");
}

void TextWriter::AdapterAdded(const ScanState& state, int index) {
  const ListedAdapter& adapter = *state.Adapter(index);
  Write(AdapterLine(adapter) + " added: " + StatusText(adapter.operStatus) + "\n");
}

// The terminal mode says it on standard error, where a person reads it whichever the format.
void TextWriter::AdaptersSkipped(const ScanState&) {}

void TextWriter::Summary(const ScanState& state, const RunEnd& end) {
  const UnitRegistry& units = state.Units();
  std::string summary = "Found Units = " + std::to_string(units.Count()) + "\n";
  // Units appear in registry order. The first half of a line shows the first announcement's time,
  // adapter, text, serial number and ID, and the rest shows what has built up since.
  for (int index = 0; index < units.Count(); ++index) {
    const UnitRecord& unit = units.Unit(index);
    summary.append("  ");
    AppendUnitLine(summary, ClockText(unit.firstHeardWallMs), unit.first.adapterIndex,
                   units.Text(unit.first.textId), unit.address, unit.first.serialNumber, unit.first.unitId);
    summary.append("  last heard ")
        .append(ClockText(unit.lastHeardWallMs))
        .append("  announcements ")
        .append(std::to_string(unit.announcements))
        .append("  adapters");
    // `adapters` is a bit set in which bit k stands for adapter k, so binary 101 writes the
    // markers of adapters 0 and 2. Bits from 16 upwards would not be shown.
    for (int k = 0; k < 16; ++k)
      if (unit.adapters & (1u << k)) summary.append(" ").append(TerminalMarker(k, m_style));
    if (unit.silent) summary.append("  SILENT");
    if (unit.conflict) summary.append("  CONFLICT");
    summary.append("\n");
  }
  // Left out when no list was supplied, which differs from a list that is present but empty: that
  // one still goes to MissingUnitsText.
  if (end.missing) summary.append(MissingUnitsText(*end.missing));
  summary.append("Ended by ").append(ReasonName(end.reason)).append("; announcements dropped:");
  // The position in `dropped` serves as the adapter index for the marker, so whoever fills it must
  // keep adapter order and leave no gaps. Zero counts are written too; "none" means there were no
  // adapters to count for.
  for (std::size_t index = 0; index < end.dropped.size(); ++index) {
    summary.append(" ")
        .append(TerminalMarker(static_cast<int>(index), m_style))
        .append(" ")
        .append(std::to_string(end.dropped[index]));
  }
  if (end.dropped.empty()) summary.append(" none");
  summary.append("\n");
  Write(summary);
}

void TextWriter::AppendUnitLine(std::string& line, const std::string& time, int adapterIndex,
                                std::string_view text, std::uint32_t unitAddress, int serialNumber,
                                int unitId) const {
  // Appends without a line break, because the callers add their own endings to the same line.
  line.append(time)
      .append(" ")
      .append(TerminalMarker(adapterIndex, m_style))
      .append(" ")
      .append(EscapeControlCharacters(text))
      .append("  IP= ")
      .append(ColonAddress(unitAddress))
      .append("  Serial No: ")
      .append(std::to_string(serialNumber))
      .append("  ID: ")
      .append(std::to_string(unitId));
}

void TextWriter::Write(const std::string& text) {
  WriteChecked(m_out, text);
}
