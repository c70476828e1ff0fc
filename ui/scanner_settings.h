#pragma once

#include <QSettings>
#include <QStringList>
#include <chrono>
#include <optional>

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

 private:
  QSettings m_settings;
};
