#include "fleet_unit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <limits>

#include "display_text.h"
#include "json_writer.h"

bool FleetUnit::DiffersBeyondHeard(const FleetUnit& other) const {
  return unitAddress != other.unitAddress || text != other.text || serialNumber != other.serialNumber ||
         unitId != other.unitId || firstHeard != other.firstHeard || adapters != other.adapters ||
         silent != other.silent || conflict != other.conflict;
}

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
  for (int k = 0; k < 16; ++k)
    if (record.adapters & (1u << k)) unit.adapters.push_back(k);
  unit.silent = record.silent;
  unit.conflict = record.conflict;
  return unit;
}

QJsonObject FleetUnitJson(const FleetUnit& unit) {
  QJsonArray adapters;
  for (const int index : unit.adapters) adapters.append(index);
  return QJsonObject{
      {QStringLiteral("unitAddress"), QString::fromStdString(DottedAddress(unit.unitAddress))},
      {QStringLiteral("text"), QString::fromStdString(unit.text)},
      {QStringLiteral("serialNumber"), unit.serialNumber},
      {QStringLiteral("unitId"), unit.unitId},
      {QStringLiteral("firstHeard"), IsoTimeWithOffset(unit.firstHeard)},
      {QStringLiteral("lastHeard"), IsoTimeWithOffset(unit.lastHeard)},
      {QStringLiteral("announcements"), static_cast<qint64>(unit.announcements)},
      {QStringLiteral("adapters"), adapters},
      {QStringLiteral("silent"), unit.silent},
      {QStringLiteral("conflict"), unit.conflict},
  };
}

std::optional<std::uint32_t> ParseDottedAddress(const QString& text) {
  const QStringList octets = text.split(QLatin1Char('.'));
  if (octets.size() != 4) return std::nullopt;
  std::uint32_t value = 0;
  for (const QString& octet : octets) {
    bool ok = false;
    const uint number = octet.toUInt(&ok, 10);
    if (!ok || number > 255 || octet.isEmpty() || octet.size() > 3 || !octet.front().isDigit())
      return std::nullopt;
    value = value << 8 | number;
  }
  return value;
}

namespace {

std::optional<int> IntegerIn(const QJsonValue& value, qint64 low, qint64 high) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  if (number != static_cast<double>(static_cast<qint64>(number)) || number < static_cast<double>(low) ||
      number > static_cast<double>(high))
    return std::nullopt;
  return static_cast<int>(number);
}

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
  unit.announcements = static_cast<std::int64_t>(std::min(count.toDouble(), 9e15));
  for (const QJsonValue& index : adapters.toArray()) {
    const auto record = IntegerIn(index, 0, 15);
    if (!record) return std::nullopt;
    unit.adapters.push_back(*record);
  }
  unit.silent = silent.toBool();
  unit.conflict = conflict.toBool();
  return unit;
}

QJsonObject AdaptersJson(const QList<ListedAdapter>& adapters) {
  QJsonArray rows;
  for (const ListedAdapter& adapter : adapters) {
    const bool gone = adapter.gone;
    rows.append(QJsonObject{
        {QStringLiteral("index"), adapter.index},
        {QStringLiteral("address"),
         QString::fromStdString(DottedAddress(AdapterAddressValue(adapter.ipAddress)))},
        {QStringLiteral("description"), QString::fromStdString(adapter.description)},
        {QStringLiteral("status"), adapter.operStatus},
        {QStringLiteral("statusText"), QString::fromStdString(AdapterStatusText(adapter.operStatus, gone))},
        {QStringLiteral("gone"), gone},
    });
  }
  return QJsonObject{{QStringLiteral("adapters"), rows}};
}

QJsonObject AnnouncementJson(const AcceptedAnnouncement& accepted, const QDateTime& heard,
                             const QJsonValue& adapterAddress) {
  return QJsonObject{
      {QStringLiteral("time"), IsoTimeWithOffset(heard)},
      {QStringLiteral("adapter"), accepted.adapterIndex},
      {QStringLiteral("adapterAddress"), adapterAddress},
      {QStringLiteral("text"),
       QString::fromUtf8(accepted.text.data(), static_cast<qsizetype>(accepted.text.size()))},
      {QStringLiteral("unitAddress"), QString::fromStdString(DottedAddress(accepted.unitAddress))},
      {QStringLiteral("serialNumber"), accepted.serialNumber},
      {QStringLiteral("unitId"), accepted.unitId},
      {QStringLiteral("new"), accepted.isNew},
      {QStringLiteral("foundCount"), accepted.foundCount},
  };
}
