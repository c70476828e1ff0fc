#pragma once

#include <string>

#include "inventory_store.h"

// The inventory as `keloscanner inventory` prints it for a person. Units' texts, names and interface
// names are escaped as every text shown on a terminal is.

// One line, without its end: "12345/7  192.0.2.20  last heard TIME  runs 3  announcements 120  expected
// name "Pump 3"  text "…"".
std::string KnownUnitLine(const KnownUnit& unit);

// The unit's line, when it was first heard, its addresses and its events, one per line.
std::string UnitHistoryText(const UnitHistory& history);
