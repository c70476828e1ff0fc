/*
 * Runs the inventory store in child processes and reports on stdout, which the parent test reads.
 */
#include <cstdio>

#include "inventory_fixture.h"

int ApplyTicksUntilKilled(const char* path) {
  InventoryStore store;
  if (const StoreError error = store.Open(QString::fromLocal8Bit(path))) {
    std::printf("error: %s\n", qPrintable(*error));
    return 1;
  }
  for (int n = 1; n <= 65535; ++n) {
    const UnitKey key{static_cast<std::uint16_t>(n), 1};
    if (const StoreError error = store.Apply(HeardTick(key, 1'000'000 + n, 0xc0000214, "unit"))) {
      std::printf("error: %s\n", qPrintable(*error));
      return 1;
    }
    std::printf("applied %d\n", n);
    // Stdout to a pipe is buffered, so without the flush a kill would lose lines for ticks already
    // applied.
    std::fflush(stdout);
  }
  return 0;
}

// Returns 0 even on an error: KeepOnReadOnlyMount takes another status for a mount that could not
// be made.
int KeepOnReadOnly(const char* path) {
  InventoryStore store;
  StoreError error = store.Open(QString::fromLocal8Bit(path));
  if (!error) error = store.Apply(HeardTick({2, 2}, 2'000'000, 0xc0000215, "second"));
  if (error)
    std::printf("error: %s\n", qPrintable(*error));
  else
    std::printf("kept\n");
  return 0;
}
