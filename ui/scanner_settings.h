#pragma once

#include <QList>
#include <QSettings>
#include <QStringList>
#include <chrono>
#include <optional>

#include "found_sort.h"
#include "opener_command.h"
#include "web_choice.h"

// What the window keeps across runs, in the user's configuration under "keloscanner"/"keloscanner".
// Every key the window stores is named here and nowhere else; the keys stay as they are so that a
// user's stored choices are found by every version.
class ScannerSettings {
 public:
  ScannerSettings();

  // A fixed silence threshold, or none for each unit's own. Kept in seconds; 0, a negative value or
  // none at all mean each unit's own.
  std::optional<std::chrono::milliseconds> SilenceThreshold() const;
  void SetSilenceThreshold(std::optional<std::chrono::milliseconds> threshold);

  // The interface names the user chose to skip.
  QStringList SkippedAdapters() const;
  void SetSkippedAdapters(const QStringList& names);

  // Whether the window keeps an inventory (on unless turned off), in which file (empty: the default
  // one) and for how many days (0: for ever).
  bool InventoryEnabled() const;
  void SetInventoryEnabled(bool enabled);
  QString InventoryPath() const;
  void SetInventoryPath(const QString& path);
  int RetentionDays() const;
  void SetRetentionDays(int days);

  // The commands run for every inventory and unit-life event, as typed, one per command.
  QStringList EventCommands() const;
  void SetEventCommands(const QStringList& commands);

  // Whether missing, conflicting and new units are told as desktop notifications (off unless turned on).
  bool DesktopNotifications() const;
  void SetDesktopNotifications(bool enabled);

  // The found-unit list's order (the original one unless chosen).
  FoundSort FoundListSort() const;
  void SetFoundListSort(FoundSort sort);

  // The commands offered for a unit in the unit lists' context menus, in menu order; the defaults
  // (DefaultOpenerCommands) until the user keeps others, none among them.
  QList<OpenerCommand> Openers() const;
  void SetOpeners(const QList<OpenerCommand>& openers);

  // Whether and where the window serves the page, the JSON API and the metrics (not unless turned on),
  // kept as given, checked when used.
  WebChoice Web() const;
  void SetWeb(const WebChoice& choice);

 private:
  mutable QSettings m_settings;  // reading a list enters and leaves its group
};
