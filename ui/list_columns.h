#pragma once

#include <array>

class QFontMetricsF;

// The narrowest the address, serial and id columns of a unit list may be: their widest possible texts
// ("IP= 255:255:255:255", "Serial No: 65535", "ID: 255") in `metrics` with a cell's margins.
std::array<int, 4> UnitLogMinimumWidths(const QFontMetricsF& metrics, int cellMargins);

// Column widths in pixels for a list whose client area is `clientWidth` pixels wide and was
// `startClientWidth` wide at the window's start size. Up to that width the columns keep the layout's
// proportions, in units of a fiftieth of the client width: address 15, description 30, status the rest
// for the adapter list; text 28, address 10, serial 7, id the rest for the unit lists. Every column gets
// at least its `minimum`; the text (description) column gives way first, down to its own minimum (the
// list scrolls across when even that does not fit), and it alone takes the width a list gains beyond
// its start width.
std::array<int, 3> AdapterColumnWidths(int clientWidth, int startClientWidth,
                                       const std::array<int, 3>& minimum);
std::array<int, 4> UnitLogColumnWidths(int clientWidth, int startClientWidth,
                                       const std::array<int, 4>& minimum);

// `widths` fitted to a list `clientWidth` wide by narrowing its text column, down to its minimum.
std::array<int, 4> FitTextColumn(std::array<int, 4> widths, int clientWidth,
                                 const std::array<int, 4>& minimum);
