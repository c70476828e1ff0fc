#pragma once

#include <cstdio>
#include <string>

#include "scan_writer.h"

// Text for a person: the adapter table after each restart, one line per accepted announcement, drop
// warnings, and the found units at the end. Every text that comes from the network or the host is
// escaped so that it cannot drive the terminal.
class TextWriter final : public ScanWriter {
 public:
  // `colour`: markers as coloured glyphs (for a terminal); otherwise adapter numbers.
  TextWriter(std::FILE* out, bool colour) : m_out(out), m_colour(colour) {}

  void Adapters(const QList<ListedAdapter>& adapters) override;
  void Announcements(std::span<const AcceptedAnnouncement> batch, const QDateTime& heard) override;
  void Dropped(int adapterIndex, quint64 total) override;
  void AdapterChanged(const ListedAdapter& adapter, bool gone) override;
  void AdapterAdded(const ListedAdapter& adapter) override;
  void AdaptersSkipped(const std::vector<SkippedAddress>& skipped) override;
  void Summary(const std::vector<FoundUnit>& units) override;

 private:
  // "<time> <marker> <text>  IP= a:b:c:d  Serial No: n  ID: n"
  void AppendUnitLine(std::string& line, const std::string& time, int adapterIndex,
                      const Announcement& announcement) const;
  void Write(const std::string& text);

  std::FILE* m_out;
  bool m_colour;
  std::string m_buffer;  // reused for every batch
};
