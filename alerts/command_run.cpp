#include "command_run.h"

#include "display_text.h"

CommandRun::CommandRun(const QStringList& argv, QProcessEnvironment environment, const CommandEvent& event,
                       std::chrono::milliseconds timeout, Ended ended, QObject* parent)
    : QObject(parent), m_kind(event.kind), m_line(event.line), m_ended(std::move(ended)) {
  environment.insert(QStringLiteral("KELO_EVENT"), event.kind);
  environment.insert(
      QStringLiteral("KELO_UNIT_ADDRESS"),
      event.unitAddress == 0 ? QString() : QString::fromStdString(DottedAddress(event.unitAddress)));
  environment.insert(QStringLiteral("KELO_SERIAL"), QString::number(event.unit.serialNumber));
  environment.insert(QStringLiteral("KELO_UNIT_ID"), QString::number(event.unit.unitId));
  m_process.setProcessEnvironment(environment);
  m_process.setStandardOutputFile(QProcess::nullDevice());
  m_process.setStandardErrorFile(QProcess::nullDevice());

  m_timeout.setSingleShot(true);
  m_timeout.setInterval(timeout);
  QObject::connect(&m_timeout, &QTimer::timeout, this, [this] {
    m_timedOut = true;
    m_process.kill();
  });
  QObject::connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // Every other error ends in finished() as well.
    if (error != QProcess::FailedToStart) return;
    m_timeout.stop();
    m_ended(*this, Outcome::FailedToStart, m_process.errorString());
  });
  QObject::connect(&m_process, &QProcess::finished, this, &CommandRun::OnFinished);

  m_process.setProgram(argv.value(0));
  m_process.setArguments(argv.mid(1));
}

void CommandRun::Start() {
  m_timeout.start();
  m_process.start();
  if (m_process.state() == QProcess::NotRunning) return;  // it could not start, and `ended` was told
  // Buffered until the command has started; the channel closes once the line is written.
  m_process.write(m_line);
  m_process.closeWriteChannel();
}

bool CommandRun::WaitForEnd(std::chrono::milliseconds wait) {
  if (m_process.state() == QProcess::NotRunning) return true;
  return m_process.waitForFinished(
      static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
}

void CommandRun::OnFinished(int exitCode, QProcess::ExitStatus status) {
  m_timeout.stop();
  // One that exited by itself just as its time ran out was not killed by the timeout.
  if (status == QProcess::CrashExit && m_timedOut)
    m_ended(*this, Outcome::TimedOut, {});
  else if (status == QProcess::CrashExit)
    m_ended(*this, Outcome::Crashed, {});
  else if (exitCode != 0)
    m_ended(*this, Outcome::ExitedNonZero, QString::number(exitCode));
  else
    m_ended(*this, Outcome::Succeeded, {});
}
