#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "inventory_types.h"

// What a tracker of the inventory's events keeps of each unit, from the store's record on.
struct RememberedUnit {
  UnitKey key;
  bool expected = false;
  bool missing = false;                // an episode of missing is open
  std::uint32_t lastAddress = 0;       // ever; 0: never heard
  std::uint32_t intervalMs = 0;        // its learned interval between announcements; 0: not learned
  std::int64_t lastHeardWallMs = 0;    // ever; 0: never heard
  std::int64_t missingFromWallMs = 0;  // while missing: when it was last heard, or the waiting began
};

// The store's units as a tracker keeps them: in `units` by packed key (a map whose nodes never move),
// the expected ones also in `expected`, in key order. `more` copies what else the tracker keeps of each.
template <typename Tracked, typename More>
void RememberUnits(const std::vector<KnownUnit>& known, std::unordered_map<std::uint32_t, Tracked>& units,
                   std::vector<Tracked*>& expected, More more) {
  units.reserve(known.size());
  for (const KnownUnit& stored : known) {
    Tracked& unit = units[PackedKey(stored.key)];
    unit.key = stored.key;
    unit.expected = stored.expected;
    unit.lastAddress = stored.lastAddress;
    unit.intervalMs = stored.intervalMs;
    unit.lastHeardWallMs = stored.lastHeardMs;
    // An episode left open by an earlier run goes on: it was reported then.
    unit.missing = stored.missingSinceMs.has_value();
    if (unit.missing)
      unit.missingFromWallMs = stored.lastHeardMs != 0 ? stored.lastHeardMs : *stored.missingSinceMs;
    more(unit, stored);
    if (unit.expected) expected.push_back(&unit);
  }
  std::sort(expected.begin(), expected.end(),
            [](const Tracked* a, const Tracked* b) { return a->key < b->key; });
}
