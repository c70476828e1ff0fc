#pragma once

#include <string>

// The fill colour of adapter record `index`'s marker in the window, as "#rrggbb": records 0 to 14 run
// red, green, blue, yellow, cyan three times over (squares, discs, triangles), record 15 is red.
std::string MarkerColour(int index);
