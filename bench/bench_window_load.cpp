// bench_window_load: the scanner window under a real receive load.
//
//   bench_window_load --netns NAME --duration SECONDS
//
// Runs what the program's window runs (the host's adapters, the engine, the scan core and the window,
// shown on the offscreen platform unless QT_QPA_PLATFORM names another) for SECONDS, timing every poll
// tick, then prints one JSON line: the ticks and their times, the rows the message list took, the
// units found, the drops the core reported and the process's CPU time.
//
// It listens on every adapter of its network namespace, as keloscanner does, so it belongs only in a
// test namespace (scripts/bench.sh runs it in its lab with `ip netns exec`): it starts only when it runs
// in the named namespace NAME (/run/netns/NAME), which its caller made for it.
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sample_stats.h"
#include "scan_core.h"
#include "scan_timers.h"
#include "scanner_dlg.h"
#include "scanner_session.h"
#include "unit_log_model.h"

namespace {

using kelo::bench::ThreadCpuMs;

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "bench_window_load: %s\n", message.c_str());
  std::exit(2);
}

// True when the process runs in the network namespace `ip netns` keeps under `name`.
bool InNamedNamespace(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  struct stat own = {};
  struct stat named = {};
  return stat("/proc/self/ns/net", &own) == 0 && stat(("/run/netns/" + name).c_str(), &named) == 0 &&
         own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

std::string Percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return "null";
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return std::to_string(samples[rank]);
}

// Times the poll ticks of the window's thread. A tick's time runs from the start of the timer callback
// to the end of the window's next repaint (the UpdateRequest that paints the changed widgets, the
// message list among them): the core's tick, the models taking its rows and the views' layout and
// painting, and whatever else the event loop ran meanwhile, the drains of the receive notifiers
// included. Also kept: the callback alone (core and models), the repaint alone and the thread's CPU over
// the tick's time.
// A tick whose rows the next tick found still unpainted is counted as such.
class TickTimingApplication : public QApplication {
 public:
  using QApplication::QApplication;

  void Watch(CKeloScannerDlg* window, const UnitLogModel* log) {
    m_window = window;
    m_log = log;
  }

  void Poll(const std::function<void()>& tick) {
    if (m_pending) ++m_unpainted;
    m_pending.reset();
    ++m_ticks;
    const int rowsBefore = m_log->TotalRows();
    const Pending started{Clock::now(), ThreadCpuMs()};
    tick();
    if (m_log->TotalRows() == rowsBefore) return;
    m_callbackMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started.wall).count());
    m_pending = started;
  }

  bool notify(QObject* receiver, QEvent* event) override {
    const bool repaint = receiver == m_window && event->type() == QEvent::UpdateRequest;
    const Clock::time_point paintStart = repaint && m_pending ? Clock::now() : Clock::time_point{};
    const bool handled = QApplication::notify(receiver, event);
    if (repaint && m_pending) {
      const Clock::time_point end = Clock::now();
      m_paintMs.push_back(std::chrono::duration<double, std::milli>(end - paintStart).count());
      m_tickMs.push_back(std::chrono::duration<double, std::milli>(end - m_pending->wall).count());
      m_cpuMs.push_back(ThreadCpuMs() - m_pending->cpuMs);
      m_pending.reset();
    }
    return handled;
  }

  void PrintFields() const {
    std::printf(
        "\"ticks\":%d,\"ticks_with_rows\":%zu,\"unpainted_ticks\":%d,\"tick_p50_ms\":%s,\"tick_p99_ms\":%s,"
        "\"tick_max_ms\":%s,\"tick_cpu_p99_ms\":%s,\"callback_p50_ms\":%s,\"callback_p99_ms\":%s,"
        "\"paint_p50_ms\":%s,\"paint_p99_ms\":%s",
        m_ticks, m_callbackMs.size(), m_unpainted, Percentile(m_tickMs, 0.5).c_str(),
        Percentile(m_tickMs, 0.99).c_str(), Percentile(m_tickMs, 1).c_str(),
        Percentile(m_cpuMs, 0.99).c_str(), Percentile(m_callbackMs, 0.5).c_str(),
        Percentile(m_callbackMs, 0.99).c_str(), Percentile(m_paintMs, 0.5).c_str(),
        Percentile(m_paintMs, 0.99).c_str());
  }

 private:
  struct Pending {
    Clock::time_point wall;
    double cpuMs = 0;
  };
  const QObject* m_window = nullptr;
  const UnitLogModel* m_log = nullptr;
  std::optional<Pending> m_pending;
  int m_ticks = 0;
  int m_unpainted = 0;
  std::vector<double> m_tickMs, m_cpuMs, m_callbackMs, m_paintMs;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 4 || args[0] != "--netns" || args[2] != "--duration")
    Fail("usage: ip netns exec NAME bench_window_load --netns NAME --duration SECONDS");
  if (!InNamedNamespace(args[1]))
    Fail("not running in the network namespace " + args[1] + "; refusing to listen");
  const double seconds = std::atof(args[3].c_str());
  if (seconds <= 0) Fail("bad duration " + args[3]);

  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  TickTimingApplication app(qtArgc, argv);
  QStandardPaths::setTestModeEnabled(true);  // the user's settings (skipped adapters) stay out of it

  // The session's Qt timers, with every poll tick run through the application's timing.
  CKeloScanCore* core = nullptr;
  auto timers = MakeQtScanTimers([&](int id) {
    if (id == TIMER_POLL)
      app.Poll([&] { core->OnTimer(id); });
    else
      core->OnTimer(id);
  });
  ScannerSession session(nullptr, std::move(timers));
  core = &session.Core();
  CKeloScannerDlg window(*core);
  const auto* log =
      static_cast<const UnitLogModel*>(window.findChild<QAbstractItemView*>(IDC_MESSAGE_LIST)->model());
  app.Watch(&window, log);
  window.show();
  QTimer::singleShot(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)), &app,
                     &QCoreApplication::quit);
  QApplication::exec();

  quint64 drops = 0;
  std::string perAdapter;
  for (const ListedAdapter& adapter : core->State().Adapters()) {
    drops += core->State().ReportedDrops(adapter.index);
    if (!perAdapter.empty()) perAdapter += ',';
    perAdapter += std::to_string(core->State().ReportedDrops(adapter.index));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("{");
  app.PrintFields();
  std::printf(
      ",\"platform\":\"%s\",\"rows\":%d,\"found\":%d,\"drops\":%llu,"
      "\"cpu_user_s\":%.3f,\"cpu_system_s\":%.3f,\"cpu_s\":%.3f,\"drops_per_adapter\":[%s]}\n",
      qPrintable(QGuiApplication::platformName()), log->TotalRows(), core->State().Units().Count(),
      static_cast<unsigned long long>(drops), Seconds(usage.ru_utime), Seconds(usage.ru_stime),
      Seconds(usage.ru_utime) + Seconds(usage.ru_stime), perAdapter.c_str());
  return 0;
}
