#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "scan_types.h"

// One unit as the filter names it: its address and its (serial number, unit id) pair.
struct OneUnit {
  std::uint32_t address = 0;  // first octet in bits 24-31
  UnitKey key;
  friend bool operator==(const OneUnit&, const OneUnit&) = default;
};

// The filter text that stands for one unit, "unit 192.0.2.20 serial 10417 id 1": the filter shows only
// that unit's rows for it, and the field shows the user what filters.
QString OneUnitFilterText(const OneUnit& unit);
// The unit such a text names (any case, any spacing); nothing for any other text.
std::optional<OneUnit> ParseOneUnitFilterText(const QString& text);
