#pragma once

#include <array>

// Column widths in pixels for a list whose client area is `clientWidth` pixels wide, in units of a
// fiftieth of that width; the last column takes what is left.
std::array<int, 3> AdapterColumnWidths(int clientWidth);
std::array<int, 4> UnitLogColumnWidths(int clientWidth);
