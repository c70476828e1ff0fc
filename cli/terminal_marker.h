#pragma once

#include <string>

// How adapter markers are drawn on a terminal.
struct MarkerStyle {
  bool colour = false;  // ANSI colours
  bool glyphs = false;  // the window's shapes as Unicode glyphs (only in a UTF-8 locale)
};

// The marker of adapter record `index` on a terminal, always carrying the record number so that
// adapters can be told apart without colour. With colour and glyphs: the window's marker as a coloured
// glyph followed by the number, e.g. "■0" (records 0-4 squares, 5-9 circles, 10-14 triangles, each run
// red, green, blue, yellow, cyan; record 15 a red triangle pointing down). With colour alone: "[index]"
// in the record's colour. Otherwise, or for an index outside 0-15: "[index]".
std::string TerminalMarker(int index, MarkerStyle style);
