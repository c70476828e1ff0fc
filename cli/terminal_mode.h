#pragma once

// The terminal front end of the scanner: the same scan core as the window, printing to standard output
// for SSH sessions, headless boxes and scripts.

// True when the command line asks for the terminal (any "--" option, -h, -?, -v) or when there is no
// display to open the window on and no Qt platform was named with -platform.
bool WantsTerminalMode(int argc, char** argv);

// Runs the terminal scanner until --duration, --count, SIGINT or SIGTERM ends it. Returns the exit
// status: 0 after a scan (the summary printed), --help or --version; 1 when standard output was closed
// at the start (`outputOpen` false), no IPv4 UDP socket can be created or --http cannot listen; 2 for a
// bad command line.
int RunTerminalScanner(int argc, char** argv, bool outputOpen);
