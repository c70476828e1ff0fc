#include "json_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <charconv>

#include "display_text.h"

namespace {

// The toolkit's writer leaves DEL and the C1 controls (U+0080-U+009F) as they are: valid JSON, but raw
// control bytes for any terminal that shows the file. They can only stand inside strings, where
// \u00XX means the same character.
std::string EscapeDelAndC1(const QByteArray& json) {
  std::string out;
  out.reserve(static_cast<std::size_t>(json.size()));
  constexpr char kHex[] = "0123456789abcdef";
  for (qsizetype i = 0; i < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    unsigned int control = 0x100;  // none
    if (byte == 0x7F) {
      control = byte;
    } else if (byte == 0xC2 && i + 1 < json.size()) {
      const auto next = static_cast<unsigned char>(json[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        control = next;
        ++i;
      }
    }
    if (control == 0x100) {
      out.push_back(static_cast<char>(byte));
      continue;
    }
    out.append("\\u00").append(1, kHex[control >> 4]).append(1, kHex[control & 0xF]);
  }
  return out;
}

// `value` as a JSON literal, made by the toolkit's writer.
std::string JsonLiteral(const QJsonValue& value) {
  const std::string array = EscapeDelAndC1(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
  return array.substr(1, array.size() - 2);  // without [ ]
}

bool NeedsNoEscape(char c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
}

// Most texts are printable ASCII without quotes or backslashes, which JSON takes as they stand; the
// toolkit's writer quotes everything else.
void AppendJsonLiteral(std::string& out, std::string_view utf8) {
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

QString QtText(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString AdapterAddressText(const ListedAdapter& adapter) {
  return QString::fromStdString(DottedAddress(AdapterAddressValue(adapter.ipAddress)));
}

// The dotted address of record `index`, or null when the table has no such record.
QJsonValue AdapterAddress(const ScanState& state, int index) {
  const ListedAdapter* adapter = state.Adapter(index);
  return adapter ? QJsonValue(AdapterAddressText(*adapter)) : QJsonValue();
}

QJsonObject AdapterObject(const ListedAdapter& adapter, bool gone) {
  return {
      {QStringLiteral("index"), adapter.index},
      {QStringLiteral("address"), AdapterAddressText(adapter)},
      {QStringLiteral("description"), QString::fromStdString(adapter.description)},
      {QStringLiteral("status"), adapter.operStatus},
      {QStringLiteral("statusText"), QString::fromStdString(AdapterStatusText(adapter.operStatus, gone))},
  };
}

// The fields between the receive time and the text: `,"adapter":N,"adapterAddress":A,"text":`.
std::string AdapterFields(std::size_t index, std::string_view addressLiteral) {
  std::string fields = R"(,"adapter":)";
  AppendNumber(fields, static_cast<long long>(index));
  fields.append(R"(,"adapterAddress":)").append(addressLiteral).append(R"(,"text":)");
  return fields;
}

char* WriteNumber(char* at, unsigned int value) {
  return std::to_chars(at, at + 10, value).ptr;
}

// The fields after the text, to the end of the line, written straight into `out`.
void AppendUnitFields(std::string& out, const AcceptedAnnouncement& accepted) {
  constexpr std::string_view kUnitAddress = R"(,"unitAddress":")";
  constexpr std::string_view kSerialNumber = R"(","serialNumber":)";
  constexpr std::string_view kUnitId = R"(,"unitId":)";
  constexpr std::string_view kNew = R"(,"new":)";
  constexpr std::string_view kFoundCount = R"(,"foundCount":)";
  constexpr std::size_t kMostBytes = kUnitAddress.size() + 15 + kSerialNumber.size() + 10 + kUnitId.size() +
                                     10 + kNew.size() + 5 + kFoundCount.size() + 10 + 2;
  const std::size_t start = out.size();
  out.resize(start + kMostBytes);
  char* at = out.data() + start;
  const auto put = [&at](std::string_view piece) { at = std::copy(piece.begin(), piece.end(), at); };
  put(kUnitAddress);
  for (int shift = 24; shift >= 0; shift -= 8) {
    at = WriteNumber(at, (accepted.unitAddress >> shift) & 0xFF);
    if (shift > 0) *at++ = '.';
  }
  put(kSerialNumber);
  at = WriteNumber(at, static_cast<unsigned int>(accepted.serialNumber));
  put(kUnitId);
  at = WriteNumber(at, static_cast<unsigned int>(accepted.unitId));
  put(kNew);
  put(accepted.isNew ? "true" : "false");
  put(kFoundCount);
  at = WriteNumber(at, static_cast<unsigned int>(accepted.foundCount));
  put("}\n");
  out.resize(static_cast<std::size_t>(at - out.data()));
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

QString IsoTimeWithOffset(std::int64_t wallMs) {
  return IsoTimeWithOffset(QDateTime::fromMSecsSinceEpoch(wallMs));
}

// Receive times differ from one read to the next, so the literal is made once per second and only its
// milliseconds are filled in for each time (a zone's offset changes on whole seconds only).
const std::string& JsonWriter::ReceivedLiteral(std::int64_t wallMs) {
  if (wallMs == m_receivedMs) return m_receivedLiteral;
  const std::int64_t second = wallMs >= 0 ? wallMs / 1000 : (wallMs - 999) / 1000;
  if (second != m_receivedSecond || m_receivedLiteral.empty()) {
    m_receivedSecond = second;
    m_receivedLiteral = JsonLiteral(QJsonValue(IsoTimeWithOffset(second * 1000)));
    m_millisecondsAt = m_receivedLiteral.find('.') + 1;
  }
  m_receivedMs = wallMs;
  const auto milliseconds = static_cast<int>(wallMs - second * 1000);
  m_receivedLiteral[m_millisecondsAt] = static_cast<char>('0' + milliseconds / 100);
  m_receivedLiteral[m_millisecondsAt + 1] = static_cast<char>('0' + milliseconds / 10 % 10);
  m_receivedLiteral[m_millisecondsAt + 2] = static_cast<char>('0' + milliseconds % 10);
  return m_receivedLiteral;
}

const std::string& JsonWriter::AdapterFieldsOf(const ScanState& state, std::size_t index) {
  if (m_adapterFields.size() <= index) m_adapterFields.resize(index + 1);
  std::string& fields = m_adapterFields[index];
  if (fields.empty())
    fields = AdapterFields(index, JsonLiteral(AdapterAddress(state, static_cast<int>(index))));
  return fields;
}

void JsonWriter::Adapters(const ScanState& state) {
  m_adapterFields.clear();
  QJsonArray rows;
  for (const ListedAdapter& adapter : state.Adapters()) rows.append(AdapterObject(adapter, false));
  WriteObject({{QStringLiteral("event"), QStringLiteral("adapters")}, {QStringLiteral("adapters"), rows}});
}

constexpr std::size_t kWriteSliceBytes = 64 * 1024;

// The busiest event, written at hundreds of thousands of lines a second: rather than build an object
// per line, the line is put together from pieces made once per tick (the time), per restart (the
// adapter's fields), per second (the receive time) and the unit's own fields, written digit by digit; a
// text that needs escaping goes through the toolkit's writer.
void JsonWriter::Announcements(const ScanState& state, std::span<const AcceptedAnnouncement> batch,
                               const QDateTime& heard) {
  const std::string lineStart = R"({"event":"announcement","time":)" +
                                JsonLiteral(QJsonValue(IsoTimeWithOffset(heard))) + R"(,"received":)";
  m_buffer.clear();
  for (const AcceptedAnnouncement& accepted : batch) {
    m_buffer.append(lineStart)
        .append(ReceivedLiteral(accepted.received.wallMs))
        .append(AdapterFieldsOf(state, static_cast<std::size_t>(accepted.adapterIndex)));
    AppendJsonLiteral(m_buffer, accepted.text);
    AppendUnitFields(m_buffer, accepted);
    // A busy tick holds hundreds of thousands of lines: written in slices, the buffer stays small.
    if (m_buffer.size() >= kWriteSliceBytes) {
      Write(m_buffer);
      m_buffer.clear();
    }
  }
  Write(m_buffer);
}

void JsonWriter::Dropped(const ScanState& state, int adapterIndex, quint64 total) {
  WriteObject({
      {QStringLiteral("event"), QStringLiteral("dropped")},
      {QStringLiteral("adapter"), adapterIndex},
      {QStringLiteral("adapterAddress"), AdapterAddress(state, adapterIndex)},
      {QStringLiteral("count"), static_cast<qint64>(total)},
  });
}

void JsonWriter::PublishDropped(quint64 total) {
  const ExportField count{"count", static_cast<long long>(total)};
  std::string line;
  AppendJsonLine(line, "publishDropped", std::span(&count, 1));
  Write(line);
}

void JsonWriter::UnitEvents(const ScanState& state, std::span<const UnitEvent> events,
                            const QDateTime& time) {
  const UnitRegistry& units = state.Units();
  const QString now = IsoTimeWithOffset(time);
  for (const UnitEvent& event : events) {
    const UnitRecord& unit = units.Unit(event.unit);
    QJsonObject object{{QStringLiteral("time"), now},
                       {QStringLiteral("unitAddress"), QString::fromStdString(DottedAddress(unit.address))}};
    switch (event.kind) {
      case UnitEvent::Kind::Silent:
        object.insert(QStringLiteral("event"), QStringLiteral("unitSilent"));
        object.insert(QStringLiteral("lastHeard"), IsoTimeWithOffset(unit.lastHeardWallMs));
        break;
      case UnitEvent::Kind::HeardAgain:
        object.insert(QStringLiteral("event"), QStringLiteral("unitHeardAgain"));
        object.insert(QStringLiteral("silentFor"), static_cast<double>(event.silentForMs) / 1000.0);
        break;
      case UnitEvent::Kind::AddressConflict: {
        QJsonArray pairs;
        const std::vector<UnitPair> all = units.Pairs(event.unit);
        for (std::size_t i = 0; i < all.size() && i < static_cast<std::size_t>(event.pairCount); ++i) {
          pairs.append(QJsonObject{{QStringLiteral("serialNumber"), all[i].serialNumber},
                                   {QStringLiteral("unitId"), all[i].unitId},
                                   {QStringLiteral("text"), QtText(units.Text(all[i].textId))},
                                   {QStringLiteral("adapter"), all[i].adapterIndex}});
        }
        object.insert(QStringLiteral("event"), QStringLiteral("addressConflict"));
        object.insert(QStringLiteral("units"), pairs);
        break;
      }
    }
    WriteObject(object);
  }
}

void JsonWriter::AdapterChanged(const ScanState& state, int index) {
  const ListedAdapter& adapter = *state.Adapter(index);
  QJsonObject object = AdapterObject(adapter, adapter.gone);
  object.insert(QStringLiteral("event"), QStringLiteral("adapterChanged"));
  object.insert(QStringLiteral("gone"), adapter.gone);
  WriteObject(object);
}

void JsonWriter::AdapterAdded(const ScanState& state, int index) {
  // Announcements heard through the new record name its address.
  if (static_cast<std::size_t>(index) < m_adapterFields.size()) m_adapterFields[index].clear();
  QJsonObject object = AdapterObject(*state.Adapter(index), false);
  object.insert(QStringLiteral("event"), QStringLiteral("adapterAdded"));
  WriteObject(object);
}

void JsonWriter::AdaptersSkipped(const ScanState& state) {
  const std::vector<SkippedAddress>& skipped = state.Skipped();
  // `addresses` alone cannot tell two copies of one address apart; `skipped` names each one's link.
  QJsonArray addresses;
  QJsonArray pairs;
  for (const SkippedAddress& pair : skipped) {
    const QString address = QString::fromStdString(DottedAddress(AdapterAddressValue(pair.ipAddress)));
    addresses.append(address);
    pairs.append(QJsonObject{{QStringLiteral("address"), address},
                             {QStringLiteral("interface"), QString::fromStdString(pair.interfaceName)}});
  }
  WriteObject({{QStringLiteral("event"), QStringLiteral("adaptersSkipped")},
               {QStringLiteral("addresses"), addresses},
               {QStringLiteral("skipped"), pairs}});
}

void JsonWriter::Summary(const ScanState& state, const RunEnd& end) {
  const UnitRegistry& units = state.Units();
  QJsonArray rows;
  for (int index = 0; index < units.Count(); ++index) {
    const UnitRecord& unit = units.Unit(index);
    QJsonArray adapters;
    for (int k = 0; k < 16; ++k)
      if (unit.adapters & (1u << k)) adapters.append(k);
    rows.append(QJsonObject{
        {QStringLiteral("adapter"), unit.first.adapterIndex},
        {QStringLiteral("adapterAddress"), AdapterAddress(state, unit.first.adapterIndex)},
        {QStringLiteral("firstHeard"), IsoTimeWithOffset(unit.firstHeardWallMs)},
        {QStringLiteral("text"), QtText(units.Text(unit.first.textId))},
        {QStringLiteral("unitAddress"), QString::fromStdString(DottedAddress(unit.address))},
        {QStringLiteral("serialNumber"), unit.first.serialNumber},
        {QStringLiteral("unitId"), unit.first.unitId},
        {QStringLiteral("lastHeard"), IsoTimeWithOffset(unit.lastHeardWallMs)},
        {QStringLiteral("announcements"), static_cast<qint64>(unit.announcements)},
        {QStringLiteral("adapters"), adapters},
        {QStringLiteral("silent"), unit.silent},
        {QStringLiteral("conflict"), unit.conflict},
    });
  }
  QJsonArray drops;
  for (std::size_t index = 0; index < end.dropped.size(); ++index) {
    drops.append(QJsonObject{
        {QStringLiteral("adapter"), static_cast<int>(index)},
        {QStringLiteral("adapterAddress"), AdapterAddress(state, static_cast<int>(index))},
        {QStringLiteral("count"), static_cast<qint64>(end.dropped[index])},
    });
  }
  WriteObject({
      {QStringLiteral("event"), QStringLiteral("summary")},
      {QStringLiteral("reason"), QString::fromLatin1(ReasonName(end.reason))},
      {QStringLiteral("foundCount"), units.Count()},
      {QStringLiteral("units"), rows},
      {QStringLiteral("dropped"), drops},
  });
}

QByteArray CompactJson(const QJsonObject& object) {
  return QByteArray::fromStdString(EscapeDelAndC1(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void AppendJsonLine(std::string& out, std::string_view event, std::span<const ExportField> fields) {
  out.append(R"({"event":)");
  AppendJsonLiteral(out, event);
  for (const ExportField& field : fields) {
    out.append(1, ',');
    AppendJsonLiteral(out, field.name);
    out.append(1, ':');
    if (const auto* number = std::get_if<long long>(&field.value))
      AppendNumber(out, *number);
    else if (const auto* text = std::get_if<std::string_view>(&field.value))
      AppendJsonLiteral(out, *text);
    else if (const auto* flag = std::get_if<bool>(&field.value))
      out.append(*flag ? "true" : "false");
    else if (const auto* list = std::get_if<std::span<const int>>(&field.value)) {
      out.append(1, '[');
      for (std::size_t i = 0; i < list->size(); ++i) {
        if (i > 0) out.append(1, ',');
        AppendNumber(out, (*list)[i]);
      }
      out.append(1, ']');
    } else
      out.append("null");
  }
  out.append("}\n");
}

void JsonWriter::WriteObject(const QJsonObject& object) {
  Write(EscapeDelAndC1(QJsonDocument(object).toJson(QJsonDocument::Compact).append('\n')));
}

void JsonWriter::Write(const std::string& text) {
  WriteChecked(m_out, text);
}
