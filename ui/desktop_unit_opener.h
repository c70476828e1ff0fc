#pragma once

#include "unit_opener.h"

// Opens web pages with QDesktopServices and starts commands with QProcess::startDetached.
class DesktopUnitOpener final : public UnitOpener {
 public:
  bool OpenUrl(const QUrl& url) override;
  bool Start(const QString& program, const QStringList& arguments, QString* error) override;
};
