#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <memory>

#include "adapter_listeners.h"
#include "engine_reports.h"
#include "host_adapter_table.h"
#include "receive_queue.h"

class ReceiveBatch;

// Datagrams one DrainAdapterListener call reads at most, so that a flood faster than the reads cannot
// hold the caller inside one call; what is left keeps the socket readable for the next call.
inline constexpr int kMaxDrainDatagrams = 4096;

// One record's listener: its socket and what was read from it.
struct ListenerRecord {
  int startupResult = -1;  // 0 while the listener is open, -1 otherwise
  int socketHandle = -1;
  sockaddr_in localAddress{};
  ip_mreqn membership{};
  ReceiveQueue pending;             // datagrams read from the socket, not yet decoded
  std::uint64_t kernelDropped = 0;  // datagrams the kernel dropped on this socket for want of buffer
  std::uint64_t droppedCount = 0;   // announcements lost: kernelDropped + the queue's drops
  std::int64_t readUntilNs = 0;     // see AdapterListeners::ReadUntil
};

// One multicast listener per record of a host adapter table, each joined to the group on its record's
// link and address, so that it hears only what arrives through that adapter.
class MulticastListeners final : public AdapterListeners {
 public:
  // `table` must outlive the listeners.
  explicit MulticastListeners(const HostAdapterTable& table);
  MulticastListeners(const MulticastListeners&) = delete;
  MulticastListeners& operator=(const MulticastListeners&) = delete;
  ~MulticastListeners() override;  // closes every open listener

  int OpenAdapterListener(int index) override;
  void CloseAdapterListener(int index) override;
  int GetAdapterSocket(int index) const override;
  // Reads the datagrams pending on record `index`'s socket into its queue, at most kMaxDrainDatagrams
  // of them, and returns how many were queued. Discarded: datagrams not sent to the group (unicast or
  // broadcast to the port), those sent by this host itself, and everything the record reads while the
  // table holds its address as gone (the kernel keeps delivering what arrives on the link). The table
  // is read as it is: following the host before draining is the caller's part.
  int DrainAdapterListener(int index) override;
  // Nothing while the listener is not open.
  ReceiveOutcome ReceiveAnnouncement(int index, Announcement& out) override;
  // The kernel's receive time, nanoseconds of the wall clock.
  std::optional<std::int64_t> NextArrival(int index) const override;
  // Without an open listener nothing is on its way: it holds nothing back.
  std::int64_t ReadUntil(int index) const override;
  // Reads the kernel's count of datagrams it dropped on the socket for want of buffer space (one system
  // call, so callers ask on their tick rather than after every drain) and returns the record's
  // droppedCount: those drops and the announcements the queue's cap refused.
  std::uint64_t ReadDroppedCount(int index) override;
  bool QueueBacklogged(int index) const override { return m_records[index].pending.Backlogged(); }
  int ReceiveBufferBytes(int index) const override;

  const ListenerRecord& Record(int index) const { return m_records[index]; }

 private:
  const HostAdapterTable& m_table;
  std::array<ListenerRecord, kMaxAdapters> m_records;
  std::unique_ptr<ReceiveBatch> m_batch;  // shared by all records, made on the first drain
};
