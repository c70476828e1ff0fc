#pragma once

#include <functional>
#include <thread>

// Notices, without any traffic to write, that the reader of an output has gone: a pipe whose reading
// end was closed reports an error, a terminal that hung up reports a hang-up. A small thread waits in
// poll() for just those two states (no events asked for, so a writable output never wakes it) and then
// calls `onGone` on the event loop of the QCoreApplication. Files and /dev/null never report either.
class OutputHangupWatch {
 public:
  OutputHangupWatch(int fd, std::function<void()> onGone);
  ~OutputHangupWatch();  // wakes and joins the thread
  OutputHangupWatch(const OutputHangupWatch&) = delete;
  OutputHangupWatch& operator=(const OutputHangupWatch&) = delete;

 private:
  void Watch(int fd);

  std::function<void()> m_onGone;
  int m_wakeRead = -1;
  int m_wakeWrite = -1;
  std::thread m_thread;
};
