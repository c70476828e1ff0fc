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

  void Adapters(const ScanState& state) override;
  void Announcements(const ScanState& state, std::span<const AcceptedAnnouncement> batch,
                     const QDateTime& heard) override;
  void Dropped(const ScanState& state, int adapterIndex, quint64 total) override;
  void PublishDropped(quint64 total) override;
  void UnitEvents(const ScanState& state, std::span<const UnitEvent> events, const QDateTime& time) override;
  void InventoryEvents(std::span<const InventoryEvent> events) override;
  void InventoryError(const QString& path, const QString& reason, const QDateTime& time) override;
  void AdapterChanged(const ScanState& state, int index) override;
  void AdapterAdded(const ScanState& state, int index) override;
  void AdaptersSkipped(const ScanState& state) override;
  void Summary(const ScanState& state, const RunEnd& end) override;

 private:
  // Writes the lines encoded into m_buffer.
  void WriteBuffer();

  std::FILE* m_out;
  AnnouncementLines m_announcementLines;
  std::string m_buffer;  // reused for every batch
  JsonEncoder m_json{m_buffer, "\n"};
};

// Writes `event`'s record (unitSilent, unitHeardAgain or addressConflict) as told at `time`: the JSON
// lines' and the --on-event commands' one encoding of it.
void WriteUnitEventRecord(Encoder& out, const UnitRegistry& units, const UnitEvent& event, Timestamp time);

// Appends the `publishDropped` line: `total` messages could not be published since the start.
void AppendPublishDroppedLine(std::string& out, quint64 total);
