/*
 * Holds the verbs and options of the inventory command as two constant tables and hands them out
 * as spans. A verb refers to its options by long name, and the option table describes each name
 * once, so an option shared by two verbs has a single entry. Adding an option therefore means an
 * entry in the option table as well as its name in the list of the verbs that take it. The order
 * of the entries is the order in which a reader of the spans meets them.
 */
#include "inventory_verb_table.h"

#include <array>

namespace {

using namespace Qt::StringLiterals;

// The array takes its size from the entries, so a new verb needs no count changed. An entry
// without .options takes none beyond those common to every verb, and .takesFile stays false unless
// set, as it is for import alone.
const std::array kVerbs = {
    InventoryVerbEntry{.name = u"list"_s,
                       .synopsis = u"[--json] [--missing | --expected | --new-since TIME]"_s,
                       .description = u"The units the inventory knows, by serial number and unit id."_s,
                       .options = {u"json"_s, u"missing"_s, u"expected"_s, u"new-since"_s}},
    InventoryVerbEntry{.name = u"history"_s,
                       .synopsis = u"SERIAL/ID"_s,
                       .description = u"A unit: the addresses it was heard at and what happened to it."_s},
    InventoryVerbEntry{
        .name = u"expect"_s,
        .synopsis = u"--all | SERIAL/ID..."_s,
        .description =
            u"Mark units as expected; a unit never heard is added, so it can be listed ahead of its "
            u"installation."_s,
        .options = {u"all"_s}},
    InventoryVerbEntry{.name = u"unexpect"_s,
                       .synopsis = u"SERIAL/ID..."_s,
                       .description = u"Take the expected mark off units."_s},
    InventoryVerbEntry{
        .name = u"forget"_s,
        .synopsis = u"SERIAL/ID..."_s,
        .description = u"Remove units, their addresses and their events from the inventory."_s},
    InventoryVerbEntry{.name = u"name"_s,
                       .synopsis = u"SERIAL/ID TEXT"_s,
                       .description = u"Give a unit a name (an empty TEXT takes it away)."_s},
    InventoryVerbEntry{.name = u"export"_s,
                       .synopsis = u"--csv | --json"_s,
                       .description = u"Every unit, as CSV with a header line or as JSON lines."_s,
                       .options = {u"csv"_s, u"json"_s}},
    InventoryVerbEntry{
        .name = u"import"_s,
        .synopsis = u"FILE"_s,
        .description = u"Merge a JSON export: units it marks expected become expected, names it gives are "
                       u"set, units not known are added; nothing is deleted or cleared."_s,
        .takesFile = true},
};

// An entry with a valueName expects a value after the option, as --inventory and --new-since do;
// the others are plain switches. Where an option does not apply to every verb, its description
// opens with the verbs that take it. The --json entry, for one, serves both list and export.
const std::array kOptions = {
    TerminalOptionEntry{.name = u"inventory"_s,
                        .valueName = u"PATH"_s,
                        .description =
                            u"The inventory file (default: inventory.sqlite in $XDG_DATA_HOME/keloscanner, "
                            u"~/.local/share/keloscanner without it)."_s},
    TerminalOptionEntry{.name = u"json"_s, .description = u"list, export: one JSON object per line."_s},
    TerminalOptionEntry{.name = u"csv"_s, .description = u"export: CSV with a header line."_s},
    TerminalOptionEntry{
        .name = u"missing"_s,
        .description = u"list: only the expected units that are missing or were never heard."_s},
    TerminalOptionEntry{.name = u"expected"_s, .description = u"list: only the units marked expected."_s},
    TerminalOptionEntry{
        .name = u"new-since"_s,
        .valueName = u"TIME"_s,
        .description =
            u"list: only the units first heard at or after TIME: ISO 8601 (2026-05-06T14:00, local "
            u"time unless an offset is given) or a time back from now (90m, 24h, 7d)."_s},
    TerminalOptionEntry{.name = u"all"_s, .description = u"expect: every unit the inventory knows."_s},
};

}  // namespace

// The span points into an array that lives as long as the program, so callers may keep it. The
// entries hold string lists built at startup, so a static initialiser in another source file must
// not count on them being ready.
std::span<const InventoryVerbEntry> InventoryVerbTable() {
  return kVerbs;
}

std::span<const TerminalOptionEntry> InventoryOptionTable() {
  return kOptions;
}
