#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoder.h"

class QIODevice;

// One (serial number, unit id) pair heard on a found unit's address: the adapter and text of its first
// announcement there, and its own hearings.
struct LogExportPair {
  int adapterIndex = 0;
  std::optional<std::uint32_t> adapterAddress;  // first octet in bits 24-31
  std::string_view text;                        // UTF-8, as the unit sent it
  int serialNumber = 0;
  int unitId = 0;
  std::int64_t firstHeardWallMs = 0;
  std::int64_t lastHeardWallMs = 0;
  std::int64_t announcements = 0;
  // With an inventory: what it knows of this pair's unit.
  bool expected = false;
  std::string note;
};

// What a row of the message log or the found-unit list holds, as plain values for a file.
struct LogExportRow {
  int adapterIndex = 0;
  std::optional<std::uint32_t> adapterAddress;  // first octet in bits 24-31; unknown after a restart race
  std::string_view text;                        // UTF-8, as the unit sent it
  std::uint32_t unitAddress = 0;
  int serialNumber = 0;
  int unitId = 0;
  // Message-log rows: when the announcement was read from its socket (ms since 1970).
  std::int64_t receivedWallMs = 0;
  // Found units: what the scan knows of the unit (times in ms since 1970).
  std::int64_t firstHeardWallMs = 0;
  std::int64_t lastHeardWallMs = 0;
  std::int64_t announcements = 0;
  std::uint16_t adapters = 0;  // bit k set: record k heard it
  bool silent = false;
  bool conflict = false;
  // Found units of a window that keeps an inventory: what it knows of the unit. A missing row (an
  // expected unit not heard in this run) has only its identity, its last address and when it was last
  // heard (lastHeardWallMs, 0 when never).
  bool expected = false;
  bool missing = false;
  std::string_view note;
  // Found units heard in this run: every pair heard on the address, the first one first.
  std::vector<LogExportPair> pairs;
};

// InventoryFoundUnits: the found units of a window that keeps an inventory, with its missing rows.
enum class LogKind { Messages, FoundUnits, InventoryFoundUnits };
enum class TableFormat { Csv, JsonLines };

// ".csv" gives CSV; ".jsonl", ".ndjson" and ".json" give JSON lines; any other name gives nothing.
std::optional<TableFormat> TableFormatForFileName(const QString& fileName);

// Writes rows of one list to a device as CSV (RFC 4180: a header row, CRLF line ends, UTF-8) or as JSON
// lines in the terminal mode's schema ("announcement" for the message log, "unit" for found units).
// Both formats write the fields that the saved row's schema declares, through one encoder, except that a
// found unit's pairs are a `units` list in JSON lines and a CSV record each. Output is written in
// slices, so a long log needs no buffer of its own size.
class LogExporter {
 public:
  LogExporter(QIODevice& device, TableFormat format, LogKind kind);
  // Writes the CSV header row; JSON lines have none.
  bool Begin();
  bool Row(const LogExportRow& row);
  // Writes what is left; false when any write failed.
  bool Finish();

 private:
  // One record of `row`'s fields; a found unit's `units` list only in JSON lines.
  void WriteRecord(const LogExportRow& row);
  bool Flush();

  QIODevice& m_device;
  TableFormat m_format;
  LogKind m_kind;
  std::string m_buffer;
  std::unique_ptr<Encoder> m_encoder;  // of m_format, into m_buffer
  bool m_ok = true;
};

// Writes a whole file through `write` atomically: the file appears, complete, only when every write
// succeeded; otherwise nothing is left behind and `error` says why.
bool SaveLogFile(const QString& fileName, TableFormat format, LogKind kind,
                 const std::function<bool(LogExporter&)>& write, QString* error);
