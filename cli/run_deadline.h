#pragma once

#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>

// Ends the run once the duration has passed. A QTimer waits at most INT_MAX ms, so a longer run
// waits in steps.
class RunDeadline {
 public:
  RunDeadline(std::chrono::milliseconds duration, std::function<void()> onExpired)
      : m_deadline(duration.count(), Qt::PreciseTimer), m_onExpired(std::move(onExpired)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      if (m_deadline.hasExpired())
        m_onExpired();
      else
        Arm();
    });
    Arm();
  }

 private:
  void Arm() { m_timer.start(static_cast<int>(std::min<qint64>(m_deadline.remainingTime(), INT_MAX))); }

  QDeadlineTimer m_deadline;
  std::function<void()> m_onExpired;
  QTimer m_timer;
};
