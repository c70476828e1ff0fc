#pragma once

#include <functional>
#include <memory>

#include "receive_time.h"

// The scan cycle's two timers, by id, as the window timers they stand for: SetTimer (re)arms a
// periodic timer, KillTimer stops it, and every period `onTimer(id)` runs on the owner's thread.
// Now() reads the clock the timers run on. Tests use a fake whose clock they advance by hand.
class ScanTimers {
 public:
  virtual ~ScanTimers() = default;
  virtual void SetTimer(int id, int periodMs) = 0;
  virtual void KillTimer(int id) = 0;
  virtual bool IsActive(int id) const = 0;
  virtual ReceiveTime Now() const = 0;
};

std::unique_ptr<ScanTimers> MakeQtScanTimers(std::function<void(int)> onTimer);
