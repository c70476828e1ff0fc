/*
 * Makes the plain "[index]" first and returns it when colour is off or the index is out of range;
 * otherwise joins a colour, the plain or glyph form, and a reset.
 */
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

std::string TerminalMarker(int index, MarkerStyle style) {
  std::string plain = "[";
  plain.append(std::to_string(index)).push_back(']');
  if (!style.colour || index < 0 || index > kLastRecord) return plain;

  // Remainder picks the colour, quotient the shape: 7 gives 7 % 5 = 2, blue, and 7 / 5 = 1, a
  // circle. 15 / 5 = 3 would pass the end of kShapes.
  std::string marker(index < kShapedRecords ? kColours[index % 5] : kColours[0]);
  if (!style.glyphs)
    marker.append(plain);
  else
    marker.append(index < kShapedRecords ? kShapes[index / 5] : kDownTriangle).append(std::to_string(index));
  marker.append(kReset);
  return marker;
}
