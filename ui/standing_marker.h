#pragma once

#include <QPixmap>

// What a unit row shows besides the adapter that heard it, each as a shape of its own so that the
// states are told apart without their colours: silent (a pause sign, bottom left), new to the
// inventory in this run (a star, top left), in address conflict (the warning sign, ConflictMarker).
struct StandingMarks {
  bool silent = false;
  bool conflict = false;
  bool newThisRun = false;
};

// The marker of record `adapterIndex` (none for record 15) with the signs of `marks` painted over it.
// Painted once per record, marks and device pixel ratio, then taken from Qt's pixmap cache.
QPixmap StandingMarker(int adapterIndex, StandingMarks marks);

// The marker of an expected unit not heard in this run: no adapter heard it, so no adapter's shape,
// but a dashed ring with a slash through it.
QPixmap MissingMarker();
