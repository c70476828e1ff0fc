#pragma once

#include <QStringList>
#include <vector>

#include "log_export.h"
#include "scan_state.h"

class InventorySession;

// What the found-unit list shows and saves of the (serial number, unit id) pairs heard on a unit's
// address.

// The tooltip's lines for unit `unit` in conflict: a heading, then each pair with the text and adapter
// of its first announcement on the address, how many announcements it sent and when it was first and
// last heard. None for a unit heard with one pair only.
QStringList ConflictPairLines(const ScanState& state, int unit);

// Every pair of unit `unit` as a saved file has them, the first one first; with an inventory, what it
// knows of each pair's unit.
std::vector<LogExportPair> ExportPairs(const ScanState& state, int unit, const InventorySession* inventory);
