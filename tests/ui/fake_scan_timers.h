#pragma once

#include <set>

#include "scan_timers.h"

// Timers that tick only when the test says so.
class FakeScanTimers final : public ScanTimers {
 public:
  void SetTimer(int id, int) override { m_active.insert(id); }
  void KillTimer(int id) override { m_active.erase(id); }
  bool IsActive(int id) const override { return m_active.count(id) != 0; }

 private:
  std::set<int> m_active;
};
