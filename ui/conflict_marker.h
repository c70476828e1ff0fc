#pragma once

#include <QPixmap>

// The marker of record `adapterIndex` (none for record 15) with a warning sign painted over it, for
// a found unit whose address is claimed by more than one unit. Painted once per record and device pixel
// ratio, then taken from Qt's pixmap cache.
QPixmap ConflictMarker(int adapterIndex);
