#pragma once

#include <string>

// The marker of adapter record `index` on a terminal. With colour: the window's marker as a coloured
// glyph (records 0-4 squares, 5-9 circles, 10-14 triangles, each run red, green, blue, yellow, cyan;
// record 15 a red triangle pointing down). Without colour, or for an index outside 0-15: "[index]".
std::string TerminalMarker(int index, bool colour);
