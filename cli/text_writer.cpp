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
        .append(TerminalMarker(adapter.index, m_colour))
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
  Write("warning: adapter " + std::to_string(adapterIndex) + ": the kernel dropped " + std::to_string(total) +
        " announcements\n");
}

namespace {

// "adapter [2] 198.18.2.1 lab2 (veth)"
std::string AdapterLine(const ListedAdapter& adapter) {
  return "adapter [" + std::to_string(adapter.index) + "] " +
         DottedAddress(AdapterAddressValue(adapter.ipAddress)) + " " +
         EscapeControlCharacters(adapter.description);
}

}  // namespace

void TextWriter::AdapterChanged(const ListedAdapter& adapter, bool gone) {
  Write(AdapterLine(adapter) + ": " + AdapterStatusText(adapter.operStatus, gone) + "\n");
}

void TextWriter::AdapterAdded(const ListedAdapter& adapter) {
  Write(AdapterLine(adapter) + " added: " + StatusText(adapter.operStatus) + "\n");
}

// The terminal mode says it on standard error, where a person reads it whichever the format.
void TextWriter::AdaptersSkipped(const std::vector<SkippedAddress>&) {}

void TextWriter::Summary(const std::vector<FoundUnit>& units) {
  std::string summary = "Found Units = " + std::to_string(units.size()) + "\n";
  for (const FoundUnit& unit : units) {
    summary.append("  ");
    AppendUnitLine(summary, LocalClock(unit.firstHeard), unit.adapterIndex, unit.announcement);
    summary.append("\n");
  }
  Write(summary);
}

void TextWriter::AppendUnitLine(std::string& line, const std::string& time, int adapterIndex,
                                const Announcement& announcement) const {
  line.append(time)
      .append(" ")
      .append(TerminalMarker(adapterIndex, m_colour))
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
  std::fwrite(text.data(), 1, text.size(), m_out);
  std::fflush(m_out);
}
