#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QIODevice;

// One field of an exported row: null, a number or UTF-8 text.
using ExportValue = std::variant<std::monostate, long long, std::string_view>;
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
  std::string m_unitAddress, m_adapterAddress;
  bool m_ok = true;
};

// Writes a whole file through `write` atomically: the file appears, complete, only when every write
// succeeded; otherwise nothing is left behind and `error` says why.
bool SaveLogFile(const QString& fileName, TableFormat format, LogKind kind,
                 const std::function<bool(LogExporter&)>& write, QString* error);
