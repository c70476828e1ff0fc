#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

#include "adapter_filter.h"

// How the user asked the terminal scanner to run.
struct TerminalOptions {
  bool json = false;
  bool sound = false;
  std::optional<std::chrono::milliseconds> duration;  // end after this long
  std::optional<std::int64_t> count;                  // end after this many accepted announcements
  AdapterFilter adapters;                             // --adapter and --skip-adapter
};

struct ParsedCommandLine {
  enum class Action { Run, ShowHelp, ShowVersion, Fail };
  Action action = Action::Fail;
  TerminalOptions options;
  QString text;  // the help text, the version line or the one-line error
};

// Parses the whole command line (program name first) with the toolkit's parser. Needs the
// QCoreApplication, whose name and version the help and version texts show.
ParsedCommandLine ParseTerminalCommandLine(const QStringList& arguments);
