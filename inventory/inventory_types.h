#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan_types.h"

// What the inventory keeps across runs. Times are wall-clock milliseconds since the epoch; addresses as
// the units report them (first octet in bits 24-31).

// A unit's identity as one number: its serial number above its unit id.
inline std::uint32_t PackedKey(UnitKey key) {
  return std::uint32_t{key.serialNumber} << 8 | key.unitId;
}

// One unit as the inventory knows it: loaded when a scan starts, listed by `inventory list`.
struct KnownUnit {
  UnitKey key;
  std::int64_t firstHeardMs = 0;  // 0: never heard (expected ahead of its installation)
  std::int64_t lastHeardMs = 0;   // 0: never heard
  std::uint32_t lastAddress = 0;  // 0: never heard
  std::uint32_t runs = 0;         // the runs it was heard in
  std::uint64_t announcements = 0;
  std::string latestText;  // as it came; escaped only where shown
  bool expected = false;
  std::string note;                            // a user's name for it; empty: none
  std::uint32_t intervalMs = 0;                // its learned interval between announcements; 0: not learned
  std::optional<std::int64_t> missingSinceMs;  // while an episode of missing is open
};

// What the inventory knows of one unit while a scan runs, for a front end's rows.
struct UnitStanding {
  bool expected = false;
  std::string note;                         // empty: none
  bool newThisRun = false;                  // never seen in the inventory before this run
  bool missing = false;                     // expected, with an episode of missing open
  std::optional<std::int64_t> lastHeardMs;  // ever; none: never heard
  std::uint32_t lastAddress = 0;            // 0: never heard
};

// One address a unit was heard at.
struct AddressHistoryEntry {
  std::uint32_t address = 0;
  std::int64_t firstHeardMs = 0;
  std::int64_t lastHeardMs = 0;      // at the unit's last address: the unit's own last heard
  std::uint32_t adapterAddress = 0;  // the adapter that heard it there last
  std::string interfaceName;
};

// What one poll tick changed, written in one transaction: only what changed.
struct InventoryTick {
  struct UnitChange {
    UnitKey key;
    std::int64_t heardMs = 0;         // its latest announcement in the tick
    std::uint32_t announcements = 0;  // added to its running total
    // None: the text the store holds is still the latest (most ticks of a steady unit).
    std::optional<std::string> latestText;
    std::uint32_t address = 0;     // its latest address
    bool firstThisRun = false;     // counts one more run
    std::uint32_t intervalMs = 0;  // learned interval; 0 keeps the stored one
  };
  struct AddressChange {
    UnitKey key;
    std::uint32_t address = 0;
    std::int64_t firstHeardMs = 0;  // in this tick
    std::int64_t lastHeardMs = 0;
    std::uint32_t adapterAddress = 0;
    std::string interfaceName;
    // The unit left the address, whose row was written earlier: only its last heard changes there.
    bool leftOnly = false;
  };
  // An episode of missing opened (at `sinceMs`) or closed (none).
  struct MissingChange {
    UnitKey key;
    std::optional<std::int64_t> sinceMs;
  };
  std::int64_t timeMs = 0;
  std::vector<UnitChange> units;  // at most one per key
  // At most one per (key, address). A unit heard again where it was last heard, through the same adapter,
  // brings none: the unit's own last heard stands for the address it was last heard at. An entry comes
  // when the unit is first heard at an address in a run or through another adapter there, and when it
  // leaves one (with when it was last heard there).
  std::vector<AddressChange> addresses;
  std::vector<MissingChange> missing;
  std::vector<InventoryEvent> events;  // in the order they happened
};
