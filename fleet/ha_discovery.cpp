/*
 * Builds the topics and payloads that make a scanner and the units it hears appear in Home
 * Assistant through MQTT discovery, and reads a unit's key back from its config topic. The scanner
 * and each unit get a connectivity sensor: the scanner's reads the fleet status topic, the unit's
 * a plain ON or OFF topic of its own. Ids are derived from the scanner name or the unit's serial
 * number and id, and the same helpers make them wherever they occur, since the configs refer to
 * each other by them.
 */
#include "ha_discovery.h"

#include "display_text.h"
#include "fleet_topics.h"
#include "json_encoder.h"

namespace {

using namespace Qt::StringLiterals;

// Home Assistant's names for what a discovery config holds, in full rather than abbreviated.
constexpr std::string_view kAvailability = "availability";
constexpr std::string_view kConfigurationUrl = "configuration_url";
constexpr std::string_view kDevice = "device";
constexpr std::string_view kDeviceClass = "device_class";
constexpr std::string_view kIdentifiers = "identifiers";
constexpr std::string_view kModel = "model";
constexpr std::string_view kName = "name";
constexpr std::string_view kPayloadAvailable = "payload_available";
constexpr std::string_view kPayloadNotAvailable = "payload_not_available";
constexpr std::string_view kPayloadOff = "payload_off";
constexpr std::string_view kPayloadOn = "payload_on";
constexpr std::string_view kStateTopic = "state_topic";
constexpr std::string_view kSwVersion = "sw_version";
constexpr std::string_view kTopic = "topic";
constexpr std::string_view kUniqueId = "unique_id";
constexpr std::string_view kValueTemplate = "value_template";
constexpr std::string_view kViaDevice = "via_device";

constexpr std::string_view kConnectivity = "connectivity";
constexpr std::string_view kOn = "ON";
constexpr std::string_view kOff = "OFF";
// The scanner's status payload is an object whose `state` says "online" or "offline" (its last will
// too): the template reads that field.
constexpr std::string_view kStatusStateTemplate = "{{ value_json.state }}";
constexpr std::string_view kOnline = "online";
constexpr std::string_view kOffline = "offline";
constexpr std::string_view kModelName = "KeloScanner";
// HaUnitOfConfigTopic looks for this start in the object id. The scanner's own object id below
// lacks it, and so is not read as a unit.
const QString kIdStart = u"keloscanner_"_s;
const QString kScannerObjectId = u"scanner"_s;

// Holds no scanner name: serial number 17 with id 3 gives keloscanner_17_3 whichever scanner heard
// it. HaUnitOfConfigTopic parses this form, so the two must change together.
QString UnitObjectId(UnitKey key) {
  return kIdStart + QString::number(key.serialNumber) + u'_' + QString::number(key.unitId);
}

QString ScannerDeviceId(const HaScanner& scanner) {
  return kIdStart + HaNodeId(scanner.name);
}

QByteArray ConfigTopic(const HaScanner& scanner, const QString& objectId) {
  return (scanner.discoveryPrefix + u"/binary_sensor/"_s + HaNodeId(scanner.name) + u'/' + objectId +
          u"/config"_s)
      .toUtf8();
}

QByteArray Payload(const std::string& json) {
  return QByteArray(json.data(), static_cast<qsizetype>(json.size()));
}

}  // namespace

QString HaNodeId(const QString& scannerName) {
  QString id = scannerName;
  for (QChar& c : id) {
    const bool safe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                      c == u'_' || c == u'-';
    // One underscore replaces each unsafe UTF-16 unit, so "Hall 1" becomes "Hall_1". The name
    // cannot be got back from the id: "a b" and "a_b" give the same one.
    if (!safe) c = u'_';
  }
  return id;
}

// Home Assistant announces here that it has come up, when its birth message is left at the default
// topic under the discovery prefix.
QByteArray HaBirthTopic(const HaScanner& scanner) {
  return (scanner.discoveryPrefix + u"/status"_s).toUtf8();
}

QByteArray HaScannerConfigTopic(const HaScanner& scanner) {
  return ConfigTopic(scanner, kScannerObjectId);
}

QByteArray HaScannerConfigPayload(const HaScanner& scanner) {
  std::string payload;
  JsonEncoder json(payload);
  json.StartObject();
  json.StartObject(kDevice);
  json.StartList(kIdentifiers);
  json.Data(ScannerDeviceId(scanner).toStdString());
  json.End();
  json.Attr(kModel, kModelName);
  json.Attr(kName, scanner.name.toStdString());
  json.Attr(kSwVersion, scanner.version.toStdString());
  json.End();
  // The scanner's online or offline is the sensor's state itself, so this config has no
  // availability section: a stopped scanner shows as disconnected, not as unavailable.
  json.Attr(kDeviceClass, kConnectivity);
  json.Attr(kName, "Scanning");
  json.Attr(kPayloadOff, kOffline);
  json.Attr(kPayloadOn, kOnline);
  json.Attr(kStateTopic, StatusTopic(scanner.fleetPrefix, scanner.name).toStdString());
  // The suffix keeps the entity's unique id apart from the identifier of its device.
  json.Attr(kUniqueId, (ScannerDeviceId(scanner) + u"_status"_s).toStdString());
  json.Attr(kValueTemplate, kStatusStateTemplate);
  json.End();
  return Payload(payload);
}

