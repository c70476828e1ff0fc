#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QFocusFrame;
class QWidget;

// Draws the style's focus frame around whichever of `controls` has the keyboard focus, whatever the
// control draws of its own focus: some styles mark a focused list only on its current row (nothing in an
// empty list) and a focused default button no differently from an unfocused one.
class FocusRing : public QObject {
  Q_OBJECT

 public:
  FocusRing(QWidget* window, QList<QWidget*> controls);

 private:
  void Follow(QWidget* focused);

  QList<QWidget*> m_controls;
  QPointer<QFocusFrame> m_frame;
};
