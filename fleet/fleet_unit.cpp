/*
 * Turns registry records, adapter lists and accepted announcements into JSON payloads, and reads
 * the unit and adapter payloads back. A unit goes from the registry into a FleetUnit, which the
 * attribute writer encodes for publishing; the reader makes the same struct from a received
 * payload. Both sides keep the latest announcement's pair in the unit's pair list and use the same
 * cap on the published length. The readers return nothing unless the fields they need pass their
 * type and range checks, so a caller gets a complete value or none.
 */
#include "fleet_unit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <limits>

#include "display_text.h"
#include "event_attrs.h"
#include "event_schema.h"
#include "json_encoder.h"

FleetUnit FleetUnitOf(const UnitRegistry& units, int index) {
  const UnitRecord& record = units.Unit(index);
  FleetUnit unit;
  unit.unitAddress = record.address;
  unit.text = units.Text(record.latestTextId);
  unit.serialNumber = record.latestSerialNumber;
  unit.unitId = record.latestUnitId;
  unit.firstHeard = QDateTime::fromMSecsSinceEpoch(record.firstHeardWallMs, Qt::UTC);
  unit.lastHeard = QDateTime::fromMSecsSinceEpoch(record.lastHeardWallMs, Qt::UTC);
  unit.announcements = record.announcements;
  // Bit k of the mask stands for adapter record k, so a mask of 5 (binary 101) gives the indexes 0
  // and 2, in ascending order. The sixteen bits match the range 0 to 15 that FleetUnitFromJson
  // accepts.
  for (int k = 0; k < 16; ++k)
    if (record.adapters & (1u << k)) unit.adapters.push_back(k);
  unit.silent = record.silent;
  unit.conflict = record.conflict;
  const UnitKey latest{record.latestSerialNumber, record.latestUnitId};
  // Without a conflict the latest pair is the whole list, and the registry's pairs are not read.
  if (!record.conflict) {
    unit.units = {latest};
    return unit;
  }
  const std::vector<UnitPair> pairs = units.Pairs(index);
  for (std::size_t i = 0; i < pairs.size() && i < kMaxUnitStatePairs; ++i)
    unit.units.push_back({pairs[i].serialNumber, pairs[i].unitId});
  // The cut at the cap can lose the latest pair: with 1001 pairs and the latest in the last place,
  // the loop copies the first 1000. It then takes the place of the 1000th, so the list stays
  // within the cap. back() is valid here because the list is full.
  if (pairs.size() > kMaxUnitStatePairs &&
      std::find(unit.units.begin(), unit.units.end(), latest) == unit.units.end())
    unit.units.back() = latest;
  return unit;
}

void WriteUnitStateAttrs(Encoder& out, const FleetUnit& unit, const FleetUnitOrigin* origin) {
  using namespace field;
  out.StartList(kAdapters);
  for (const int index : unit.adapters) out.Data(index);
  out.End();
  out.Attr(kAnnouncements, unit.announcements);
  out.Attr(kConflict, unit.conflict);
  // The origin's attributes are written between the others rather than after them, because the
  // keys go out in alphabetical order. A new attribute belongs at its place in that order.
  if (origin) out.Attr(kEvent, schema::kFleetUnitEvent.event);
  out.Attr(kFirstHeard, Timestamp{unit.firstHeard.toMSecsSinceEpoch()});
  out.Attr(kLastHeard, Timestamp{unit.lastHeard.toMSecsSinceEpoch()});
  if (origin) out.Attr(kScanner, origin->scanner);
  out.Attr(kSerialNumber, unit.serialNumber);
  out.Attr(kSilent, unit.silent);
  if (origin) out.Attr(kStale, origin->stale);
  out.Attr(kText, unit.text);
  out.Attr(kUnitAddress, DottedAddress(unit.unitAddress));
  out.Attr(kUnitId, unit.unitId);
  // The event ends here: the pair list is part of the published state alone.
  if (origin) return;
  out.StartList(kUnits);
  for (const UnitKey& pair : unit.units) {
    out.StartObject();
    out.Attr(kSerialNumber, pair.serialNumber);
    out.Attr(kUnitId, pair.unitId);
    out.End();
  }
  out.End();
}

namespace {

QByteArray Payload(const std::string& json) {
  // The size is passed explicitly and the bytes are copied, so the result does not depend on the
  // caller's local string.
  return QByteArray(json.data(), static_cast<qsizetype>(json.size()));
}

}  // namespace

