#pragma once

#include "command_event.h"
#include "scan_types.h"

// The --on-event commands' view of one inventory event: its JSON line as the JSON lines have it, the
// address it was heard at (a missing unit's last one) and its (serial number, unit id).
CommandEvent InventoryCommandEvent(const InventoryEvent& event);
