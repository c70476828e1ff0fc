#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "command_event.h"
#include "command_run.h"

// How many commands run at once and for how long, how many wait, and how long the end waits for them.
struct EventCommandLimits {
  static constexpr int kMaxRunning = 4;
  static constexpr std::chrono::milliseconds kRunTimeout{30'000};
  static constexpr int kMaxWaiting = 1'000;
  // How long Finish leaves the commands still running after SIGTERM before SIGKILL.
  static constexpr std::chrono::milliseconds kStopGrace{2'000};

  int maxRunning = kMaxRunning;
  std::chrono::milliseconds runTimeout = kRunTimeout;
  int maxWaiting = kMaxWaiting;
  std::chrono::milliseconds stopGrace = kStopGrace;
};

// Runs the --on-event commands for every event they are given, each command once per event, beside the
// scan and never in its way: a few at a time, each for a bounded time, the rest waiting in a bounded
// queue. A command that fails is reported once per kind of failure; what cannot wait is counted and
// reported once per burst. Needs the Qt event loop.
class EventCommands {
 public:
  // Told one line for standard error, without the program's name.
  using Report = std::function<void(const QString& message)>;

  // Each command is split into its program and arguments as a shell would split it (SplitCommandWords),
  // and never interpreted by one. The environment is this process's, read now.
  EventCommands(const QStringList& commands, Report report, EventCommandLimits limits = {});
  ~EventCommands();
  EventCommands(const EventCommands&) = delete;
  EventCommands& operator=(const EventCommands&) = delete;

  // Runs every command for `event`, now or once earlier ones have ended.
  void Run(const CommandEvent& event);

  // Waiting commands are not run; running ones get SIGTERM and, still running after the grace, SIGKILL.
  // Returns within the grace (and the moment SIGKILL takes). Says what it stopped or left out.
  void Finish();

  // Command runs that found the queue full, since the start.
  std::uint64_t Dropped() const { return m_droppedTotal; }

 private:
  struct Job {
    int command = 0;
    CommandEvent event;
  };

  void StartWaiting();
  void OnEnded(CommandRun& run, int command, CommandRun::Outcome outcome, const QString& detail);
  void ReportDropped();

  std::vector<QStringList> m_argvs;
  QStringList m_commands;  // as given, for the messages
  Report m_report;
  EventCommandLimits m_limits;
  QProcessEnvironment m_environment;
  std::deque<Job> m_waiting;
  std::vector<CommandRun*> m_running;  // children of m_context
  std::set<std::pair<int, CommandRun::Outcome>> m_reportedFailures;
  std::uint64_t m_droppedInBurst = 0;
  std::uint64_t m_droppedTotal = 0;
  bool m_starting = false;
  bool m_finished = false;
  QObject m_context;  // parent of the runs; destroyed first, it deletes any left
};
