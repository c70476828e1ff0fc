#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "announcement_line.h"
#include "json_encoder.h"
#include "scan_writer.h"

// One JSON object per line for scripts; the events and their fields are declared in event_schema.h and
// described in the README (JSON schema).
class JsonWriter final : public ScanWriter {
 public:
  explicit JsonWriter(std::FILE* out) : m_out(out) {}

  void Adapters(const QList<ListedAdapter>& adapters) override;
  void Announcements(std::span<const AcceptedAnnouncement> batch, const QDateTime& heard) override;
  void Dropped(int adapterIndex, quint64 total) override;
  void PublishDropped(quint64 total) override;
  void UnitEvents(std::span<const UnitEvent> events, const UnitRegistry& units,
                  const QDateTime& time) override;
  void AdapterChanged(const ListedAdapter& adapter, bool gone) override;
  void AdapterAdded(const ListedAdapter& adapter) override;
  void AdaptersSkipped(const std::vector<SkippedAddress>& skipped) override;
  void Summary(const UnitRegistry& units, const RunEnd& end) override;

 private:
  // The record's dotted address, null when the last restart did not list it.
  Value AdapterAddress(int adapterIndex) const;
  void SetAdapterAddress(std::size_t index, const std::string& address);
  // Writes the lines encoded into m_buffer.
  void WriteBuffer();

  std::FILE* m_out;
  std::vector<std::string> m_adapterAddresses;  // dotted, by record index, from the last restart
  AnnouncementLines m_announcementLines;
  std::string m_buffer;  // reused for every batch
  JsonEncoder m_json{m_buffer, "\n"};
};

// Appends the `publishDropped` line: `total` messages could not be published since the start.
void AppendPublishDroppedLine(std::string& out, quint64 total);
