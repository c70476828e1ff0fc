/*
 * Stores announcements whole and other datagrams as bare lengths, then hands them out oldest first
 * while enough bytes are queued.
 */
#include "receive_queue.h"

namespace {

constexpr std::size_t kPendingThreshold = 30;  // queued bytes that must be exceeded before decoding

}  // namespace

bool ReceiveQueue::QueueReceivedDatagram(std::span<const std::uint8_t> datagram, ReceiveTime received,
                                         std::int64_t arrivalNs) {
  if (!IsAnnouncement(datagram)) {
    m_pending.PushLengthOnly(datagram.size());
    return true;
  }
  if (m_pending.Push(datagram, received, arrivalNs)) return true;
  ++m_dropped;
  return false;
}

ReceiveOutcome ReceiveQueue::ReceiveAnnouncement(Announcement& out) {
  if (m_pending.QueuedBytes() <= kPendingThreshold) return ReceiveOutcome::NothingLeft;
  // A length-only entry skips decoding; the front is popped either way, so an undecodable datagram
  // cannot block those behind it.
  const bool decoded = m_pending.FrontHeld() && DecodeAnnouncement(m_pending.Front(), out);
  out.received = m_pending.FrontReceived();
  m_pending.Pop();
  return decoded ? ReceiveOutcome::Decoded : ReceiveOutcome::NotAnnouncement;
}

// Shares ReceiveAnnouncement's threshold: at 30 queued bytes both yield nothing, at 31 both
// proceed.
std::optional<std::int64_t> ReceiveQueue::NextArrival() const {
  if (m_pending.QueuedBytes() <= kPendingThreshold) return std::nullopt;
  return m_pending.FrontArrival();
}
