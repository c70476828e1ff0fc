#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "receive_time.h"

// A full 500 ms tick at 600,000 announcements a second, with room for announcements of typical size.
inline constexpr std::size_t kMaxHeldDatagrams = 300'000;
inline constexpr std::size_t kMaxHeldBytes = 32u << 20;

// Datagrams read from a listener socket and not yet decoded, oldest first, held back to back in one
// buffer so that queuing a datagram costs no allocation once the buffer has grown.
//
// Only datagrams that may be announcements are held whole, up to a cap in count and bytes. Any other
// datagram is kept as its length alone, still counted in QueuedBytes, and consecutive ones share one
// entry: junk costs no memory and cannot fill the cap, however much of it arrives.
class DatagramQueue {
 public:
  explicit DatagramQueue(std::size_t maxHeld = kMaxHeldDatagrams, std::size_t maxHeldBytes = kMaxHeldBytes)
      : m_maxHeld(maxHeld), m_maxHeldBytes(maxHeldBytes) {}

  // Holds `datagram` whole, which arrived at `arrivalNs` (the kernel's receive time; any order key);
  // false, with nothing queued, when that would pass the cap.
  bool Push(std::span<const std::uint8_t> datagram, ReceiveTime received = {}, std::int64_t arrivalNs = 0);
  // Queues `length` bytes that are not an announcement. Such an entry's arrival is 0: it yields nothing,
  // so taking it before anything else changes no order.
  void PushLengthOnly(std::size_t length);
  // Whether the oldest entry is held whole (else it stands for datagrams kept as their length alone).
  bool FrontHeld() const;
  // The oldest entry's bytes (empty when it is not held); valid until the next Push, Pop or Clear.
  // The queue must not be empty.
  std::span<const std::uint8_t> Front() const;
  // When the oldest datagram was read from its socket.
  ReceiveTime FrontReceived() const;
  // When the oldest datagram arrived, as pushed.
  std::int64_t FrontArrival() const;
  void Pop();
  void Clear();

  bool Empty() const { return m_head == m_entries.size(); }
  std::size_t Count() const { return m_entries.size() - m_head; }
  std::size_t QueuedBytes() const { return m_queuedBytes; }
  std::size_t HeldCount() const { return m_heldCount; }
  std::size_t HeldBytes() const { return m_heldBytes; }
  // Whether it holds half its cap or more, in count or in bytes.
  bool HalfFull() const { return m_heldCount >= m_maxHeld / 2 || m_heldBytes >= m_maxHeldBytes / 2; }

 private:
  struct Entry {
    std::size_t offset;
    std::size_t length;
    ReceiveTime received;
    std::int64_t arrivalNs;
    bool held;  // the bytes are in m_bytes at offset; otherwise only the length is kept
  };
  void Compact();

  std::size_t m_maxHeld;
  std::size_t m_maxHeldBytes;
  std::vector<std::uint8_t> m_bytes;
  std::vector<Entry> m_entries;
  std::size_t m_head = 0;  // index of the oldest live entry
  std::size_t m_queuedBytes = 0;
  std::size_t m_heldCount = 0;
  std::size_t m_heldBytes = 0;
};
