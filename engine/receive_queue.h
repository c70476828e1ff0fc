#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "announcement.h"
#include "datagram_queue.h"
#include "engine_reports.h"
#include "receive_time.h"

// One listener's datagrams, read from its socket and not yet decoded, and the announcements its cap
// refused.
class ReceiveQueue {
 public:
  explicit ReceiveQueue(std::size_t maxHeld = kMaxHeldDatagrams, std::size_t maxHeldBytes = kMaxHeldBytes)
      : m_pending(maxHeld, maxHeldBytes) {}

  // Queues one datagram: whole when it is an announcement, else as its length alone. Returns false when
  // the queue is at its cap and the announcement was dropped (counted in Dropped()).
  // `arrivalNs` orders it among datagrams read from other sockets (the kernel's receive time).
  bool QueueReceivedDatagram(std::span<const std::uint8_t> datagram, ReceiveTime received = {},
                             std::int64_t arrivalNs = 0);
  // Takes the oldest queued datagram and decodes it, while the queue holds more than 30 bytes in all.
  ReceiveOutcome ReceiveAnnouncement(Announcement& out);
  // When the datagram that ReceiveAnnouncement takes next arrived; none when it would take nothing.
  std::optional<std::int64_t> NextArrival() const;
  // Whether it holds half its cap or more: reading more than it can take only to drop it at the cap
  // would cost the time its announcements need.
  bool Backlogged() const { return m_pending.HalfFull(); }

  // Empties the queue; the drops stay counted.
  void Clear() { m_pending.Clear(); }
  // Announcements dropped at the cap since the last ResetDropped.
  std::uint64_t Dropped() const { return m_dropped; }
  void ResetDropped() { m_dropped = 0; }
  const DatagramQueue& Pending() const { return m_pending; }

 private:
  DatagramQueue m_pending;
  std::uint64_t m_dropped = 0;
};
