#include "json_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <charconv>

#include "display_text.h"

namespace {

// `value` as a JSON literal, made by the toolkit's writer.
std::string JsonLiteral(const QJsonValue& value) {
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return std::string(array.constData() + 1, static_cast<std::size_t>(array.size()) - 2);  // without [ ]
}

bool NeedsNoEscape(char c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
}

// Most texts are printable ASCII without quotes or backslashes, which JSON takes as they stand; the
// toolkit's writer quotes everything else.
void AppendJsonLiteral(std::string& out, const std::string& utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), NeedsNoEscape)) {
    out.append(1, '"').append(utf8).append(1, '"');
    return;
  }
  out.append(JsonLiteral(QJsonValue(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())))));
}

void AppendNumber(std::string& out, long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

QJsonObject AdapterObject(const ListedAdapter& adapter, const QString& address, bool gone) {
  return {
      {QStringLiteral("index"), adapter.index},
      {QStringLiteral("address"), address},
      {QStringLiteral("description"), QString::fromStdString(adapter.description)},
      {QStringLiteral("status"), adapter.operStatus},
      {QStringLiteral("statusText"), QString::fromStdString(AdapterStatusText(adapter.operStatus, gone))},
  };
}

}  // namespace

QString IsoTimeWithOffset(const QDateTime& time) {
  const QDateTime local = time.toLocalTime();
  const int offset = local.offsetFromUtc();
  const int minutes = (offset < 0 ? -offset : offset) / 60;
  return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char(offset < 0 ? '-' : '+') +
         QStringLiteral("%1:%2")
             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

void JsonWriter::Adapters(const QList<ListedAdapter>& adapters) {
  m_adapterAddresses.clear();
  m_adapterAddressLiterals.clear();
  QJsonArray rows;
  for (const ListedAdapter& adapter : adapters) {
    const QString address = QString::fromStdString(DottedAddress(AdapterAddressValue(adapter.ipAddress)));
    m_adapterAddresses.push_back(address);
    m_adapterAddressLiterals.push_back(JsonLiteral(address));
    rows.append(AdapterObject(adapter, address, false));
  }
  WriteObject({{QStringLiteral("event"), QStringLiteral("adapters")}, {QStringLiteral("adapters"), rows}});
}

constexpr std::size_t kWriteSliceBytes = 64 * 1024;

// The busiest event, written at tens of thousands of lines a second: rather than build an object per
// line, the line is put together from fixed keys, numbers and dotted addresses; a text that needs
// escaping goes through the toolkit's writer, and time and adapter addresses are quoted once per tick
// and per restart.
void JsonWriter::Announcements(std::span<const AcceptedAnnouncement> batch, const QDateTime& heard) {
  const std::string time = JsonLiteral(QJsonValue(IsoTimeWithOffset(heard)));
  m_buffer.clear();
  for (const AcceptedAnnouncement& accepted : batch) {
    const Announcement& announcement = accepted.announcement;
    const std::size_t index = static_cast<std::size_t>(accepted.adapterIndex);
    m_buffer.append(R"({"event":"announcement","time":)").append(time);
    m_buffer.append(R"(,"adapter":)");
    AppendNumber(m_buffer, accepted.adapterIndex);
    m_buffer.append(R"(,"adapterAddress":)")
        .append(index < m_adapterAddressLiterals.size() ? m_adapterAddressLiterals[index] : "null");
    m_buffer.append(R"(,"text":)");
    AppendJsonLiteral(m_buffer, announcement.text);
    m_buffer.append(R"(,"unitAddress":")").append(DottedAddress(announcement.unitAddress));
    m_buffer.append(R"(","serialNumber":)");
    AppendNumber(m_buffer, announcement.serialNumber);
    m_buffer.append(R"(,"unitId":)");
    AppendNumber(m_buffer, announcement.unitId);
    m_buffer.append(R"(,"new":)").append(accepted.isNew ? "true" : "false");
    m_buffer.append(R"(,"foundCount":)");
    AppendNumber(m_buffer, accepted.foundCount);
    m_buffer.append("}\n");
    // A busy tick holds hundreds of thousands of lines: written in slices, the buffer stays small.
    if (m_buffer.size() >= kWriteSliceBytes) {
      Write(m_buffer);
      m_buffer.clear();
    }
  }
  Write(m_buffer);
}

void JsonWriter::Dropped(int adapterIndex, quint64 total) {
  WriteObject({
      {QStringLiteral("event"), QStringLiteral("dropped")},
      {QStringLiteral("adapter"), adapterIndex},
      {QStringLiteral("adapterAddress"), AdapterAddress(adapterIndex)},
      {QStringLiteral("count"), static_cast<qint64>(total)},
  });
}

void JsonWriter::AdapterChanged(const ListedAdapter& adapter, bool gone) {
  QJsonObject object = AdapterObject(adapter, AdapterAddress(adapter.index).toString(), gone);
  object.insert(QStringLiteral("event"), QStringLiteral("adapterChanged"));
  object.insert(QStringLiteral("gone"), gone);
  WriteObject(object);
}

void JsonWriter::AdapterAdded(const ListedAdapter& adapter) {
  const QString address = QString::fromStdString(DottedAddress(AdapterAddressValue(adapter.ipAddress)));
  // Announcements heard through the new record name its address.
  const std::size_t index = static_cast<std::size_t>(adapter.index);
  if (m_adapterAddresses.size() <= index) {
    m_adapterAddresses.resize(index + 1);
    m_adapterAddressLiterals.resize(index + 1, "null");
  }
  m_adapterAddresses[index] = address;
  m_adapterAddressLiterals[index] = JsonLiteral(address);
  QJsonObject object = AdapterObject(adapter, address, false);
  object.insert(QStringLiteral("event"), QStringLiteral("adapterAdded"));
  WriteObject(object);
}

void JsonWriter::AdaptersSkipped(const std::vector<SkippedAddress>& skipped) {
  QJsonArray addresses;
  for (const SkippedAddress& address : skipped)
    addresses.append(QString::fromStdString(DottedAddress(AdapterAddressValue(address.ipAddress))));
  WriteObject({{QStringLiteral("event"), QStringLiteral("adaptersSkipped")},
               {QStringLiteral("addresses"), addresses}});
}

void JsonWriter::Summary(const std::vector<FoundUnit>& units) {
  QJsonArray rows;
  for (const FoundUnit& unit : units) {
    rows.append(QJsonObject{
        {QStringLiteral("adapter"), unit.adapterIndex},
        {QStringLiteral("adapterAddress"), AdapterAddress(unit.adapterIndex)},
        {QStringLiteral("firstHeard"), IsoTimeWithOffset(unit.firstHeard)},
        {QStringLiteral("text"), QString::fromStdString(unit.announcement.text)},
        {QStringLiteral("unitAddress"), QString::fromStdString(DottedAddress(unit.announcement.unitAddress))},
        {QStringLiteral("serialNumber"), unit.announcement.serialNumber},
        {QStringLiteral("unitId"), unit.announcement.unitId},
    });
  }
  WriteObject({
      {QStringLiteral("event"), QStringLiteral("summary")},
      {QStringLiteral("foundCount"), static_cast<qint64>(units.size())},
      {QStringLiteral("units"), rows},
  });
}

QJsonValue JsonWriter::AdapterAddress(int adapterIndex) const {
  const std::size_t index = static_cast<std::size_t>(adapterIndex);
  return index < m_adapterAddresses.size() ? QJsonValue(m_adapterAddresses[index]) : QJsonValue();
}

void JsonWriter::WriteObject(const QJsonObject& object) {
  Write(QJsonDocument(object).toJson(QJsonDocument::Compact).append('\n').toStdString());
}

void JsonWriter::Write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), m_out);
  std::fflush(m_out);
}
