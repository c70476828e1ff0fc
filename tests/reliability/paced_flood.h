#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "announcement_bytes.h"
#include "lab.h"

// Sends streams of datagrams at fixed rates for a fixed time, from one thread of its own, so that the
// test's event loop runs meanwhile. Each stream sends through its own Sender, datagram n of the stream
// being make(n); every millisecond each stream sends what its rate says is due by then.
class PacedFlood {
 public:
  struct Stream {
    kelo::netns::Sender sender;
    double perSecond;
    std::function<Bytes(std::size_t n)> make;
  };

  PacedFlood(std::vector<Stream> streams, std::chrono::milliseconds duration);
  ~PacedFlood();  // waits for the end
  PacedFlood(const PacedFlood&) = delete;
  PacedFlood& operator=(const PacedFlood&) = delete;

  // Waits for the end of the flood; rethrows what stopped it early (a send the kernel refused).
  void Join();
  bool Finished() const { return m_finished; }
  // Datagrams stream `index` sent; valid after Join().
  std::size_t Sent(std::size_t index) const { return m_sent[index]; }
  // How long the sending took; valid after Join().
  std::chrono::duration<double> Elapsed() const { return m_elapsed; }

 private:
  void Run(std::chrono::milliseconds duration);
  void SendPaced(std::chrono::steady_clock::time_point start, std::chrono::milliseconds duration);

  std::vector<Stream> m_streams;
  std::vector<std::size_t> m_sent;
  std::chrono::duration<double> m_elapsed{};
  std::atomic<bool> m_finished = false;
  std::exception_ptr m_failure;
  std::thread m_thread;
};
