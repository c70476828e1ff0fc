#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <ctime>

// The golden outputs hold local times: they are made in one fixed zone, whatever the host's, at
// UTC + 9:30 so that a wrong sign or a lost half hour of the offset shows.
int main(int argc, char** argv) {
  setenv("TZ", "ACST-9:30", 1);
  tzset();
  QCoreApplication app(argc, argv);  // the publisher's flush timer needs one
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
