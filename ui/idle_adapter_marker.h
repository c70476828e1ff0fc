#pragma once

#include <QPixmap>

// The marker of record `adapterIndex` (none for record 15) with a no-entry sign (a white disc with a
// black bar across) over its bottom right, for a record that reads nothing: its link down, its address
// gone, or skipped. Painted once per marker pixmap (record, ratio, palette) and taken from Qt's pixmap
// cache.
QPixmap IdleAdapterMarker(int adapterIndex);
