#pragma once

#include <span>

// Whether `arguments` (without the program name) hold an option of the terminal mode: anything
// starting with "--", or -h, -? or -v (also run together, as in -hv). The window itself takes only Qt's
// single-dash options.
bool HasTerminalOption(std::span<char* const> arguments);

// The front end choice: the terminal when asked for, or when there is no display unless a Qt platform
// was named explicitly with -platform (an offscreen or VNC window needs no display).
bool ChoosesTerminal(std::span<char* const> arguments, bool hasDisplay);
