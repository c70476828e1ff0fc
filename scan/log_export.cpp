#include "log_export.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include "csv_writer.h"
#include "display_text.h"
#include "json_writer.h"

namespace {

constexpr std::size_t kWriteSliceBytes = 64 * 1024;

}  // namespace

std::optional<TableFormat> TableFormatForFileName(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("csv")) return TableFormat::Csv;
  if (suffix == QLatin1String("jsonl") || suffix == QLatin1String("ndjson") ||
      suffix == QLatin1String("json"))
    return TableFormat::JsonLines;
  return std::nullopt;
}

LogExporter::LogExporter(QIODevice& device, TableFormat format, LogKind kind)
    : m_device(device), m_format(format), m_kind(kind) {
  Row(LogExportRow{});  // fills m_fields with every field's name
  m_buffer.clear();
}

bool LogExporter::Begin() {
  if (m_format == TableFormat::Csv) AppendCsvHeader(m_buffer, m_fields);
  return Flush();
}

// The one place that says which fields a file holds, in which order and under which names (the names
// of the terminal mode's JSON schema).
bool LogExporter::Row(const LogExportRow& row) {
  m_unitAddress = DottedAddress(row.unitAddress);
  m_adapterAddress = row.adapterAddress ? DottedAddress(*row.adapterAddress) : std::string();
  m_fields.clear();
  m_fields.push_back({"adapter", static_cast<long long>(row.adapterIndex)});
  m_fields.push_back({"adapterAddress",
                      row.adapterAddress ? ExportValue(std::string_view(m_adapterAddress)) : ExportValue()});
  m_fields.push_back({"text", row.text});
  m_fields.push_back({"unitAddress", std::string_view(m_unitAddress)});
  m_fields.push_back({"serialNumber", static_cast<long long>(row.serialNumber)});
  m_fields.push_back({"unitId", static_cast<long long>(row.unitId)});

  if (m_format == TableFormat::Csv)
    AppendCsvRecord(m_buffer, m_fields);
  else
    AppendJsonLine(m_buffer, m_kind == LogKind::Messages ? "announcement" : "unit", m_fields);
  return m_buffer.size() < kWriteSliceBytes || Flush();
}

bool LogExporter::Finish() {
  return Flush() && m_ok;
}

bool LogExporter::Flush() {
  if (m_ok && !m_buffer.empty())
    m_ok = m_device.write(m_buffer.data(), static_cast<qint64>(m_buffer.size())) ==
           static_cast<qint64>(m_buffer.size());
  m_buffer.clear();
  return m_ok;
}

bool SaveLogFile(const QString& fileName, TableFormat format, LogKind kind,
                 const std::function<bool(LogExporter&)>& write, QString* error) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = file.errorString();
    return false;
  }
  LogExporter exporter(file, format, kind);
  if (!write(exporter)) {
    *error = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    *error = file.errorString();
    return false;
  }
  return true;
}
