#pragma once

#include <array>

class QFontMetricsF;

// Column widths in pixels for a list whose client area is `clientWidth` pixels wide, in units of a
// fiftieth of that width; the last column takes what is left.
std::array<int, 3> AdapterColumnWidths(int clientWidth);
std::array<int, 4> UnitLogColumnWidths(int clientWidth);

// The narrowest the address, serial and id columns of a unit list may be: their widest possible texts
// ("IP= 255:255:255:255", "Serial No: 65535", "ID: 255") in `metrics` with a cell's margins.
std::array<int, 4> UnitLogMinimumWidths(const QFontMetricsF& metrics, int cellMargins);

// The unit lists' widths where every column gets at least its minimum: the fiftieths where they leave
// enough room, otherwise the address, serial and id columns get their minimum and the text column
// takes what is left (at least its own minimum; the list scrolls across when even that does not fit).
std::array<int, 4> UnitLogColumnWidths(int clientWidth, const std::array<int, 4>& minimum);

// `widths` fitted to a list `clientWidth` wide by narrowing its text column, down to its minimum.
std::array<int, 4> FitTextColumn(std::array<int, 4> widths, int clientWidth,
                                 const std::array<int, 4>& minimum);
