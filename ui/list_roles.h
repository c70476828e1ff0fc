#pragma once

#include <Qt>

// Roles the window's lists answer on column 0 besides their display texts.
// The row's fields as one line for the clipboard: tab-separated, addresses dotted, without labels.
inline constexpr int kCopyLineRole = Qt::UserRole + 16;
// A unit row's unit address, dotted (e.g. "192.0.2.20").
inline constexpr int kUnitAddressRole = Qt::UserRole + 17;
// The tooltip of a unit row's marker: the adapter that heard it.
inline constexpr int kMarkerToolTipRole = Qt::UserRole + 18;
// A unit row's serial number and unit id, as numbers.
inline constexpr int kSerialNumberRole = Qt::UserRole + 19;
inline constexpr int kUnitIdRole = Qt::UserRole + 20;
