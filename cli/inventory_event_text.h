#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "scan_types.h"

// The inventory's events as text for a person, as the terminal scan and the fleet view print them.

// "12.4": seconds with one decimal.
std::string SecondsText(std::int64_t ms);
// "serial 12345 id 7", as an address conflict names a pair.
std::string UnitIdentityText(const UnitKey& key);
// "last heard 09:30:00.123 at 192.0.2.20", or "never heard".
std::string LastHeardText(std::optional<std::int64_t> lastHeardMs, std::uint32_t lastAddress);
// The summary's "Missing Units = N" line and a line for each of them.
std::string MissingUnitsText(std::span<const MissingUnit> missing);
// The event's line, its end included: "unit serial 12345 id 7 new at 192.0.2.20".
std::string InventoryEventText(const InventoryEvent& event);
