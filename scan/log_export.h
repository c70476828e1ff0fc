#pragma once

#include <QString>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QIODevice;

// One field of an exported row: null, a number, UTF-8 text, true or false, or a list of numbers.
using ExportValue = std::variant<std::monostate, long long, std::string_view, bool, std::span<const int>>;
struct ExportField {
  std::string_view name;
  ExportValue value;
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
};

enum class LogKind { Messages, FoundUnits };
enum class TableFormat { Csv, JsonLines };

// ".csv" gives CSV; ".jsonl", ".ndjson" and ".json" give JSON lines; any other name gives nothing.
std::optional<TableFormat> TableFormatForFileName(const QString& fileName);

// Writes rows of one list to a device as CSV (RFC 4180: a header row, CRLF line ends, UTF-8) or as JSON
// lines in the terminal mode's schema ("announcement" for the message log, "unit" for found units).
// The fields and their names are made in one place for both formats. Output is written in slices, so a
// long log needs no buffer of its own size.
class LogExporter {
 public:
  LogExporter(QIODevice& device, TableFormat format, LogKind kind);
  // Writes the CSV header row; JSON lines have none.
  bool Begin();
  bool Row(const LogExportRow& row);
  // Writes what is left; false when any write failed.
  bool Finish();

 private:
  bool Flush();

  QIODevice& m_device;
  TableFormat m_format;
  LogKind m_kind;
  std::string m_buffer;
  std::vector<ExportField> m_fields;  // reused for every row
  // One time field's text, and what it shares with the next row's when both fall in one second.
  struct TimeText {
    std::int64_t second = INT64_MIN;  // the second whose texts follow
    std::string secondText;           // "yyyy-MM-ddTHH:mm:ss"
    std::string offsetText;           // "+02:00"
    std::string text;
  };
  // An ISO 8601 time with milliseconds and the local offset, as the JSON lines write it. The date,
  // time and offset are made once per second of a field.
  static std::string_view IsoTime(std::int64_t wallMs, TimeText& time);

  std::string m_unitAddress, m_adapterAddress;
  TimeText m_received, m_firstHeard, m_lastHeard;
  std::vector<int> m_adapterIndexes;
  bool m_ok = true;
};

// Writes a whole file through `write` atomically: the file appears, complete, only when every write
// succeeded; otherwise nothing is left behind and `error` says why.
bool SaveLogFile(const QString& fileName, TableFormat format, LogKind kind,
                 const std::function<bool(LogExporter&)>& write, QString* error);
