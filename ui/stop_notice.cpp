/*
 * A label that starts hidden, shows the stop time when told of a Stop, and hides again on the
 * core's restarted signal.
 */
#include "stop_notice.h"

#include <QDateTime>

#include "scan_core.h"

StopNotice::StopNotice(const CKeloScanCore& core, QWidget* parent) : QLabel(parent), m_core(core) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setWordWrap(true);  // two lines where the window is at its narrowest
  hide();
  connect(&m_core, &CKeloScanCore::restarted, this, &QWidget::hide);
}

void StopNotice::ScanStopped() {
  // isHidden() reads the label's own flag, so this holds even while the parent window is not on
  // screen.
  if (!isHidden()) return;
  const QString time =
      QDateTime::fromMSecsSinceEpoch(m_core.Now().wallMs).toString(QStringLiteral("HH:mm:ss"));
  setText(tr("Stopped at %1 \u2014 Restart to scan again").arg(time));
  show();
}
