#include "multicast_listeners.h"

#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "group_listener_socket.h"
#include "receive_batch.h"

MulticastListeners::MulticastListeners(const HostAdapterTable& table) : m_table(table) {}

MulticastListeners::~MulticastListeners() {
  for (ListenerRecord& record : m_records) {
    if (record.socketHandle >= 0) close(record.socketHandle);
  }
}

void MulticastListeners::CloseAdapterListener(int index) {
  ListenerRecord& record = m_records[index];
  if (record.socketHandle >= 0) close(record.socketHandle);
  record.socketHandle = -1;
  record.startupResult = -1;
  record.pending.Clear();
}

int MulticastListeners::OpenAdapterListener(int index) {
  CloseAdapterListener(index);
  ListenerRecord& record = m_records[index];
  record.droppedCount = 0;
  record.kernelDropped = 0;
  record.pending.ResetDropped();

  const AdapterRecord& adapter = m_table.Record(index);
  record.localAddress = ListenerLocalAddress();
  record.membership = ListenerMembership(adapter.ifindex, adapter.ipAddress);
  const int fd = OpenGroupListenerSocket(adapter.ifindex, adapter.ipAddress);
  if (fd < 0) return 1;
  record.socketHandle = fd;
  record.startupResult = 0;
  return 0;
}

int MulticastListeners::GetAdapterSocket(int index) const {
  const ListenerRecord& record = m_records[index];
  return record.startupResult == 0 ? record.socketHandle : -1;
}

int MulticastListeners::DrainAdapterListener(int index) {
  ListenerRecord& record = m_records[index];
  if (record.startupResult != 0) return 0;
  if (!m_batch) m_batch = std::make_unique<ReceiveBatch>();
  ReceiveBatch& batch = *m_batch;
  const bool addressRemoved = m_table.Record(index).addressRemoved;

  // A drain that empties the socket has read what arrived before it began, and before the last datagram
  // it read; one that stops at its bound, only up to that datagram.
  const std::int64_t startNs = ReadClocksNs().wallNs;
  std::int64_t lastArrivalNs = startNs;
  bool emptied = false;
  int queued = 0;
  for (int read = 0; read < kMaxDrainDatagrams && !emptied;) {
    const unsigned int slots = std::min<unsigned int>(ReceiveBatch::kSlots, kMaxDrainDatagrams - read);
    const int received = batch.Receive(record.socketHandle, slots);
    // EAGAIN once the socket is empty; any other error ends the drain too
    if (received <= 0) {
      emptied = true;
      break;
    }
    read += received;
    const ClockReading now = ReadClocksNs();  // once per batch: turns the kernel's times into monotonic ones
    for (std::size_t i = 0; i < static_cast<std::size_t>(received); ++i) {
      const ReceiveBatch::Delivery delivery = batch.DeliveryOf(i, record.membership.imr_multiaddr.s_addr);
      // The kernel stamped it before `now` was read, unless the wall clock was set back meanwhile: then
      // it counts as arrived now. Without the kernel's time (not seen on Linux), at the drain's start.
      lastArrivalNs = delivery.arrivalNs != 0 ? std::min(delivery.arrivalNs, now.wallNs) : startNs;
      record.localAddress = batch.Sender(i);  // the receive reports the sender where the bind address was
      if (!delivery.toGroup || addressRemoved || m_table.IsHostAddress(batch.Sender(i).sin_addr.s_addr))
        continue;
      if (record.pending.QueueReceivedDatagram(batch.Datagram(i), ReceiveTimeAt(lastArrivalNs, now),
                                               lastArrivalNs)) {
        ++queued;
      } else {
        record.droppedCount = record.kernelDropped + record.pending.Dropped();
      }
    }
    emptied = static_cast<unsigned int>(received) < slots;
  }
  record.readUntilNs = emptied ? std::max(startNs, lastArrivalNs) : std::min(startNs, lastArrivalNs);
  return queued;
}

std::uint64_t MulticastListeners::ReadDroppedCount(int index) {
  ListenerRecord& record = m_records[index];
  if (record.startupResult == 0) {
    // The kernel's running count, asked directly: current even when nothing has arrived since the drops.
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (getsockopt(record.socketHandle, SOL_SOCKET, SO_MEMINFO, info, &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof info[0])
      record.kernelDropped = info[SK_MEMINFO_DROPS];
  }
  record.droppedCount = record.kernelDropped + record.pending.Dropped();
  return record.droppedCount;
}

int MulticastListeners::ReceiveBufferBytes(int index) const {
  const ListenerRecord& record = m_records[index];
  int bytes = 0;
  socklen_t length = sizeof bytes;
  if (record.startupResult != 0 ||
      getsockopt(record.socketHandle, SOL_SOCKET, SO_RCVBUF, &bytes, &length) != 0)
    return 0;
  return bytes;
}

std::optional<std::int64_t> MulticastListeners::NextArrival(int index) const {
  const ListenerRecord& record = m_records[index];
  if (record.startupResult != 0) return std::nullopt;
  return record.pending.NextArrival();
}

std::int64_t MulticastListeners::ReadUntil(int index) const {
  const ListenerRecord& record = m_records[index];
  return record.startupResult == 0 ? record.readUntilNs : std::numeric_limits<std::int64_t>::max();
}

ReceiveOutcome MulticastListeners::ReceiveAnnouncement(int index, Announcement& out) {
  ListenerRecord& record = m_records[index];
  if (record.startupResult != 0) return ReceiveOutcome::NothingLeft;
  return record.pending.ReceiveAnnouncement(out);
}
