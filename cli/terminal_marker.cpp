#include "terminal_marker.h"

#include <array>
#include <string_view>

namespace {

// Bright ANSI foreground colours: full-intensity red, green, blue, yellow and cyan.
constexpr std::array<std::string_view, 5> kColours = {"\x1b[91m", "\x1b[92m", "\x1b[94m", "\x1b[93m",
                                                      "\x1b[96m"};
constexpr std::array<std::string_view, 3> kShapes = {"\u25A0", "\u25CF",
                                                     "\u25B2"};  // square, circle, triangle
constexpr std::string_view kDownTriangle = "\u25BC";
constexpr std::string_view kReset = "\x1b[0m";
constexpr int kShapedRecords = 15;
constexpr int kLastRecord = 15;

}  // namespace

std::string TerminalMarker(int index, bool colour) {
  if (!colour || index < 0 || index > kLastRecord) {
    std::string plain = "[";
    plain.append(std::to_string(index)).push_back(']');
    return plain;
  }
  std::string marker;
  if (index < kShapedRecords) {
    marker.append(kColours[index % 5]).append(kShapes[index / 5]);
  } else {
    marker.append(kColours[0]).append(kDownTriangle);
  }
  marker.append(kReset);
  return marker;
}
