#pragma once

#include <cstdio>

#include "inventory_command_line.h"

// `keloscanner inventory ...`: reads and changes the inventory file without scanning (no socket is
// opened).

// Runs `command` on its inventory, printing to `out` and telling faults on `err`. Returns the exit
// status: 0, or 1 when the inventory cannot be kept or read, a unit is not known, the import file is
// not an export, or `out` cannot be written.
int RunInventoryCommand(const InventoryCommand& command, std::FILE* out, std::FILE* err);

// True when the command line is `keloscanner inventory ...`.
bool WantsInventoryVerbs(int argc, char** argv);

// The whole of `keloscanner inventory ...`: 0 or 1 as RunInventoryCommand, 0 for --help, 2 for a bad
// command line, 1 when standard output was closed at the start (`outputOpen` false).
int RunInventoryVerbs(int argc, char** argv, bool outputOpen);
