/*
 * Formats a marker's fill as hex text; indexes wrap round the table, negative ones count as 0.
 */
#include "marker_colour.h"

#include <cstdio>

#include "marker_fills.h"

std::string MarkerColour(int index) {
  const MarkerFill fill = kMarkerFills[static_cast<std::size_t>(index < 0 ? 0 : index) % kMarkerFills.size()];
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", fill.red, fill.green, fill.blue);
  return text;
}
