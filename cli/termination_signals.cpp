/*
 * Carries signals from handler context to the event loop through a non-blocking pipe. The handler
 * writes one byte, the notifier wakes on the read end, and ReadSignals makes one callback for each
 * byte read. The handler finds the pipe through a global, which is why two instances cannot
 * coexist.
 */
#include "termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGHUP};
volatile std::sig_atomic_t g_signalPipe = -1;

void OnTerminationSignal(int signal) {
  // write may change errno, which the interrupted code could be about to check.
  const int savedErrno = errno;
  const auto number = static_cast<unsigned char>(signal);
  // Nothing to do when the pipe is full: a signal is already waiting to be read.
  [[maybe_unused]] const ssize_t written = write(g_signalPipe, &number, 1);
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;  // the default handlers stay: the signal ends us
  m_readEnd = ends[0];
  m_writeEnd = ends[1];
  // Set before the handlers are installed, so a handler never runs without a pipe.
  g_signalPipe = m_writeEnd;

  m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { ReadSignals(); });

  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals) sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  if (m_readEnd < 0) return;
  // The handlers go first, then the notifier, then the descriptors they used.
  for (const int signal : kSignals) std::signal(signal, SIG_DFL);
  g_signalPipe = -1;
  m_notifier.reset();
  close(m_readEnd);
  close(m_writeEnd);
}

void TerminationSignals::ReadSignals() {
  unsigned char numbers[16];
  // A failed read gives -1 and no callbacks; bytes beyond sixteen keep the pipe readable, so the
  // notifier fires again.
  const ssize_t count = read(m_readEnd, numbers, sizeof numbers);
  for (ssize_t i = 0; i < count; ++i) m_onSignal(numbers[i]);
}
