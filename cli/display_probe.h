#pragma once

// Whether the window has a display to open: a Qt platform named in QT_QPA_PLATFORM is taken at its
// word; otherwise the Wayland socket named by WAYLAND_DISPLAY must accept a connection, or the X server
// named by DISPLAY must. Asked before the QApplication is made, since the toolkit aborts the process
// when it cannot open its platform. Only connects to the display itself; sends nothing else.
bool DisplayReachable();