// Passing no origin selects the published form, with the pair list and without the event, scanner
// and stale attributes.
QByteArray UnitStatePayload(const FleetUnit& unit) {
  std::string payload;
  JsonEncoder json(payload);
  json.StartObject();
  WriteUnitStateAttrs(json, unit);
  json.End();
  return Payload(payload);
}

std::optional<std::uint32_t> ParseDottedAddress(const QString& text) {
  const QStringList octets = text.split(QLatin1Char('.'));
  if (octets.size() != 4) return std::nullopt;
  std::uint32_t value = 0;
  for (const QString& octet : octets) {
    bool ok = false;
    const uint number = octet.toUInt(&ok, 10);
    // toUInt alone would take a sign or a leading space, as in "+7"; the test of the first
    // character refuses both. The length limit refuses "0007", while "007" passes as 7.
    if (!ok || number > 255 || octet.isEmpty() || octet.size() > 3 || !octet.front().isDigit())
      return std::nullopt;
    value = value << 8 | number;
  }
  return value;
}

namespace {

// JSON numbers arrive as doubles, so a whole number is told by comparing it with itself cut to an
// integer: 3.0 passes, 3.5 does not. Both bounds are inclusive and must fit an int, the type
// returned.
std::optional<int> IntegerIn(const QJsonValue& value, qint64 low, qint64 high) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  if (number != static_cast<double>(static_cast<qint64>(number)) || number < static_cast<double>(low) ||
      number > static_cast<double>(high))
    return std::nullopt;
  return static_cast<int>(number);
}

// A string that is not an ISO date parses to an invalid QDateTime; it is turned into nothing here,
// so that callers have one test for a wrong type and a wrong text.
std::optional<QDateTime> TimeOf(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
  if (!time.isValid()) return std::nullopt;
  return time;
}

}  // namespace

std::optional<FleetUnit> FleetUnitFromJson(const QByteArray& payload) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();

  FleetUnit unit;
  // A missing or non-string member reads as an empty string, which the address parser refuses
  // because it does not have four octets.
  const auto address = ParseDottedAddress(object.value(QStringLiteral("unitAddress")).toString());
  const auto serial = IntegerIn(object.value(QStringLiteral("serialNumber")), 0, 65535);
  const auto id = IntegerIn(object.value(QStringLiteral("unitId")), 0, 255);
  const auto first = TimeOf(object.value(QStringLiteral("firstHeard")));
  const auto last = TimeOf(object.value(QStringLiteral("lastHeard")));
  const QJsonValue count = object.value(QStringLiteral("announcements"));
  const QJsonValue text = object.value(QStringLiteral("text"));
  const QJsonValue adapters = object.value(QStringLiteral("adapters"));
  const QJsonValue silent = object.value(QStringLiteral("silent"));
  const QJsonValue conflict = object.value(QStringLiteral("conflict"));
  if (!address || !serial || !id || !first || !last || !text.isString() || !count.isDouble() ||
      count.toDouble() < 0 || !adapters.isArray() || !silent.isBool() || !conflict.isBool())
    return std::nullopt;
  unit.unitAddress = *address;
  unit.serialNumber = *serial;
  unit.unitId = *id;
  unit.firstHeard = *first;
  unit.lastHeard = *last;
  unit.text = text.toString().toStdString();
  // The cap comes before the cast because a double beyond the range of int64 has no defined
  // conversion. 9e15 is far below that limit of about 9.2e18, so a count of 1e300 is stored as
  // 9e15.
  unit.announcements = static_cast<std::int64_t>(std::min(count.toDouble(), 9e15));
  for (const QJsonValue& index : adapters.toArray()) {
    const auto record = IntegerIn(index, 0, 15);
    if (!record) return std::nullopt;
    unit.adapters.push_back(*record);
  }
  unit.silent = silent.toBool();
  unit.conflict = conflict.toBool();
  // The casts lose nothing: the serial number was checked against 65535 and the id against 255
  // above.
  const UnitKey latest{static_cast<std::uint16_t>(*serial), static_cast<std::uint8_t>(*id)};
  const QJsonValue pairs = object.value(QStringLiteral("units"));
  if (pairs.isUndefined()) {
    unit.units = {latest};
    return unit;
  }
  // The length is checked before the loop, which also bounds the search for duplicates below: 1000
  // entries need at most about half a million comparisons.
  if (!pairs.isArray() || pairs.toArray().size() > static_cast<qsizetype>(kMaxUnitStatePairs))
    return std::nullopt;
  for (const QJsonValue& entry : pairs.toArray()) {
    // toObject gives an empty object for an entry of another type, so the lookups work on it and
    // the isObject test can wait until after them.
    const QJsonObject pair = entry.toObject();
    const auto pairSerial = IntegerIn(pair.value(QStringLiteral("serialNumber")), 0, 65535);
    const auto pairId = IntegerIn(pair.value(QStringLiteral("unitId")), 0, 255);
    if (!entry.isObject() || !pairSerial || !pairId) return std::nullopt;
    const UnitKey key{static_cast<std::uint16_t>(*pairSerial), static_cast<std::uint8_t>(*pairId)};
    // A repeated pair is dropped and its first place kept, which preserves the order first heard.
    if (std::find(unit.units.begin(), unit.units.end(), key) == unit.units.end()) unit.units.push_back(key);
  }
  // A list that leaves out the latest pair gets it at the end, so the rule stated for
  // FleetUnit::units holds for received units too. The result can then be one longer than the cap.
  if (std::find(unit.units.begin(), unit.units.end(), latest) == unit.units.end())
    unit.units.push_back(latest);
  return unit;
}

