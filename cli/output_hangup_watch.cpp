/*
 * Runs a thread that sleeps in poll() on the output and on a private pipe, which the destructor
 * closes to stop it. The callback is queued at most once, to the application object's thread.
 */
#include "output_hangup_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>

OutputHangupWatch::OutputHangupWatch(int fd, std::function<void()> onGone) : m_onGone(std::move(onGone)) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;  // no watch: a write still finds the reader gone
  m_wakeRead = ends[0];
  m_wakeWrite = ends[1];
  m_thread = std::thread([this, fd] { Watch(fd); });
}

OutputHangupWatch::~OutputHangupWatch() {
  if (m_wakeWrite < 0) return;
  close(m_wakeWrite);  // the reading end reports a hang-up: the thread ends
  // Joined before the reading end is closed, because the thread still polls that descriptor.
  m_thread.join();
  close(m_wakeRead);
}

void OutputHangupWatch::Watch(int fd) {
  pollfd watched[2] = {{fd, 0, 0}, {m_wakeRead, POLLIN, 0}};
  for (;;) {
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked first, so a stop request wins over a hang-up seen in the same wake-up.
    if (watched[1].revents != 0) return;
    if (watched[0].revents & (POLLERR | POLLHUP)) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), m_onGone, Qt::QueuedConnection);
      return;
    }
    // An invalid descriptor would make every poll() return at once, so the watch ends.
    if (watched[0].revents & POLLNVAL) return;
  }
}
