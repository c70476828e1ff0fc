#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inventory_store.h"

// What `keloscanner inventory VERB ...` asks for.
struct InventoryCommand {
  enum class Verb { List, History, Expect, Unexpect, Forget, Name, Export, Import };
  Verb verb = Verb::List;
  QString inventoryPath;  // empty: the default file
  bool json = false;      // list, export (export: CSV otherwise)
  UnitSelection selection;
  bool all = false;  // expect
  std::vector<UnitKey> units;
  std::string note;  // name
  QString file;      // import
};

struct ParsedInventoryCommand {
  enum class Action { Run, ShowHelp, Fail };
  Action action = Action::Fail;
  InventoryCommand command;
  QString text;  // the help text or the one-line error
};

// "SERIAL/ID" in decimal: a serial number 0-65535 and a unit id 0-255.
std::optional<UnitKey> ParseUnitKey(const QString& text);
std::string UnitKeyText(UnitKey key);

// Parses the whole command line (program name first, "inventory" second). `nowMs` is the time a
// --new-since duration counts back from.
ParsedInventoryCommand ParseInventoryCommandLine(const QStringList& arguments, std::int64_t nowMs);
