// main() for GoogleTest binaries whose tests open sockets: the process enters its private network
// namespace before anything else runs.
#include <gtest/gtest.h>

#include <iostream>

#include "private_namespace.h"

int main(int argc, char** argv) {
  if (!kelo::netns::EnterPrivateNamespace()) std::cerr << "[ netns ] " << kelo::netns::SkipMessage() << '\n';
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
