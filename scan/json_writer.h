#pragma once

#include <QJsonObject>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "log_export.h"
#include "scan_writer.h"

// One JSON object per line for scripts; the events and their fields are listed in the README (JSON schema).
class JsonWriter final : public ScanWriter {
 public:
  explicit JsonWriter(std::FILE* out) : m_out(out) {}

  void Adapters(const ScanState& state) override;
  void Announcements(const ScanState& state, std::span<const AcceptedAnnouncement> batch,
                     const QDateTime& heard) override;
  void Dropped(const ScanState& state, int adapterIndex, quint64 total) override;
  void PublishDropped(quint64 total) override;
  void UnitEvents(const ScanState& state, std::span<const UnitEvent> events, const QDateTime& time) override;
  void AdapterChanged(const ScanState& state, int index) override;
  void AdapterAdded(const ScanState& state, int index) override;
  void AdaptersSkipped(const ScanState& state) override;
  void Summary(const ScanState& state, const RunEnd& end) override;

 private:
  const std::string& ReceivedLiteral(std::int64_t wallMs);
  // An announcement line's fields of record `index`, made once per record and restart.
  const std::string& AdapterFieldsOf(const ScanState& state, std::size_t index);
  void WriteObject(const QJsonObject& object);
  void Write(const std::string& text);

  std::FILE* m_out;
  std::vector<std::string> m_adapterFields;  // by record index; empty until first needed
  std::string m_buffer;                      // reused for every batch
  // The last receive time quoted, and its literal.
  std::int64_t m_receivedMs = std::numeric_limits<std::int64_t>::min();
  std::string m_receivedLiteral;
  std::int64_t m_receivedSecond = 0;  // the second m_receivedLiteral lies in
  std::size_t m_millisecondsAt = 0;   // where its milliseconds are written
};

// ISO 8601 with milliseconds and the local offset from UTC, e.g. "2024-05-06T14:03:07.250+02:00".
QString IsoTimeWithOffset(const QDateTime& time);
// The same for a wall-clock time in milliseconds since 1970.
QString IsoTimeWithOffset(std::int64_t wallMs);

// `object` as one compact JSON text, without a line end, quoted as every JSON line of this program
// is: DEL and the C1 controls (U+0080-U+009F) as \u00XX, never as raw bytes.
QByteArray CompactJson(const QJsonObject& object);

// Appends one line {"event":`event`, then `fields` in order}, as the terminal mode writes its events.
void AppendJsonLine(std::string& out, std::string_view event, std::span<const ExportField> fields);
