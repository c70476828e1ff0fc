#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// How the window opens a unit: a web page through the desktop, a command started without a shell. The
// window's own is DesktopUnitOpener; tests give it a fake.
class UnitOpener {
 public:
  virtual ~UnitOpener() = default;

  // Opens `url` in the desktop's web browser; false when nothing could open it.
  virtual bool OpenUrl(const QUrl& url) = 0;
  // Starts `program` with `arguments`, detached and without a shell; false with the reason in `error`
  // when it could not start.
  virtual bool Start(const QString& program, const QStringList& arguments, QString* error) = 0;
};
