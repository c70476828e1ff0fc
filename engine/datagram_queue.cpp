/*
 * Keeps datagram bytes back to back in m_bytes and describes them in m_entries, where m_head marks
 * the oldest entry still queued. Pushing appends at the end; popping only advances m_head and
 * lowers the counters. The spent space is reclaimed later, by Clear when the queue runs empty or
 * by Compact.
 */
#include "datagram_queue.h"

#include <cassert>

bool DatagramQueue::Push(std::span<const std::uint8_t> datagram, ReceiveTime received,
                         std::int64_t arrivalNs) {
  // m_heldBytes never exceeds m_maxHeldBytes, so the subtraction cannot wrap, and a datagram that
  // exactly fills the cap still fits.
  if (m_heldCount >= m_maxHeld || datagram.size() > m_maxHeldBytes - m_heldBytes) return false;
  m_entries.push_back({m_bytes.size(), datagram.size(), received, arrivalNs, true});
  m_bytes.insert(m_bytes.end(), datagram.begin(), datagram.end());
  m_queuedBytes += datagram.size();
  ++m_heldCount;
  m_heldBytes += datagram.size();
  return true;
}

void DatagramQueue::PushLengthOnly(std::size_t length) {
  if (!Empty() && !m_entries.back().held)
    m_entries.back().length += length;
  else
    m_entries.push_back({m_bytes.size(), length, {}, 0, false});
  m_queuedBytes += length;
}

bool DatagramQueue::FrontHeld() const {
  assert(!Empty());
  return m_entries[m_head].held;
}

std::span<const std::uint8_t> DatagramQueue::Front() const {
  assert(!Empty());
  const Entry& entry = m_entries[m_head];
  if (!entry.held) return {};
  return {m_bytes.data() + entry.offset, entry.length};
}

ReceiveTime DatagramQueue::FrontReceived() const {
  assert(!Empty());
  return m_entries[m_head].received;
}

std::int64_t DatagramQueue::FrontArrival() const {
  assert(!Empty());
  return m_entries[m_head].arrivalNs;
}

void DatagramQueue::Pop() {
  assert(!Empty());
  const Entry& entry = m_entries[m_head];
  m_queuedBytes -= entry.length;
  if (entry.held) {
    --m_heldCount;
    m_heldBytes -= entry.length;
  }
  ++m_head;
  if (Empty()) {
    Clear();
  } else if (m_head >= m_entries.size() / 2 && m_head >= 64) {
    // With 200 entries the 100th pop gets here, with 100 entries the 64th.
    Compact();
  }
}

void DatagramQueue::Clear() {
  m_bytes.clear();
  m_entries.clear();
  m_head = 0;
  m_queuedBytes = 0;
  m_heldCount = 0;
  m_heldBytes = 0;
}

// Moves the live datagrams to the front once at least half of the entries are spent, so each byte is
// moved a bounded number of times however long the queue keeps being used.
void DatagramQueue::Compact() {
  // A length-only entry also records where the next held bytes would start, so this offset is
  // right whichever kind is at the head.
  const std::size_t firstOffset = m_entries[m_head].offset;
  m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(firstOffset));
  m_entries.erase(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(m_head));
  for (Entry& entry : m_entries) entry.offset -= firstOffset;
  m_head = 0;
}
