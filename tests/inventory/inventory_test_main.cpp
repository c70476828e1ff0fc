// The tests, or one of the children they start from this binary.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>

#include "inventory_fixture.h"

int main(int argc, char** argv) {
  // Qt SQL loads its SQLite driver as a plugin, which wants the application object.
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], kApplyTicksChild) == 0) return ApplyTicksUntilKilled(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], kKeepOnReadOnlyChild) == 0) return KeepOnReadOnly(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
