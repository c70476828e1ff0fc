#pragma once

#include <string>

#include "scan_types.h"

// The JSON line of one inventory event, its line end included, exactly as the JSON writer writes it:
// the fields its kind declares in event_schema.h, in their order.
std::string InventoryEventLine(const InventoryEvent& event);
