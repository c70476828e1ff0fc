#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>

// Measures how long the event loop can go without a turn: a 10 ms timer whose longest interval between
// two timeouts is kept. A loop that is never blocked shows intervals close to 10 ms.
class EventLoopWatch {
 public:
  EventLoopWatch() {
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 interval = m_clock.restart();
      if (interval > m_longest) m_longest = interval;
      ++m_turns;
    });
    m_clock.start();
    m_timer.start(10);
  }

  std::chrono::milliseconds LongestInterval() const { return std::chrono::milliseconds(m_longest); }
  long Turns() const { return m_turns; }

 private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_longest = 0;
  long m_turns = 0;
};
