#pragma once

#include <functional>
#include <map>

#include "scan_timers.h"

// Timers on a clock that only the test moves: Advance fires every timer that falls due, in the order
// of their due times (ties in the order they were armed), and calls onTimer for each.
class FakeScanTimers final : public ScanTimers {
 public:
  void SetTimer(int id, int periodMs) override {
    m_armed[id] = Timer{periodMs, m_now + periodMs, m_armings++};
  }
  void KillTimer(int id) override { m_armed.erase(id); }
  bool IsActive(int id) const override { return m_armed.contains(id); }

  void Advance(long ms) {
    const long until = m_now + ms;
    for (;;) {
      auto next = m_armed.end();
      for (auto it = m_armed.begin(); it != m_armed.end(); ++it) {
        if (it->second.due > until) continue;
        if (next == m_armed.end() || it->second.due < next->second.due ||
            (it->second.due == next->second.due && it->second.arming < next->second.arming))
          next = it;
      }
      if (next == m_armed.end()) break;
      m_now = next->second.due;
      next->second.due += next->second.period;
      onTimer(next->first);
    }
    m_now = until;
  }

  // The fake clock: monotonic milliseconds since the fake's start, the wall clock kWallStartMs later.
  ReceiveTime Now() const override { return {kWallStartMs + m_now, m_now}; }
  long NowMs() const { return m_now; }
  static constexpr std::int64_t kWallStartMs = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

  std::function<void(int)> onTimer;

 private:
  struct Timer {
    long period;
    long due;
    long arming;
  };
  std::map<int, Timer> m_armed;
  long m_now = 0;
  long m_armings = 0;
};
