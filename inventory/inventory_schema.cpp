#include "inventory_schema.h"

#include <array>

namespace {

// Times are milliseconds since 1970 (0: never), addresses 32-bit numbers with the first octet in the
// high bits. A unit's text is a blob: its bytes exactly as they came. An event's details are the few
// numbers its kind carries, as decimal words (UnitMissing: when last heard; UnitRecovered: how long
// missing; AddressChanged: from and to; IdentityConflict: the addresses), which keeps a row far below
// what a document per event would take.
const std::array kVersion1 = {
    "CREATE TABLE unit ("
    " id INTEGER PRIMARY KEY,"
    " serial INTEGER NOT NULL,"
    " unit_id INTEGER NOT NULL,"
    " first_heard INTEGER NOT NULL DEFAULT 0,"
    " last_heard INTEGER NOT NULL DEFAULT 0,"
    " last_address INTEGER NOT NULL DEFAULT 0,"
    " runs INTEGER NOT NULL DEFAULT 0,"
    " announcements INTEGER NOT NULL DEFAULT 0,"
    " latest_text BLOB NOT NULL DEFAULT x'',"
    " expected INTEGER NOT NULL DEFAULT 0,"
    " note TEXT NOT NULL DEFAULT '',"
    " interval_ms INTEGER NOT NULL DEFAULT 0,"
    " missing_since INTEGER,"
    " UNIQUE (serial, unit_id))",
    "CREATE INDEX unit_unexpected_by_last_heard ON unit (last_heard) WHERE expected = 0",
    "CREATE TABLE unit_address ("
    " unit INTEGER NOT NULL REFERENCES unit (id) ON DELETE CASCADE,"
    " address INTEGER NOT NULL,"
    " first_heard INTEGER NOT NULL,"
    " last_heard INTEGER NOT NULL,"
    " adapter_address INTEGER NOT NULL,"
    " interface TEXT NOT NULL,"
    " PRIMARY KEY (unit, address)) WITHOUT ROWID",
    "CREATE TABLE event ("
    " time INTEGER NOT NULL,"
    " kind INTEGER NOT NULL,"
    " serial INTEGER NOT NULL,"
    " unit_id INTEGER NOT NULL,"
    " unit_address INTEGER NOT NULL,"
    " details TEXT)",
    "CREATE INDEX event_by_time ON event (time)",
    "CREATE INDEX event_by_unit ON event (serial, unit_id, time)",
};

// Pruning and the unit limit scan the table instead of keeping an index on when units were last heard:
// both are rare and run off the window's thread, whereas every tick would move each updated unit's
// entry in that index.
const std::array kVersion2 = {
    "DROP INDEX unit_unexpected_by_last_heard",
};

const std::array<std::span<const char* const>, kInventorySchemaVersion> kSteps = {kVersion1, kVersion2};

}  // namespace

std::span<const std::span<const char* const>> InventoryMigrationSteps() {
  return kSteps;
}
