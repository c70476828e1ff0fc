#include "marker_colour.h"

#include <array>

namespace {

// The window's marker fills (ui/adapter_marker.cpp), in the order the records take them.
constexpr std::array<const char*, 5> kFills = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#00ffff"};

}  // namespace

std::string MarkerColour(int index) {
  if (index < 0) return kFills[0];
  return kFills[static_cast<std::size_t>(index) % kFills.size()];
}