QByteArray HaUnitConfigTopic(const HaScanner& scanner, UnitKey key) {
  return ConfigTopic(scanner, UnitObjectId(key));
}

QByteArray HaUnitConfigFilter(const HaScanner& scanner) {
  // The wildcard stands for one whole level, so the scanner's own config topic matches as well;
  // HaUnitOfConfigTopic returns nothing for it.
  return ConfigTopic(scanner, u"+"_s);
}

std::optional<UnitKey> HaUnitOfConfigTopic(const HaScanner& scanner, const QByteArray& topic) {
  const QByteArray start =
      (scanner.discoveryPrefix + u"/binary_sensor/"_s + HaNodeId(scanner.name) + u'/' + kIdStart).toUtf8();
  const QByteArray end = "/config";
  // The size test keeps the length of the middle part from going below zero.
  if (!topic.startsWith(start) || !topic.endsWith(end) || topic.size() < start.size() + end.size())
    return std::nullopt;
  const QByteArray numbers = topic.mid(start.size(), topic.size() - start.size() - end.size());
  // An object id of keloscanner_17_3 leaves "17_3", which splits into serial number 17 and id 3.
  // Any other count of parts is refused.
  const QList<QByteArray> parts = numbers.split('_');
  if (parts.size() != 2) return std::nullopt;
  bool serialOk = false;
  bool idOk = false;
  const uint serial = parts[0].toUInt(&serialOk);
  const uint id = parts[1].toUInt(&idOk);
  // The bounds make the narrowing casts below exact: 65536 would otherwise wrap to 0 and name
  // another unit.
  if (!serialOk || !idOk || serial > 0xFFFF || id > 0xFF) return std::nullopt;
  const UnitKey key{static_cast<std::uint16_t>(serial), static_cast<std::uint8_t>(id)};
  // One spelling per unit: "007" or "+7" is no topic this scanner published.
  if (UnitObjectId(key) != kIdStart + QString::fromUtf8(numbers)) return std::nullopt;
  return key;
}

// Uses the scanner's name as it is, not its node id, like the other fleet topics. It is keyed by
// serial number and id, so a unit keeps its topic when its address changes.
QByteArray HaUnitStateTopic(const HaScanner& scanner, UnitKey key) {
  return (scanner.fleetPrefix + u'/' + scanner.name + u"/connectivity/"_s +
          QString::number(key.serialNumber) + u'_' + QString::number(key.unitId))
      .toUtf8();
}

// Plain text rather than JSON, which is why the unit's config has no value template for its state.
// The words must equal the payload_on and payload_off given there.
QByteArray HaUnitStatePayload(bool heard) {
  return heard ? QByteArray(kOn.data(), kOn.size()) : QByteArray(kOff.data(), kOff.size());
}

std::string HaDeviceName(std::string_view unitText, UnitKey key) {
  const std::string visible = EscapeControlCharacters(unitText);
  if (visible.empty()) return "Unit " + std::to_string(key.serialNumber) + '/' + std::to_string(key.unitId);
  // The cut comes after the escaping, because escapes can make the text wider.
  return std::string(CutToDisplayWidth(visible, kMaxHaDeviceNameColumns));
}

QByteArray HaUnitConfigPayload(const HaScanner& scanner, UnitKey key, std::string_view deviceName,
                               std::uint32_t address) {
  const std::string statusTopic = StatusTopic(scanner.fleetPrefix, scanner.name).toStdString();
  std::string payload;
  JsonEncoder json(payload);
  json.StartObject();
  // Ties the unit's sensor to the scanner's status: once the scanner is offline, Home Assistant
  // shows the sensor as unavailable instead of keeping its last ON or OFF.
  json.StartList(kAvailability);
  json.StartObject();
  json.Attr(kPayloadAvailable, kOnline);
  json.Attr(kPayloadNotAvailable, kOffline);
  json.Attr(kTopic, statusTopic);
  json.Attr(kValueTemplate, kStatusStateTemplate);
  json.End();
  json.End();
  json.StartObject(kDevice);
  // The address is used for this link alone, so a unit that moves gets a new payload under the
  // same topic and ids.
  json.Attr(kConfigurationUrl, "http://" + DottedAddress(address) + '/');
  json.StartList(kIdentifiers);
  // Scanners that hear the same unit give the same identifier, so Home Assistant gathers their
  // sensors under one device.
  json.Data(UnitObjectId(key).toStdString());
  json.End();
  json.Attr(kName, deviceName);
  // Must equal the identifier in HaScannerConfigPayload, or Home Assistant cannot link the unit's
  // device to the scanner's.
  json.Attr(kViaDevice, ScannerDeviceId(scanner).toStdString());
  json.End();
  json.Attr(kDeviceClass, kConnectivity);
  json.Attr(kName, "Heard by " + scanner.name.toStdString());
  json.Attr(kPayloadOff, kOff);
  json.Attr(kPayloadOn, kOn);
  json.Attr(kStateTopic, HaUnitStateTopic(scanner, key).toStdString());
  // The scanner's id is part of this one, unlike the device identifier, so two scanners hearing
  // one unit get two entities. A scanner named hall gives keloscanner_hall_17_3.
  json.Attr(kUniqueId, (ScannerDeviceId(scanner) + u'_' + QString::number(key.serialNumber) + u'_' +
                        QString::number(key.unitId))
                           .toStdString());
  json.End();
  return Payload(payload);
}
