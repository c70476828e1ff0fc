#pragma once

#include <array>
#include <cstdint>

// The fill colours of the adapter markers, in the order the records take them: records 0-4, 5-9 and
// 10-14 run through them (squares, discs, triangles), record 15 takes the first. The window paints them;
// the web page shows them.
struct MarkerFill {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};
inline constexpr std::array<MarkerFill, 5> kMarkerFills = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}}};
