#pragma once

#include <QCoreApplication>

#include "terminal_options.h"

// The fleet view: reads every scanner's state from the broker of --fleet and prints it merged, until
// --duration, --count (unit updates), SIGINT or SIGTERM ends it. Returns the exit status: 0, or 1 when
// the broker refuses us for good, the connection settings cannot work, --http cannot listen or standard
// output fails. A reader that leaves ends the run as SIGPIPE would.
int RunFleetView(const TerminalOptions& options, QCoreApplication& app);
