#pragma once

#include "command_event.h"
#include "scan_types.h"

// The --on-event commands' view of one inventory event: its JSON line as the JSON lines have it, the
// unit's address and its identity.
CommandEvent InventoryCommandEvent(const InventoryEvent& event);
