/*
 * Writes rows of the message log or the found-unit list to a device as CSV or JSON lines.
 * LogExporter picks its encoder once, by format. Callers use Begin, then Row for each row, then
 * Finish, since a CSV header must come first and Finish sends what is still buffered. WriteRecord
 * encodes into m_buffer and Flush passes that to the device, remembering a failure in m_ok.
 * SaveLogFile puts this behind a temporary file that takes the target's name only at commit.
 */
#include "log_export.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include "csv_encoder.h"
#include "display_text.h"
#include "event_schema.h"
#include "json_encoder.h"

namespace {

constexpr std::size_t kWriteSliceBytes = 64 * 1024;

const ObjectSchema& RowSchema(LogKind kind) {
  switch (kind) {
    case LogKind::Messages:
      return schema::kMessageRow;
    case LogKind::FoundUnits:
      return schema::kFoundUnitRow;
    case LogKind::InventoryFoundUnits:
      return schema::kInventoryFoundUnitRow;
  }
  return schema::kFoundUnitRow;
}

// A CSV record has a field per attribute: a list of objects has no field of its own.
std::vector<std::string_view> CsvFields(std::span<const std::string_view> fields) {
  std::vector<std::string_view> csv;
  for (const std::string_view name : fields)
    if (name != field::kUnits) csv.push_back(name);
  return csv;
}

// `row` with the fields of a hearing taken from `pair`: its record in a CSV file.
LogExportRow PairRecord(const LogExportRow& row, const LogExportPair& pair) {
  // Fields not set here keep their defaults: missing stays false and pairs empty, so WriteRecord
  // treats the record as heard.
  LogExportRow record;
  record.adapterIndex = pair.adapterIndex;
  record.adapterAddress = pair.adapterAddress;
  record.text = pair.text;
  record.unitAddress = row.unitAddress;
  record.serialNumber = pair.serialNumber;
  record.unitId = pair.unitId;
  record.firstHeardWallMs = pair.firstHeardWallMs;
  record.lastHeardWallMs = pair.lastHeardWallMs;
  record.announcements = pair.announcements;
  record.adapters = row.adapters;
  record.silent = row.silent;
  record.conflict = row.conflict;
  record.expected = pair.expected;
  // Only a view of the pair's string is taken, so the pair has to outlive the record.
  record.note = pair.note;
  return record;
}

}  // namespace

std::optional<TableFormat> TableFormatForFileName(const QString& fileName) {
  // Only what follows the last dot counts: "log.1.CSV" is CSV, "log.csv.gz" gives nothing.
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("csv")) return TableFormat::Csv;
  if (suffix == QLatin1String("jsonl") || suffix == QLatin1String("ndjson") ||
      suffix == QLatin1String("json"))
    return TableFormat::JsonLines;
  return std::nullopt;
}

LogExporter::LogExporter(QIODevice& device, TableFormat format, LogKind kind)
    : m_device(device), m_format(format), m_kind(kind) {
  if (format == TableFormat::Csv)
    m_encoder = std::make_unique<CsvEncoder>(m_buffer);
  else
    m_encoder = std::make_unique<JsonEncoder>(m_buffer, "\n");
}

bool LogExporter::Begin() {
  // The heading names come from the schema while WriteRecord lists the values in code, so a field
  // moved or added in one needs the same change in the other.
  if (m_format == TableFormat::Csv) AppendCsvHeader(m_buffer, CsvFields(RowSchema(m_kind).fields));
  return Flush();
}

bool LogExporter::Row(const LogExportRow& row) {
  // Three pairs make three CSV records but one JSON line; a message or a missing row has no pairs
  // and takes the single record below.
  if (m_format == TableFormat::Csv && !row.pairs.empty()) {
    for (const LogExportPair& pair : row.pairs) WriteRecord(PairRecord(row, pair));
  } else {
    WriteRecord(row);
  }
  // Below the slice size this returns true without asking m_ok, so an earlier failure shows again
  // only at the next flush or in Finish.
  return m_buffer.size() < kWriteSliceBytes || Flush();
}

// Writes the fields in the order the row's schema declares them.
void LogExporter::WriteRecord(const LogExportRow& row) {
  using namespace field;
  const bool messages = m_kind == LogKind::Messages;
  const bool heard = !row.missing;
  Encoder& out = *m_encoder;
  out.StartObject();
  if (m_format == TableFormat::JsonLines) out.Attr(kEvent, RowSchema(m_kind).event);
  if (messages) out.Attr(kReceived, Timestamp{row.receivedWallMs});
  out.Attr(kAdapter, heard ? Value(row.adapterIndex) : Value(nullptr));
  out.Attr(kAdapterAddress, row.adapterAddress ? Value(DottedAddress(*row.adapterAddress)) : Value(nullptr));
  if (!messages) out.Attr(kFirstHeard, heard ? Value(Timestamp{row.firstHeardWallMs}) : Value(nullptr));
  out.Attr(kText, heard ? Value(row.text) : Value(nullptr));
  // Zero means unknown only for a missing row; a heard unit's address is written whatever its
  // value.
  out.Attr(kUnitAddress, heard || row.unitAddress ? Value(DottedAddress(row.unitAddress)) : Value(nullptr));
  out.Attr(kSerialNumber, row.serialNumber);
  out.Attr(kUnitId, row.unitId);
  if (!messages) {
    // A missing row keeps the time it was last heard, and 0, never heard, becomes null rather than
    // a time in 1970.
    out.Attr(kLastHeard,
             heard || row.lastHeardWallMs ? Value(Timestamp{row.lastHeardWallMs}) : Value(nullptr));
    out.Attr(kAnnouncements, row.announcements);
    out.StartList(kAdapters);
    for (int k = 0; k < 16; ++k)
      if (row.adapters & (1u << k)) out.Data(k);
    out.End();
    out.Attr(kSilent, row.silent);
    out.Attr(kConflict, row.conflict);
  }
  if (m_kind == LogKind::InventoryFoundUnits) {
    out.Attr(kExpected, row.expected);
    out.Attr(kMissing, row.missing);
    out.Attr(kNote, row.note.empty() ? Value(nullptr) : Value(row.note));
  }
  if (!messages && m_format == TableFormat::JsonLines) {
    out.StartList(kUnits);
    for (const LogExportPair& pair : row.pairs) {
      out.StartObject();
      out.Attr(kAdapter, pair.adapterIndex);
      out.Attr(kAdapterAddress,
               pair.adapterAddress ? Value(DottedAddress(*pair.adapterAddress)) : Value(nullptr));
      out.Attr(kAnnouncements, pair.announcements);
      out.Attr(kFirstHeard, Timestamp{pair.firstHeardWallMs});
      out.Attr(kLastHeard, Timestamp{pair.lastHeardWallMs});
      out.Attr(kSerialNumber, pair.serialNumber);
      out.Attr(kText, pair.text);
      out.Attr(kUnitId, pair.unitId);
      out.End();
    }
    out.End();
  }
  out.End();
}

bool LogExporter::Finish() {
  return Flush() && m_ok;
}

bool LogExporter::Flush() {
  // One failed or short write stays in m_ok: later calls write nothing more but still empty the
  // buffer, so it does not grow.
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
  // `write` has to call Finish itself: neither this function nor the exporter's destruction sends
  // the last buffered rows.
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
