#pragma once

#include <string_view>

#include "scan_types.h"

// The name an inventory event goes by in every output: "unitNew", "unitMissing", …
std::string_view InventoryEventName(InventoryEvent::Kind kind);
