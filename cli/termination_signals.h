#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

// Turns SIGINT, SIGTERM, SIGQUIT and SIGUSR1 (and SIGHUP, the reload request) into a call on the event loop.
// The signal handler only writes the signal's number into a pipe; the event loop reads it and calls
// `onSignal`. One instance at a time.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void(int signal)> onSignal);
  ~TerminationSignals();  // restores the default handlers
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  void ReadSignals();

  std::function<void(int)> m_onSignal;
  int m_readEnd = -1;
  int m_writeEnd = -1;
  std::unique_ptr<QSocketNotifier> m_notifier;
};
