/*
 * Follows the application's focus changes and moves one focus frame to the focused widget if it is
 * among the given controls, or takes the frame away if it is not.
 */
#include "focus_ring.h"

#include <QApplication>
#include <QFocusFrame>

FocusRing::FocusRing(QWidget* window, QList<QWidget*> controls)
    : QObject(window), m_controls(std::move(controls)), m_frame(new QFocusFrame(window)) {
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { Follow(now); });
  // The signal reports only later changes, so the widget that has the focus now is looked up once.
  Follow(QApplication::focusWidget());
}

void FocusRing::Follow(QWidget* focused) {
  // QFocusFrame reparents itself to suit the widget it surrounds and so may be deleted before this
  // object; the guarded pointer is null then.
  if (m_frame) m_frame->setWidget(m_controls.contains(focused) ? focused : nullptr);
}
