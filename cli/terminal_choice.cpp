/*
 * Judges the raw arguments by spelling alone, so an option's value that begins with "--" counts
 * too; ChoosesTerminal asks HasTerminalOption first and looks at the display and -platform only
 * when that finds nothing.
 */
#include "terminal_choice.h"

#include <algorithm>
#include <string_view>

bool HasTerminalOption(std::span<char* const> arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const char* argument) {
    const std::string_view text(argument);
    // Short help and version switches, alone or run together as the parser takes them (-hv).
    const bool shortInformation =
        text.size() > 1 && text.front() == '-' && text.find_first_not_of("hv?", 1) == std::string_view::npos;
    // A lone "-" does not count, and "-platform" fails at its 'p'.
    return text.starts_with("--") || shortInformation;
  });
}

bool ChoosesTerminal(std::span<char* const> arguments, bool hasDisplay) {
  if (HasTerminalOption(arguments)) return true;
  if (hasDisplay) return false;
  const bool namesPlatform = std::any_of(arguments.begin(), arguments.end(), [](const char* argument) {
    return std::string_view(argument) == "-platform";
  });
  return !namesPlatform;
}
