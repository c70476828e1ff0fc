#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

// Records 0 to 14 show the marker of the same index; record 15 shows none in the lists.
inline constexpr int kMarkedAdapters = 15;
inline constexpr int kMarkerCount = 16;
// Every marker is drawn in a 20 x 14 cell, the shape filling the 14 x 14 box at columns 3 to 16.
inline constexpr QSize kMarkerCellSize{20, 14};

// Paints marker `index` (0 to 15) at `devicePixelRatio` device pixels per logical pixel on a transparent
// background: squares, discs and triangles in red, green, blue, yellow and cyan, each with a one-pixel
// dark grey outline (or `outline`); marker 15 is a red triangle pointing down.
QPixmap PaintAdapterMarker(int index, qreal devicePixelRatio, const QColor& outline = QColor(66, 66, 66));

// Marker `index` at `devicePixelRatio`, painted once per ratio (and per light or dark palette) and kept
// until the application ends. Under a dark palette the outline is light.
const QPixmap& AdapterMarkerPixmap(int index, qreal devicePixelRatio);

// Marker `index` as the lists' decoration: an icon that draws the marker at the device pixel ratio of
// whatever it paints on (the screen of the view showing it), so that it stays sharp on every screen.
const QIcon& AdapterMarker(int index);
