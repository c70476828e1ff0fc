#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "receive_time.h"

// Datagrams read from a listener socket and not yet decoded, oldest first, held back to back in one
// buffer so that queuing a datagram costs no allocation once the buffer has grown.
class DatagramQueue {
 public:
  void Push(std::span<const std::uint8_t> datagram, ReceiveTime received = {});
  // The oldest datagram; valid until the next Push, Pop or Clear. The queue must not be empty.
  std::span<const std::uint8_t> Front() const;
  // When the oldest datagram was read from its socket.
  ReceiveTime FrontReceived() const;
  void Pop();
  void Clear();

  bool Empty() const { return m_head == m_entries.size(); }
  std::size_t Count() const { return m_entries.size() - m_head; }
  std::size_t QueuedBytes() const { return m_queuedBytes; }

 private:
  struct Entry {
    std::size_t offset;
    std::size_t length;
    ReceiveTime received;
  };
  void Compact();

  std::vector<std::uint8_t> m_bytes;
  std::vector<Entry> m_entries;
  std::size_t m_head = 0;  // index of the oldest live entry
  std::size_t m_queuedBytes = 0;
};
