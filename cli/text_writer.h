#pragma once

#include <cstdio>
#include <string>

#include "scan_writer.h"

// Text for a person: the adapter table after each restart, one line per accepted announcement, drop
// warnings, units falling silent, heard again or in address conflict, and the found units at the end. Every
// text that comes from the network or the host is escaped so that it cannot drive the terminal.
class TextWriter final : public ScanWriter {
 public:
  // `colour`: markers as coloured glyphs (for a terminal); otherwise adapter numbers.
  TextWriter(std::FILE* out, bool colour) : m_out(out), m_colour(colour) {}

  void Adapters(const QList<ListedAdapter>& adapters) override;
  void Announcements(std::span<const AcceptedAnnouncement> batch, const QDateTime& heard) override;
  void Dropped(int adapterIndex, quint64 total) override;
  void UnitEvents(std::span<const UnitEvent> events, const UnitRegistry& units,
                  const QDateTime& time) override;
  void Summary(const UnitRegistry& units) override;

 private:
  // "<time> <marker> <text>  IP= a:b:c:d  Serial No: n  ID: n"
  void AppendUnitLine(std::string& line, const std::string& time, int adapterIndex, std::string_view text,
                      std::uint32_t unitAddress, int serialNumber, int unitId) const;
  void Write(const std::string& text);

  std::FILE* m_out;
  bool m_colour;
  std::string m_buffer;  // reused for every batch
};
