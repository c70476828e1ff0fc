#pragma once

#include <cstdint>
#include <string_view>

#include "encoder.h"
#include "fleet_unit.h"
#include "scan_state.h"

// The rows of /api/adapters and of the `adapters` event (schema::kWebAdapterEntry), each one object.

// Record `index` of the scan's state, with the announcements accepted through it since the restart.
void WriteScanAdapterRow(Encoder& out, const ScanState& state, int index, std::uint64_t announcements);

// A record `scanner` published; what scanners do not publish is null.
void WriteFleetAdapterRow(Encoder& out, std::string_view scanner, const FleetAdapter& adapter);
