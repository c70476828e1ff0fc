#pragma once

#include <functional>

#include "canberra_sound_player.h"
#include "scanner_session.h"
#include "socket_probe.h"

// The application: owns the scanner session for the whole run and shows the scanner window until the
// user closes it. A QApplication must exist before it is made.
class CKeloScannerApp {
 public:
  // `socketsAvailable` is asked once at start-up.
  explicit CKeloScannerApp(std::function<bool()> socketsAvailable = Ipv4SocketsAvailable);
  ~CKeloScannerApp();
  CKeloScannerApp(const CKeloScannerApp&) = delete;
  CKeloScannerApp& operator=(const CKeloScannerApp&) = delete;

  // Runs the scanner window until it closes. Where IPv4 sockets cannot be created it says so in a
  // message box instead and returns false without showing the window.
  bool InitInstance();

 private:
  std::function<bool()> m_socketsAvailable;
  CanberraSoundPlayer m_sound;
  ScannerSession m_session;
};

// The window front end: makes the QApplication and runs the scanner window; returns the exit code.
int RunScannerWindow(int argc, char** argv);
