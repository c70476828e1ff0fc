/*
 * Brings up the QApplication, then the sound player and session, then the dialog on the session's
 * core; they are destroyed in reverse, so each outlives its users.
 */
#include "scanner_app.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include "scanner_dlg.h"

// The session takes the sound player's address, so m_sound must stay declared before m_session.
CKeloScannerApp::CKeloScannerApp(std::function<bool()> socketsAvailable)
    : m_socketsAvailable(std::move(socketsAvailable)), m_sound(&QApplication::beep), m_session(&m_sound) {}

CKeloScannerApp::~CKeloScannerApp() = default;

bool CKeloScannerApp::InitInstance() {
  if (!m_socketsAvailable()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("KeloScanner"),
                    QStringLiteral("Network sockets could not be initialised."), QMessageBox::Ok);
    box.exec();
    return false;
  }
  CKeloScannerDlg dialog(m_session.Core());
  // The dialog's result is ignored: however the window closes, the exit code is 0.
  dialog.exec();
  return true;
}

int RunScannerWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(QIcon(kAppIconPath));
  QGuiApplication::setDesktopFileName(QStringLiteral("keloscanner"));
  CKeloScannerApp app;
  return app.InitInstance() ? 0 : 1;
}
