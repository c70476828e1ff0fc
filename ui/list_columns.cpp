#include "list_columns.h"

#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The layout's proportions, in fiftieths of `clientWidth`; the last column takes what is left.
std::array<int, 3> AdapterFiftieths(int clientWidth) {
  const int u = clientWidth / 50;
  return {15 * u, 30 * u, clientWidth - 45 * u};
}

std::array<int, 4> UnitLogFiftieths(int clientWidth) {
  const int u = clientWidth / 50;
  return {28 * u, 10 * u, 7 * u, clientWidth - 45 * u};
}

}  // namespace

std::array<int, 4> UnitLogMinimumWidths(const QFontMetricsF& metrics, int cellMargins) {
  // Measured as the item views lay text out: the fractional advance rounded up, and a pixel for the
  // text layout's own rounding.
  auto width = [&](const char* text) {
    return static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::fromLatin1(text)))) + 1 +
           cellMargins;
  };
  // The text column keeps room for its marker and a few characters; the serial number for the count of
  // a conflict's other units after it.
  return {width("Woohoo"), width("IP= 255:255:255:255"), width("Serial No: 65535 +99"), width("ID: 255")};
}

std::array<int, 3> AdapterColumnWidths(int clientWidth, int startClientWidth,
                                       const std::array<int, 3>& minimum) {
  std::array<int, 3> widths = AdapterFiftieths(std::min(clientWidth, startClientWidth));
  widths[0] = std::max(widths[0], minimum[0]);
  widths[2] = std::max(widths[2], minimum[2]);
  widths[1] = std::max(minimum[1], clientWidth - widths[0] - widths[2]);
  return widths;
}

std::array<int, 4> UnitLogColumnWidths(int clientWidth, int startClientWidth,
                                       const std::array<int, 4>& minimum) {
  std::array<int, 4> widths = UnitLogFiftieths(std::min(clientWidth, startClientWidth));
  for (std::size_t i = 1; i < widths.size(); ++i) widths[i] = std::max(widths[i], minimum[i]);
  widths[0] = 0;
  return FitTextColumn(widths, clientWidth, minimum);
}

std::array<int, 4> FitTextColumn(std::array<int, 4> widths, int clientWidth,
                                 const std::array<int, 4>& minimum) {
  const int others = std::accumulate(widths.begin() + 1, widths.end(), 0);
  if (widths[0] + others > clientWidth || widths[0] == 0)
    widths[0] = std::max(minimum[0], clientWidth - others);
  return widths;
}
