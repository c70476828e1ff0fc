#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "inventory_store.h"

// The units of an export in JSON lines (one schema::kInventoryUnitEntry per line), as an import
// merges them: each line's serialNumber and unitId, and its expected mark and note. Empty lines are
// passed over; fields an import does not set are ignored.
struct ParsedImport {
  std::vector<ImportedUnit> units;
  QString error;  // the first line that is not a unit, and why; empty when every line is one
};
ParsedImport ParseInventoryImport(const QByteArray& lines);
