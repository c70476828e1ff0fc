// main() for the reliability tests: the process enters its private network namespace while it is still
// single-threaded, then runs the tests under a QCoreApplication, whose event loop drives the scan core's
// timers and socket notifiers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <iostream>

#include "private_namespace.h"

int main(int argc, char** argv) {
  if (!kelo::netns::EnterPrivateNamespace()) std::cerr << "[ netns ] " << kelo::netns::SkipMessage() << '\n';
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
