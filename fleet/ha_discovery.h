#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scan_types.h"

// Home Assistant's MQTT discovery for one publishing scanner: the topics and payloads that make the
// scanner a device there, and every unit it hears a device with a connectivity sensor per scanner.
// A unit is its own device, by serial number and unit id, whichever scanner hears it and at whatever
// address; each scanner adds an entity to it that its own status keeps available.

inline constexpr char kDefaultHaDiscoveryPrefix[] = "homeassistant";
// Home Assistant shows a device's name in lists and cards: a unit's text beyond this is cut.
inline constexpr std::size_t kMaxHaDeviceNameColumns = 64;

struct HaScanner {
  QString discoveryPrefix;  // where Home Assistant reads configs and sends its birth message
  QString fleetPrefix;      // where the scanner publishes its own topics, <fleetPrefix>/<name>/...
  QString name;             // the scanner's name, a safe topic level
  QString version;          // the program's version, as the scanner device's software version
};

// The scanner's name with every character outside [a-zA-Z0-9_-] as '_': Home Assistant's node id,
// and what names the scanner within the ids.
QString HaNodeId(const QString& scannerName);

// Home Assistant's own status topic, <discoveryPrefix>/status: "online" when it (re)starts.
QByteArray HaBirthTopic(const HaScanner& scanner);

// The scanner's own entity: a connectivity sensor of its status topic.
QByteArray HaScannerConfigTopic(const HaScanner& scanner);
QByteArray HaScannerConfigPayload(const HaScanner& scanner);

// A unit's entity of this scanner: <discoveryPrefix>/binary_sensor/<node
// id>/keloscanner_<serial>_<id>/config.
QByteArray HaUnitConfigTopic(const HaScanner& scanner, UnitKey key);
// Every unit config topic of this scanner, and the unit a topic of that filter names.
QByteArray HaUnitConfigFilter(const HaScanner& scanner);
std::optional<UnitKey> HaUnitOfConfigTopic(const HaScanner& scanner, const QByteArray& topic);

// The unit's connectivity as this scanner hears it, retained:
// <fleetPrefix>/<name>/connectivity/<serial>_<id>.
QByteArray HaUnitStateTopic(const HaScanner& scanner, UnitKey key);
QByteArray HaUnitStatePayload(bool heard);

// The unit's device name: its text with control characters made visible and cut to
// kMaxHaDeviceNameColumns, or its serial number and id when the text is empty.
std::string HaDeviceName(std::string_view unitText, UnitKey key);

// `deviceName` as HaDeviceName makes it; `address` is where the unit was last heard, first octet in
// bits 24-31.
QByteArray HaUnitConfigPayload(const HaScanner& scanner, UnitKey key, std::string_view deviceName,
                               std::uint32_t address);