QByteArray AdaptersPayload(const QList<ListedAdapter>& adapters) {
  using namespace field;
  std::string payload;
  JsonEncoder json(payload);
  json.StartObject();
  json.StartList(kAdapters);
  for (const ListedAdapter& adapter : adapters) {
    json.StartObject();
    WriteAdapterRecordAttrs(json, adapter, DottedAddress(AdapterAddressValue(adapter.ipAddress)), {},
                            adapter.gone, SkippedAttr::Left);
    json.End();
  }
  // The first End closes the list and the second the enclosing object; FleetAdaptersFromJson
  // expects that object around the list.
  json.End();
  json.End();
  return Payload(payload);
}

std::optional<std::vector<FleetAdapter>> FleetAdaptersFromJson(const QByteArray& payload) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonValue list = document.object().value(QStringLiteral("adapters"));
  // The count is limited before any record is built.
  if (!list.isArray() || list.toArray().size() > kMaxAdapters) return std::nullopt;
  std::vector<FleetAdapter> adapters;
  for (const QJsonValue& entry : list.toArray()) {
    const QJsonObject object = entry.toObject();
    const auto index = IntegerIn(object.value(QStringLiteral("index")), 0, kMaxAdapters - 1);
    const auto address = ParseDottedAddress(object.value(QStringLiteral("address")).toString());
    const auto status = IntegerIn(object.value(QStringLiteral("status")), 0, 255);
    const QJsonValue description = object.value(QStringLiteral("description"));
    const QJsonValue gone = object.value(QStringLiteral("gone"));
    // One bad entry refuses the whole payload, so the caller never replaces a good list with part
    // of a new one.
    if (!entry.isObject() || !index || !address || !status || !description.isString() || !gone.isBool())
      return std::nullopt;
    adapters.push_back({*index, *address, description.toString().toStdString(),
                        static_cast<std::uint8_t>(*status), gone.toBool()});
  }
  return adapters;
}

QByteArray AnnouncementPayload(const AcceptedAnnouncement& accepted, const QDateTime& heard,
                               std::optional<std::string_view> adapterAddress) {
  using namespace field;
  std::string payload;
  JsonEncoder json(payload);
  json.StartObject();
  json.Attr(kAdapter, accepted.adapterIndex);
  // An unknown address is written as an explicit null instead of being left out, so the key is
  // present in every announcement.
  json.Attr(kAdapterAddress, adapterAddress ? Value(*adapterAddress) : Value(nullptr));
  json.Attr(kFoundCount, accepted.foundCount);
  json.Attr(kNew, accepted.isNew);
  json.Attr(kSerialNumber, accepted.serialNumber);
  json.Attr(kText, accepted.text);
  json.Attr(kTime, Timestamp{heard.toMSecsSinceEpoch()});
  json.Attr(kUnitAddress, DottedAddress(accepted.unitAddress));
  json.Attr(kUnitId, accepted.unitId);
  json.End();
  return Payload(payload);
}
