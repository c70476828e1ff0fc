#include "terminal_choice.h"

#include <algorithm>
#include <string_view>

bool HasTerminalOption(std::span<char* const> arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const char* argument) {
    const std::string_view text(argument);
    return text.starts_with("--") || text == "-h" || text == "-?" || text == "-v";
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
