#pragma once

#include <QString>
#include <QStringList>
#include <span>

#include "terminal_option_table.h"

// One verb of `keloscanner inventory`: what the parser takes, and what the help, the manual page and
// the bash completion show of it, all made from the tables below.
struct InventoryVerbEntry {
  QString name{};
  QString synopsis{};      // what follows the verb, options with their values included
  QString description{};   // the help text
  QStringList options{};   // the long names of the options it takes besides --inventory and --help
  bool takesFile = false;  // its argument is a file name
};

// Every verb, in the order the help lists them.
std::span<const InventoryVerbEntry> InventoryVerbTable();

// The options the verbs take, --inventory (every verb) first.
std::span<const TerminalOptionEntry> InventoryOptionTable();
