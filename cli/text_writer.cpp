#include "text_writer.h"

#include "display_text.h"
#include "terminal_marker.h"

namespace {

std::string LocalClock(const QDateTime& time) {
  return time.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
}

}  // namespace

void TextWriter::Adapters(const QList<ListedAdapter>& adapters) {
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

void TextWriter::Announcements(std::span<const AcceptedAnnouncement> batch, const QDateTime& heard) {
  const std::string time = LocalClock(heard);
  m_buffer.clear();
  for (const AcceptedAnnouncement& accepted : batch) {
    AppendUnitLine(m_buffer, time, accepted.adapterIndex, accepted.announcement);
    if (accepted.isNew) m_buffer.append("  NEW").append(FoundCountText(accepted.foundCount).toStdString());
    m_buffer.append("\n");
  }
  Write(m_buffer);
}

void TextWriter::Dropped(int adapterIndex, quint64 total) {
  const std::string warning = "warning: adapter " + std::to_string(adapterIndex) + ": " +
                              std::to_string(total) + " announcements dropped (receive buffers full)\n";
  Write(warning);
  if (m_warnings) {
    std::fputs(("keloscanner: " + warning).c_str(), m_warnings);
    std::fflush(m_warnings);
  }
}

void TextWriter::Summary(const std::vector<FoundUnit>& units, const RunEnd& end) {
  std::string summary = "Found Units = " + std::to_string(units.size()) + "\n";
  for (const FoundUnit& unit : units) {
    summary.append("  ");
    AppendUnitLine(summary, LocalClock(unit.firstHeard), unit.adapterIndex, unit.announcement);
    summary.append("\n");
  }
  summary.append("Ended by ").append(ReasonName(end.reason)).append("; announcements dropped:");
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
                                const Announcement& announcement) const {
  line.append(time)
      .append(" ")
      .append(TerminalMarker(adapterIndex, m_style))
      .append(" ")
      .append(EscapeControlCharacters(announcement.text))
      .append("  IP= ")
      .append(ColonAddress(announcement.unitAddress))
      .append("  Serial No: ")
      .append(std::to_string(announcement.serialNumber))
      .append("  ID: ")
      .append(std::to_string(announcement.unitId));
}

void TextWriter::Write(const std::string& text) {
  WriteChecked(m_out, text);
}
