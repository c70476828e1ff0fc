#include "desktop_unit_opener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

bool DesktopUnitOpener::OpenUrl(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

bool DesktopUnitOpener::Start(const QString& program, const QStringList& arguments, QString* error) {
  // A program named without a path is looked for first, so that its absence is told as such.
  if (!program.contains(QLatin1Char('/')) && QStandardPaths::findExecutable(program).isEmpty()) {
    *error = QCoreApplication::translate("DesktopUnitOpener", "%1 was not found").arg(program);
    return false;
  }
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  if (process.startDetached()) return true;
  *error = QCoreApplication::translate("DesktopUnitOpener", "%1 could not be started: %2")
               .arg(program, process.errorString());
  return false;
}
