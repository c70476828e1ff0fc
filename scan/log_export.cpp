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
  const bool messages = m_kind == LogKind::Messages;
  m_fields.clear();
  if (messages) m_fields.push_back({"received", IsoTime(row.receivedWallMs, m_received)});
  m_fields.push_back({"adapter", static_cast<long long>(row.adapterIndex)});
  m_fields.push_back({"adapterAddress",
                      row.adapterAddress ? ExportValue(std::string_view(m_adapterAddress)) : ExportValue()});
  if (!messages) m_fields.push_back({"firstHeard", IsoTime(row.firstHeardWallMs, m_firstHeard)});
  m_fields.push_back({"text", row.text});
  m_fields.push_back({"unitAddress", std::string_view(m_unitAddress)});
  m_fields.push_back({"serialNumber", static_cast<long long>(row.serialNumber)});
  m_fields.push_back({"unitId", static_cast<long long>(row.unitId)});
  if (!messages) {
    m_adapterIndexes.clear();
    for (int k = 0; k < 16; ++k)
      if (row.adapters & (1u << k)) m_adapterIndexes.push_back(k);
    m_fields.push_back({"lastHeard", IsoTime(row.lastHeardWallMs, m_lastHeard)});
    m_fields.push_back({"announcements", static_cast<long long>(row.announcements)});
    m_fields.push_back({"adapters", std::span<const int>(m_adapterIndexes)});
    m_fields.push_back({"silent", row.silent});
    m_fields.push_back({"conflict", row.conflict});
  }

  if (m_format == TableFormat::Csv)
    AppendCsvRecord(m_buffer, m_fields);
  else
    AppendJsonLine(m_buffer, m_kind == LogKind::Messages ? "announcement" : "unit", m_fields);
  return m_buffer.size() < kWriteSliceBytes || Flush();
}

std::string_view LogExporter::IsoTime(std::int64_t wallMs, TimeText& time) {
  const std::int64_t second = wallMs >= 0 ? wallMs / 1000 : (wallMs - 999) / 1000;
  if (second != time.second) {
    time.second = second;
    const QString text = IsoTimeWithOffset(second * 1000);  // "yyyy-MM-ddTHH:mm:ss.000+hh:mm"
    time.secondText = text.left(19).toStdString();
    time.offsetText = text.mid(23).toStdString();
  }
  const auto millis = static_cast<int>(wallMs - second * 1000);
  const char digits[] = {'.', char('0' + millis / 100), char('0' + millis / 10 % 10),
                         char('0' + millis % 10)};
  time.text.assign(time.secondText).append(digits, sizeof digits).append(time.offsetText);
  return time.text;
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
