#include "list_columns.h"

std::array<int, 3> AdapterColumnWidths(int clientWidth) {
  const int u = clientWidth / 50;
  return {15 * u, 30 * u, clientWidth - 45 * u};
}

std::array<int, 4> UnitLogColumnWidths(int clientWidth) {
  const int u = clientWidth / 50;
  return {28 * u, 10 * u, 7 * u, clientWidth - 45 * u};
}
