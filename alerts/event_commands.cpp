/*
 * Queues one job per command for each event and runs the jobs as child processes, a limited number
 * at a time. Run fills the queue, StartWaiting turns its front into CommandRun objects, and the
 * end of each run comes back through OnEnded, which calls StartWaiting for the next. Once Finish
 * has set m_finished, new events and the ends of runs are ignored.
 */
#include "event_commands.h"

#include "command_words.h"

namespace {

QString Quoted(const QString& command) {
  return QLatin1Char('\'') + command + QLatin1Char('\'');
}

// Six significant digits without trailing zeros: 30000 ms gives "30 s", 1500 ms gives "1.5 s".
QString Seconds(std::chrono::milliseconds duration) {
  return QString::number(static_cast<double>(duration.count()) / 1000.0, 'g', 6) + QStringLiteral(" s");
}

}  // namespace

EventCommands::EventCommands(const QStringList& commands, Report report, EventCommandLimits limits)
    : m_commands(commands),
      m_report(std::move(report)),
      m_limits(limits),
      m_environment(QProcessEnvironment::systemEnvironment()) {
  // A command that cannot be split still takes a place, as an empty list, so that one index fits
  // both m_argvs and m_commands.
  for (const QString& command : commands)
    m_argvs.push_back(SplitCommandWords(command).value_or(QStringList()));
}

EventCommands::~EventCommands() {
  Finish();
}

void EventCommands::Run(const CommandEvent& event) {
  if (m_finished) return;
  for (int command = 0; command < static_cast<int>(m_argvs.size()); ++command) {
    // Checked for each command, so one event may be split: with 999 of 1000 places taken and two
    // commands, the first is queued and the second dropped.
    if (static_cast<int>(m_waiting.size()) >= m_limits.maxWaiting) {
      ++m_droppedInBurst;
      ++m_droppedTotal;
      continue;
    }
    m_waiting.push_back(Job{command, event});
  }
  StartWaiting();
}

// A run that cannot start ends inside Start and lands here again: the loop goes on instead.
void EventCommands::StartWaiting() {
  if (m_starting) return;
  m_starting = true;
  while (!m_waiting.empty() && static_cast<int>(m_running.size()) < m_limits.maxRunning) {
    Job job = std::move(m_waiting.front());
    m_waiting.pop_front();
    const int command = job.command;
    auto* run = new CommandRun(
        m_argvs[static_cast<std::size_t>(command)], m_environment, job.event, m_limits.runTimeout,
        [this, command](CommandRun& ended, CommandRun::Outcome outcome, const QString& detail) {
          OnEnded(ended, command, outcome, detail);
        },
        &m_context);
    // Listed before Start, because a run that cannot start calls OnEnded from inside it, and that
    // must find the run here to erase it.
    m_running.push_back(run);
    run->Start();
  }
  m_starting = false;
  // An empty queue marks the end of a burst, so its drops make one message.
  if (m_waiting.empty()) ReportDropped();
}

void EventCommands::OnEnded(CommandRun& run, int command, CommandRun::Outcome outcome,
                            const QString& detail) {
  // Finish has taken the runs over and says itself what became of them.
  if (m_finished) return;
  std::erase(m_running, &run);
  // Deleted later, since this call comes from the run's own signal handler, which is still on the
  // stack.
  run.deleteLater();
  // The insertion succeeds once per command and outcome: exit statuses 1 and then 2 give one
  // report, a later timeout another.
  if (outcome != CommandRun::Outcome::Succeeded && m_reportedFailures.emplace(command, outcome).second) {
    const QString name = QStringLiteral("--on-event %1").arg(Quoted(m_commands[command]));
    QString what;
    switch (outcome) {
      case CommandRun::Outcome::FailedToStart:
        what = QStringLiteral("could not start (%1)").arg(detail);
        break;
      case CommandRun::Outcome::ExitedNonZero:
        what = QStringLiteral("exited with status %1").arg(detail);
        break;
      case CommandRun::Outcome::Crashed:
        what = QStringLiteral("was ended by a signal");
        break;
      case CommandRun::Outcome::TimedOut:
        what = QStringLiteral("was killed after running %1").arg(Seconds(m_limits.runTimeout));
        break;
      case CommandRun::Outcome::Succeeded:
        break;
    }
    m_report(QStringLiteral("%1 %2 on a %3 event; the scan goes on (this failure is reported once)")
                 .arg(name, what, run.Kind()));
  }
  StartWaiting();
}

void EventCommands::ReportDropped() {
  if (m_droppedInBurst == 0) return;
  m_report(QStringLiteral("--on-event: %1 command runs dropped: %2 were already waiting")
               .arg(m_droppedInBurst)
               .arg(m_limits.maxWaiting));
  m_droppedInBurst = 0;
}

void EventCommands::Finish() {
  if (m_finished) return;
  // Set before the waits below, which can call OnEnded: it must not delete the runs or start more.
  m_finished = true;
  const std::size_t notRun = m_waiting.size();
  m_waiting.clear();
  const std::vector<CommandRun*> running = std::exchange(m_running, {});
  for (CommandRun* run : running) run->Terminate();
  // One deadline for all runs: if the first takes 1.5 s of a 2 s grace, the next has 0.5 s left.
  const auto deadline = std::chrono::steady_clock::now() + m_limits.stopGrace;
  std::size_t killed = 0;
  for (CommandRun* run : running) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (run->WaitForEnd(left)) continue;
    run->Kill();
    ++killed;
  }
  // SIGKILL cannot be ignored: this reaps them.
  for (CommandRun* run : running) run->WaitForEnd(m_limits.stopGrace);
  // The queue was cleared without StartWaiting, so drops not yet reported are told here.
  ReportDropped();
  QStringList leftOver;
  if (!running.empty())
    leftOver << QStringLiteral("stopped %1 still running (%2 with SIGKILL)").arg(running.size()).arg(killed);
  if (notRun > 0) leftOver << QStringLiteral("did not start %1 waiting").arg(notRun);
  if (!leftOver.isEmpty())
    m_report(QStringLiteral("--on-event: at the end, ") + leftOver.join(QStringLiteral("; ")));
  for (CommandRun* run : running) delete run;
}
