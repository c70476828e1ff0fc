#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QTemporaryDir>

// Settings of the test process's own. Test mode keeps them apart from the user's, but every test process
// would share one file under the home folder, and ctest runs several at once: a home folder of the
// process's own keeps each test's settings to itself.
inline void UsePrivateSettings() {
  static QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QStandardPaths::setTestModeEnabled(true);
}
