#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapter_listeners.h"
#include "adapter_table.h"

// One adapter record as the fake engine's enumeration reports it.
struct FakeAdapter {
  std::uint32_t ipAddress = 0;  // network byte order
  std::string description;
  std::uint8_t operStatus = 1;
  int socket = -1;  // a descriptor the scan core may watch for readiness; -1 for none
  int receiveBufferBytes = 0;
};

// A scripted discovery engine: the adapter table and its listeners in one. What a test sends to a
// record first waits "on the socket" and reaches the record's queue only when the core drains that
// record, as with the real listener. A drain reads everything sent so far; what it read is taken in
// the order of the arrivals the test gives, and record by record where they are equal (as they are
// unless given), up to what `readUntil` says every record has read. Every call is counted per record.
class FakeScanEngine final : public AdapterTable, public AdapterListeners {
 public:
  explicit FakeScanEngine(std::vector<FakeAdapter> table = {}) : adapters(std::move(table)) {}

  void Send(int index, const Announcement& announcement, std::int64_t arrival = 0) {
    m_records[index].onSocket.push_back({arrival, announcement});
  }
  // A datagram that is read but is not an announcement.
  void SendJunk(int index, std::int64_t arrival = 0) {
    m_records[index].onSocket.push_back({arrival, std::nullopt});
  }

  int EnumerateAdapters() override {
    ++enumerateCalls;
    return static_cast<int>(adapters.size());
  }
  std::uint32_t AdapterAddress(int index) const override { return adapters.at(index).ipAddress; }
  std::string GetAdapterDescription(int index) const override { return adapters.at(index).description; }
  std::uint8_t AdapterStatus(int index) const override { return adapters.at(index).operStatus; }

  // Reopening a listener loses what its socket held and starts its drop count afresh.
  int OpenAdapterListener(int index) override {
    Record& record = m_records[index];
    ++record.opens;
    record.onSocket.clear();
    record.queued.clear();
    dropped[index] = 0;
    return 0;
  }
  int GetAdapterSocket(int index) const override { return adapters.at(index).socket; }

  int DrainAdapterListener(int index) override {
    Record& record = m_records[index];
    ++record.drains;
    int read = ReadDescriptor(adapters.at(index).socket);
    read += static_cast<int>(record.onSocket.size());
    if (clock) {
      for (Datagram& item : record.onSocket)
        if (item.announcement) item.announcement->received = clock();
    }
    record.queued.insert(record.queued.end(), record.onSocket.begin(), record.onSocket.end());
    record.onSocket.clear();
    return read;
  }

  ReceiveOutcome ReceiveAnnouncement(int index, Announcement& out) override {
    Record& record = m_records[index];
    ++record.receives;
    if (record.queued.empty()) return ReceiveOutcome::NothingLeft;
    const std::optional<Announcement> next = record.queued.front().announcement;
    record.queued.pop_front();
    if (!next) return ReceiveOutcome::NotAnnouncement;
    out = *next;
    return ReceiveOutcome::Decoded;
  }
  std::optional<std::int64_t> NextArrival(int index) const override {
    const Record& record = m_records[index];
    if (record.queued.empty()) return std::nullopt;
    return record.queued.front().arrival;
  }
  std::int64_t ReadUntil(int index) const override { return readUntil[index]; }

  std::uint64_t ReadDroppedCount(int index) override { return dropped[index]; }
  bool QueueBacklogged(int index) const override { return backlogged[index]; }
  int ReceiveBufferBytes(int index) const override { return adapters.at(index).receiveBufferBytes; }

  // The description's first word, "eth0" for "eth0 (e1000e)".
  std::string AdapterName(int index) const override {
    const std::string& description = adapters.at(index).description;
    return description.substr(0, description.find(' '));
  }
  bool AdapterGone(int index) const override { return gone[index]; }
  void CloseAdapterListener(int index) override {
    Record& record = m_records[index];
    ++record.closes;
    record.onSocket.clear();
    record.queued.clear();
  }
  void SetAdapterFilter(const AdapterFilter& newFilter) override { filter = newFilter; }
  int GetAdapterWatchSocket() const override { return watchSocket; }
  // The test scripts what following the host finds: it edits `adapters` and `skipped` and queues
  // `changes`. The watch descriptor is emptied as the real engine reads its notifications.
  void FollowHostChanges() override {
    ++followCalls;
    ReadDescriptor(watchSocket);
  }
  std::vector<AdapterChange> TakeAdapterChanges() override { return std::exchange(changes, {}); }
  std::vector<SkippedAddress> GetSkippedAddresses() const override { return skipped; }

  int Opens(int index) const { return m_records[index].opens; }
  int Drains(int index) const { return m_records[index].drains; }
  int Receives(int index) const { return m_records[index].receives; }
  int Closes(int index) const { return m_records[index].closes; }

  std::vector<FakeAdapter> adapters;   // what the next enumeration finds
  std::function<ReceiveTime()> clock;  // when set, stamps what a drain reads, as the listener does
  std::array<std::uint64_t, kMaxAdapters> dropped{};
  int enumerateCalls = 0;
  std::array<bool, kMaxAdapters> gone{};
  std::array<bool, kMaxAdapters> backlogged{};
  // By record: how far its drains read (ReadUntil); everything, unless a test says otherwise.
  std::array<std::int64_t, kMaxAdapters> readUntil = [] {
    std::array<std::int64_t, kMaxAdapters> all;
    all.fill(std::numeric_limits<std::int64_t>::max());
    return all;
  }();
  std::vector<AdapterChange> changes;
  std::vector<SkippedAddress> skipped;
  AdapterFilter filter;
  int watchSocket = -1;
  int followCalls = 0;

 private:
  struct Datagram {
    std::int64_t arrival;
    std::optional<Announcement> announcement;  // none: junk
  };
  struct Record {
    std::deque<Datagram> onSocket;
    std::deque<Datagram> queued;
    int opens = 0;
    int drains = 0;
    int receives = 0;
    int closes = 0;
  };

  // Empties a watched descriptor so that it stops reporting readiness; returns the datagrams read.
  static int ReadDescriptor(int socket) {
    if (socket < 0) return 0;
    int read = 0;
    char buffer[512];
    while (recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++read;
    return read;
  }

  std::array<Record, kMaxAdapters> m_records;
};
