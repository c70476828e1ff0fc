#pragma once

#include "encoder.h"
#include "inventory_types.h"

// A unit the inventory knows as one record (schema::kInventoryUnitEntry), for `inventory list --json`
// and the exports; `inventory import` reads the JSON lines back.
void WriteKnownUnit(Encoder& out, const KnownUnit& unit);
