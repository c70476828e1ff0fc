#pragma once

#include <optional>
#include <string_view>

#include "encoder.h"
#include "fleet_unit.h"
#include "inventory_types.h"
#include "scan_state.h"

// The rows of /api/units and of the `units` event (schema::kWebUnitEntry), each one object.

// Unit `unit` of the scan's state: the summary's unit entry (its first announcement's text and pair),
// with `units` for a unit in conflict. `inventory`: null without one; else what it knows of the unit's
// first pair (nothing: it does not know it).
void WriteScanUnitRow(Encoder& out, const ScanState& state, int unit,
                      const std::optional<UnitStanding>* inventory);

// An expected unit not heard in this run: its identity, its last address and time (null when never
// heard), `missing` true; the fields of a hearing null, `announcements` 0. `scanner`: in the fleet
// view, null (the inventory is the fleet's).
enum class ScannerField { Left, Null };
void WriteMissingUnitRow(Encoder& out, const MissingUnit& unit, const std::optional<UnitStanding>& standing,
                         ScannerField scanner);

// A unit as `scanner` published it: its latest text and pair, with `scanner` and `stale`, and `units`
// (the pairs) for a unit in conflict.
void WriteFleetUnitRow(Encoder& out, std::string_view scanner, const FleetUnit& unit, bool stale);
