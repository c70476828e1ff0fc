#pragma once

// The orders the found-unit list can show its units in. The original order (newest found on top) is
// the default; any other is by one of the row's fields, ascending or descending.
enum class FoundSortKey { Original, Address, Serial, UnitId, Text, LastHeard };

struct FoundSort {
  FoundSortKey key = FoundSortKey::Original;
  bool descending = false;

  bool IsSorted() const { return key != FoundSortKey::Original; }
  friend bool operator==(const FoundSort&, const FoundSort&) = default;
};
