#pragma once

#include <QDateTime>

#include "command_event.h"
#include "unit_registry.h"

// The --on-event commands' view of one unit-life event of the scan: its JSON line as the JSON lines
// have it at `time`; the unit's latest (serial number, unit id), or for an address conflict the pair
// that claimed the address.
CommandEvent UnitCommandEvent(const UnitRegistry& units, const UnitEvent& event, const QDateTime& time);
