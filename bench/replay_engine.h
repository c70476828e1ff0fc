#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapter_listeners.h"
#include "adapter_table.h"
#include "scan_timers.h"

namespace kelo::bench {

// Timers that never fire: a benchmark calls the scan core's tick itself, when it wants to time it.
class StillTimers final : public ScanTimers {
 public:
  void SetTimer(int id, int) override { m_active[Slot(id)] = true; }
  void KillTimer(int id) override { m_active[Slot(id)] = false; }
  bool IsActive(int id) const override { return m_active[Slot(id)]; }
  ReceiveTime Now() const override { return ReadClocks(); }

 private:
  static std::size_t Slot(int id) { return static_cast<std::size_t>(id) % 64; }
  bool m_active[64] = {};
};

// An adapter table of `adapterCount` up adapters (198.18.k.1) and their listeners, without sockets. The
// datagrams a benchmark queues on a record are handed to the next tick and decoded then, with the real
// decoder, as the real engine does with what its listener read; only the socket is missing.
class ReplayEngine final : public AdapterTable, public AdapterListeners {
 public:
  explicit ReplayEngine(int adapterCount) : m_queues(static_cast<std::size_t>(adapterCount)) {}

  // `datagram` must outlive the tick that reads it. What is queued arrives in the order queued, across
  // all records.
  void Queue(int index, const std::vector<std::uint8_t>& datagram) {
    m_queues[index].items.push_back({++m_arrivals, &datagram});
  }

  int EnumerateAdapters() override { return static_cast<int>(m_queues.size()); }
  std::uint32_t AdapterAddress(int index) const override {
    return htonl(0xC6120001u | static_cast<std::uint32_t>(index) << 8);
  }
  std::string GetAdapterDescription(int index) const override {
    return "lab" + std::to_string(index) + " (veth)";
  }
  std::uint8_t AdapterStatus(int) const override { return 1; }
  int OpenAdapterListener(int) override { return 0; }
  int GetAdapterSocket(int) const override { return -1; }
  int DrainAdapterListener(int) override { return 0; }
  std::uint64_t ReadDroppedCount(int) override { return 0; }
  bool QueueBacklogged(int) const override { return false; }
  int ReceiveBufferBytes(int) const override { return 0; }
  std::optional<std::int64_t> NextArrival(int index) const override {
    const Pending& queue = m_queues[index];
    if (queue.next == queue.items.size()) return std::nullopt;
    return queue.items[queue.next].arrival;
  }
  std::int64_t ReadUntil(int) const override { return m_arrivals; }
  // A host that never changes.
  std::string AdapterName(int) const override { return "bench"; }
  bool AdapterGone(int) const override { return false; }
  void CloseAdapterListener(int) override {}
  void SetAdapterFilter(const AdapterFilter&) override {}
  int GetAdapterWatchSocket() const override { return -1; }
  void FollowHostChanges() override {}
  std::vector<AdapterChange> TakeAdapterChanges() override { return {}; }
  std::vector<SkippedAddress> GetSkippedAddresses() const override { return {}; }

  ReceiveOutcome ReceiveAnnouncement(int index, Announcement& out) override {
    Pending& queue = m_queues[index];
    if (queue.next == queue.items.size()) return ReceiveOutcome::NothingLeft;
    const bool decoded = DecodeAnnouncement(*queue.items[queue.next++].datagram, out);
    if (queue.next == queue.items.size()) {
      queue.items.clear();
      queue.next = 0;
    }
    if (!decoded) return ReceiveOutcome::NotAnnouncement;
    out.received = ReadClocks();
    return ReceiveOutcome::Decoded;
  }

 private:
  struct Item {
    std::int64_t arrival;
    const std::vector<std::uint8_t>* datagram;
  };
  struct Pending {
    std::vector<Item> items;
    std::size_t next = 0;
  };
  std::vector<Pending> m_queues;
  std::int64_t m_arrivals = 0;  // the last arrival queued
};

}  // namespace kelo::bench
