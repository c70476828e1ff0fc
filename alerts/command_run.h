#pragma once

#include <QObject>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <functional>

#include "command_event.h"

// One run of one command for one event: started without a shell, the event's line on its standard
// input, its variables added to `environment`, its output discarded (the program's own standard output
// carries the scan), killed when it outlives `timeout`.
class CommandRun : public QObject {
 public:
  enum class Outcome { Succeeded, FailedToStart, ExitedNonZero, Crashed, TimedOut };
  // `detail`: the reason it could not start, or its exit status.
  using Ended = std::function<void(CommandRun& run, Outcome outcome, const QString& detail)>;

  CommandRun(const QStringList& argv, QProcessEnvironment environment, const CommandEvent& event,
             std::chrono::milliseconds timeout, Ended ended, QObject* parent);

  // Starts the command; `ended` may run before this returns, when it cannot start.
  void Start();

  const QString& Kind() const { return m_kind; }

  void Terminate() { m_process.terminate(); }  // SIGTERM
  void Kill() { m_process.kill(); }            // SIGKILL
  // Waits at most `wait` for the end, which `ended` is told of; true once it has ended.
  bool WaitForEnd(std::chrono::milliseconds wait);

 private:
  void OnFinished(int exitCode, QProcess::ExitStatus status);

  QString m_kind;
  QByteArray m_line;
  Ended m_ended;
  QProcess m_process;
  QTimer m_timeout;
  bool m_timedOut = false;
};
