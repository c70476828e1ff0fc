/*
 * Stands in for a real engine with in-memory data: a test fills the adapter list and queues
 * announcements, and the engine's caller takes them out without any socket. Queues and drop totals
 * go by record index and outlive a new enumeration.
 */
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "remote_service.h"
#include "scan_engine.h"

// A scripted engine: the adapters a restart lists and the announcements each record yields.
class FakeScanEngine final : public ScanEngine {
 public:
  struct Adapter {
    std::uint32_t ipAddress;  // network byte order
    std::string description;
    std::uint8_t operStatus;
  };

  // The getters read this live, so an edit shows at once, but its new size is only reported by the
  // next EnumerateAdapters().
  std::vector<Adapter> adapters;
  int enumerations = 0;

  // Queues an announcement for record `index`'s next poll.
  void Announce(int index, const std::string& text, std::uint32_t unitAddress, int serial, int unitId) {
    m_queues[index].push_back(Announcement{text, unitAddress, serial, unitId});
  }
  // Replaces the total instead of adding to it: 5 and then 7 reads back as 7.
  void SetDropped(int index, std::uint64_t total) { m_dropped[index] = total; }

  int EnumerateAdapters() override {
    ++enumerations;
    return static_cast<int>(adapters.size());
  }
  std::uint32_t AdapterAddress(int index) const override { return adapters[index].ipAddress; }
  std::string AdapterDescription(int index) const override { return adapters[index].description; }
  std::uint8_t AdapterStatus(int index) const override { return adapters[index].operStatus; }
  int OpenAdapterListener(int) override { return 0; }
  int AdapterSocket(int) const override { return -1; }
  int DrainAdapterListener(int) override { return 0; }
  // Hands out the oldest first, one per call: after two Announce() calls the third call returns
  // NothingLeft and leaves `out` untouched.
  ReceiveOutcome ReceiveAnnouncement(int index, Announcement& out) override {
    auto& queue = m_queues[index];
    if (queue.empty()) return ReceiveOutcome::NothingLeft;
    out = queue.front();
    queue.pop_front();
    return ReceiveOutcome::Decoded;
  }
  std::uint64_t DroppedCount(int index) const override { return m_dropped[index]; }

 private:
  // Record indexes must stay within 0 to kMaxAdapters - 1.
  std::array<std::deque<Announcement>, kMaxAdapters> m_queues;
  std::array<std::uint64_t, kMaxAdapters> m_dropped{};
};
