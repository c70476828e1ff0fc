/*
 * Gives each listed kind of inventory event its fixed name; the switch has no default, and a value
 * outside the listed kinds gets an empty view.
 */
#include "inventory_event_names.h"

std::string_view InventoryEventName(InventoryEvent::Kind kind) {
  switch (kind) {
    case InventoryEvent::Kind::UnitNew:
      return "unitNew";
    case InventoryEvent::Kind::UnitMissing:
      return "unitMissing";
    case InventoryEvent::Kind::UnitRecovered:
      return "unitRecovered";
    case InventoryEvent::Kind::AddressChanged:
      return "addressChanged";
    case InventoryEvent::Kind::IdentityConflict:
      return "identityConflict";
  }
  return {};
}
