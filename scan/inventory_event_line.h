#pragma once

#include <string>

#include "event_schema.h"
#include "scan_types.h"

// The declaration of an inventory event's kind: its name and its fields.
const ObjectSchema& InventoryEventSchema(InventoryEvent::Kind kind);

// The JSON line of one inventory event, its line end included, exactly as the JSON writer writes it:
// the fields its kind declares in event_schema.h, in their order.
std::string InventoryEventLine(const InventoryEvent& event);
