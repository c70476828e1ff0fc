#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encoder.h"
#include "scan_state.h"

// What a scanner knows of one unit address, as published to <prefix>/<name>/units/<address> and
// read back by the fleet view. Field names are those of the JSON-lines schema.
struct FleetUnit {
  std::uint32_t unitAddress = 0;  // first octet in bits 24-31
  std::string text;               // latest text, UTF-8
  int serialNumber = 0;
  int unitId = 0;
  QDateTime firstHeard;
  QDateTime lastHeard;
  std::int64_t announcements = 0;
  std::vector<int> adapters;  // record indexes of the adapters that heard it
  bool silent = false;
  bool conflict = false;
  // Every (serial number, unit id) pair heard at the address, in the order first heard; the latest
  // announcement's pair is always among them.
  std::vector<UnitKey> units;
};

// A unit state lists at most this many pairs (the first heard, and the latest), so that an address
// claimed by a flood of made-up identities still makes a message of bounded size.
inline constexpr std::size_t kMaxUnitStatePairs = 1000;

// Unit `index` of the registry as the scanner publishes it: its latest text, serial number and id.
FleetUnit FleetUnitOf(const UnitRegistry& units, int index);

// What the fleet view's `fleetUnit` event adds to a unit state: where it comes from.
struct FleetUnitOrigin {
  std::string_view scanner;  // UTF-8
  bool stale = false;
};
// The attributes of the unit's state (schema::kUnitStatePayload) or, with `origin`, of the fleet view's
// event for it (schema::kFleetUnitEvent), in their declared order.
void WriteUnitStateAttrs(Encoder& out, const FleetUnit& unit, const FleetUnitOrigin* origin = nullptr);
// The unit's state as published.
QByteArray UnitStatePayload(const FleetUnit& unit);
// The unit in a payload, or nothing when the payload is not a well-formed unit state. A state without
// `units` (from a scanner that did not publish them yet) has the pair of its latest announcement.
std::optional<FleetUnit> FleetUnitFromJson(const QByteArray& payload);

// The adapter records as in the `adapters` JSON-lines event, each with `gone` as in `adapterChanged`: a
// record whose address left the host says "Gone".
QByteArray AdaptersPayload(const QList<ListedAdapter>& adapters);
// An adapter record as a scanner published it (the entries of AdaptersPayload).
struct FleetAdapter {
  int index = 0;
  std::uint32_t address = 0;  // first octet in bits 24-31
  std::string description;    // UTF-8
  std::uint8_t operStatus = 0;
  bool gone = false;
};
// The records in an adapters payload, or nothing when it is not a well-formed one (more records than a
// scanner has among them).
std::optional<std::vector<FleetAdapter>> FleetAdaptersFromJson(const QByteArray& payload);

// One accepted announcement with the fields of the `announcement` JSON-lines event but `received`;
// `adapterAddress` is the dotted address of the record that heard it (null when unknown).
QByteArray AnnouncementPayload(const AcceptedAnnouncement& accepted, const QDateTime& heard,
                               std::optional<std::string_view> adapterAddress);

// Dotted IPv4 text ("192.0.2.20") to a host-order value; nothing for any other text.
std::optional<std::uint32_t> ParseDottedAddress(const QString& text);
