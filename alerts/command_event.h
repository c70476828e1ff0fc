#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "scan_types.h"

// One event as the --on-event commands get it, whichever part of the program saw it.
struct CommandEvent {
  QString kind;                   // its name in the JSON lines ("unitSilent"): KELO_EVENT
  QByteArray line;                // its JSON line, newline included: the command's standard input
  std::uint32_t unitAddress = 0;  // KELO_UNIT_ADDRESS, dotted; 0: none, the variable is empty
  UnitKey unit;                   // KELO_SERIAL and KELO_UNIT_ID
};
