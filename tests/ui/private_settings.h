#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include "opener_command.h"
#include "scanner_settings.h"

// Settings of the test process's own. Test mode keeps them apart from the user's, but every test process
// would share one file under the home folder, and ctest runs several at once: a home folder of the
// process's own keeps each test's settings to itself.
inline void UsePrivateSettings() {
  static QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QStandardPaths::setTestModeEnabled(true);
}

// The window's kept choices as at its first start, with the inventory (off unless `inventory`) in the
// file `inventoryPath`.
inline void StartFromFirstSettings(const QString& inventoryPath, bool inventory = false) {
  ScannerSettings settings;
  settings.SetSilenceThreshold(std::nullopt);
  settings.SetSkippedAdapters({});
  settings.SetInventoryEnabled(inventory);
  settings.SetInventoryPath(inventoryPath);
  settings.SetEventCommands({});
  settings.SetDesktopNotifications(false);
  settings.SetFoundListSort({});
  settings.SetOpeners(DefaultOpenerCommands());
  settings.SetWeb({});
}
