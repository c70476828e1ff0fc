#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

  // True when the two differ in more than lastHeard and the announcement count: a change that is
  // published at once rather than at most every few seconds.
  bool DiffersBeyondHeard(const FleetUnit& other) const;
};

// Unit `index` of the registry as the scanner publishes it: its latest text, serial number and id.
FleetUnit FleetUnitOf(const UnitRegistry& units, int index);

QJsonObject FleetUnitJson(const FleetUnit& unit);
// The unit in a payload, or nothing when the payload is not a well-formed unit state.
std::optional<FleetUnit> FleetUnitFromJson(const QByteArray& payload);

// The adapter records as in the `adapters` JSON-lines event, each with `gone` as in `adapterChanged`: a
// record whose address left the host says "Gone".
QJsonObject AdaptersJson(const QList<ListedAdapter>& adapters);
// One accepted announcement as in the `announcement` JSON-lines event; `adapterAddress` is the dotted
// address of the record that heard it (null when unknown).
QJsonObject AnnouncementJson(const AcceptedAnnouncement& accepted, const QDateTime& heard,
                             const QJsonValue& adapterAddress);

// Dotted IPv4 text ("192.0.2.20") to a host-order value; nothing for any other text.
std::optional<std::uint32_t> ParseDottedAddress(const QString& text);
