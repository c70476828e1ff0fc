#include "paced_flood.h"

#include <pthread.h>
#include <sched.h>

#include <utility>

PacedFlood::PacedFlood(std::vector<Stream> streams, std::chrono::milliseconds duration)
    : m_streams(std::move(streams)), m_sent(m_streams.size(), 0) {
  m_thread = std::thread([this, duration] { Run(duration); });
}

PacedFlood::~PacedFlood() {
  if (m_thread.joinable()) m_thread.join();
}

void PacedFlood::Join() {
  if (m_thread.joinable()) m_thread.join();
  if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
}

void PacedFlood::Run(std::chrono::milliseconds duration) {
  // A veth hands its packets to a queue of the sending CPU; a sender that moved between CPUs while one
  // queue waits could see its datagrams delivered out of order. Staying on one CPU keeps them in order.
  if (const int cpu = sched_getcpu(); cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    SendPaced(start, duration);
  } catch (...) {
    m_failure = std::current_exception();
  }
  m_elapsed = std::chrono::steady_clock::now() - start;
  m_finished = true;
}

void PacedFlood::SendPaced(std::chrono::steady_clock::time_point start, std::chrono::milliseconds duration) {
  for (auto now = start; now - start < duration; now = std::chrono::steady_clock::now()) {
    const double seconds = std::chrono::duration<double>(now - start).count();
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
      Stream& stream = m_streams[i];
      const auto due = static_cast<std::size_t>(stream.perSecond * seconds);
      for (; m_sent[i] < due; ++m_sent[i]) stream.sender.Send(stream.make(m_sent[i]));
    }
    std::this_thread::sleep_until(now + std::chrono::milliseconds(1));
  }
}
