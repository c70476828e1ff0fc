/*
 * Backs ScanTimers with Qt timers, kept in a map by id and reporting each timeout to one callback;
 * they need a thread that runs a Qt event loop.
 */
#include <QTimer>
#include <map>

#include "scan_timers.h"

namespace {

// One periodic QTimer per id, created when the id is first armed.
class QtScanTimers final : public ScanTimers {
 public:
  explicit QtScanTimers(std::function<void(int)> onTimer) : m_onTimer(std::move(onTimer)) {}

  void SetTimer(int id, int periodMs) override {
    std::unique_ptr<QTimer>& timer = m_timers[id];
    if (!timer) {
      timer = std::make_unique<QTimer>();
      QObject::connect(timer.get(), &QTimer::timeout, [this, id] { m_onTimer(id); });
    }
    timer->start(periodMs);  // re-arming an active timer starts its period afresh
  }

  void KillTimer(int id) override {
    // The timer is stopped but stays in the map: the call may come from its own timeout handler,
    // where destroying it would be unsafe, and SetTimer can start it again.
    if (auto it = m_timers.find(id); it != m_timers.end()) it->second->stop();
  }

  bool IsActive(int id) const override {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
  }

  ReceiveTime Now() const override { return ReadClocks(); }

 private:
  std::function<void(int)> m_onTimer;
  std::map<int, std::unique_ptr<QTimer>> m_timers;
};

}  // namespace

std::unique_ptr<ScanTimers> MakeQtScanTimers(std::function<void(int)> onTimer) {
  return std::make_unique<QtScanTimers>(std::move(onTimer));
}
