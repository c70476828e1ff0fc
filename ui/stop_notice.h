#pragma once

#include <QLabel>

class CKeloScanCore;

// The line that says the scan is stopped: "Stopped at HH:MM:SS — Restart to scan again", the local time
// of the Stop on the core's clock. Hidden until Stop, and again from the core's next restart on.
class StopNotice : public QLabel {
  Q_OBJECT

 public:
  // `core` must outlive the notice.
  explicit StopNotice(const CKeloScanCore& core, QWidget* parent = nullptr);

  // The scan was stopped now; a Stop while stopped keeps the time of the first.
  void ScanStopped();

 private:
  const CKeloScanCore& m_core;
};
