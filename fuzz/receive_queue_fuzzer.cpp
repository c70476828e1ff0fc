// Drives the listeners' per-record receive queues and the pending threshold, without any socket:
// datagrams of fuzzed sizes and contents are queued on the records the way a drain queues them,
// interleaved with takes (ReceiveAnnouncement), what closing and reopening a listener do to its queue,
// and enumerations of an adapter table over fuzzed addresses. Each record's queue has its own cap,
// from the real one down to a few entries.
// A plain model, one deque of entries per record, says what must happen:
// - an announcement (as the decoder sees it) is held whole while the record's cap has room, else it
//   is dropped and counted; anything else is kept as its length, merged with a length-only entry
//   just before it;
// - the queued byte total and count equal the model's, and the oldest entry is the model's oldest
//   (arrival order is kept);
// - nothing is taken while a record holds 30 bytes or fewer;
// - otherwise exactly the oldest entry is taken and reported as decoded, with its fields, or as not
//   an announcement;
// - closing empties the queue and keeps its drop count, reopening starts both afresh;
// - enumeration counts the usable addresses (127.x left out, 16 at most);
// and the sanitizers see no bad access anywhere on the way.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "host_adapter_table.h"
#include "receive_queue.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kRecords = 4;  // few records, so that operations often meet on the same one
constexpr std::size_t kThreshold = 30;
constexpr std::size_t kModelByteCap = 16 << 20;  // keeps a long input from exhausting memory

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

class TableSource final : public AdapterSource {
 public:
  std::vector<HostAdapter> ListAdapters() override { return adapters; }
  std::vector<HostAdapter> adapters;
};

// Caps by record: the real one, then ever smaller ones that a short input can fill.
constexpr std::array<std::pair<std::size_t, std::size_t>, kRecords> kCaps = {
    {{kMaxHeldDatagrams, kMaxHeldBytes}, {1000, 200000}, {64, 2000}, {3, 1 << 20}}};

struct Entry {
  bool held = false;
  Bytes bytes;             // when held
  std::size_t length = 0;  // the bytes it counts
};

struct RecordModel {
  std::deque<Entry> entries;
  std::size_t bytes = 0;
  std::size_t heldCount = 0;
  std::size_t heldBytes = 0;
  std::uint64_t dropped = 0;

  void Clear() {
    entries.clear();
    bytes = 0;
    heldCount = 0;
    heldBytes = 0;
  }
};

class QueueDriver {
 public:
  explicit QueueDriver(FuzzedDataProvider& input) : m_input(input) {
    auto source = std::make_unique<TableSource>();
    m_source = source.get();
    m_table = std::make_unique<HostAdapterTable>(std::move(source));
    for (int record = 0; record < kRecords; ++record)
      m_queues[record] = std::make_unique<ReceiveQueue>(kCaps[record].first, kCaps[record].second);
  }

  void Run() {
    while (m_input.remaining_bytes() > 0) {
      const int record = m_input.ConsumeIntegralInRange(0, kRecords - 1);
      const int op = m_input.ConsumeIntegralInRange(0, 9);
      switch (op) {
        case 0:
        case 1:
        case 2:
        case 3:
          Queue(record, MakeDatagram());
          break;
        case 4:
        case 5:
          Take(record);
          break;
        case 6:
          TakeAll(record);
          break;
        case 7:
          Enumerate();
          break;
        case 8:
          Reopen(record);
          break;
        case 9:
          Close(record);
          break;
      }
      CheckRecord(record);
    }
    for (int record = 0; record < kRecords; ++record) {
      TakeAll(record);
      Check(m_model[record].bytes <= kThreshold, "after taking everything, at most 30 bytes stay queued");
    }
  }

 private:
  // Short junk, an announcement-shaped datagram, arbitrary bytes, or a large datagram up to 65,535.
  Bytes MakeDatagram() {
    switch (m_input.ConsumeIntegralInRange(0, 3)) {
      case 0:
        return m_input.ConsumeBytes<std::uint8_t>(m_input.ConsumeIntegralInRange<std::size_t>(0, 30));
      case 1: {
        Bytes datagram = {'W', 'o', 'o', 'h', 'o', 'o'};
        for (int part = 0; part < 3; ++part) {
          const Bytes piece = m_input.ConsumeBytes<std::uint8_t>(m_input.ConsumeIntegralInRange(0, 24));
          datagram.insert(datagram.end(), piece.begin(), piece.end());
          if (part < 2 && m_input.ConsumeBool()) datagram.push_back(':');
        }
        return datagram;
      }
      case 2:
        return m_input.ConsumeBytes<std::uint8_t>(m_input.ConsumeIntegralInRange<std::size_t>(0, 600));
      default: {
        Bytes datagram(m_input.ConsumeIntegralInRange<std::size_t>(601, 65535));
        const Bytes pattern = m_input.ConsumeBytes<std::uint8_t>(m_input.ConsumeIntegralInRange(1, 16));
        // The pattern repeated: copy it, then double what is filled until the datagram is full.
        std::copy_n(pattern.begin(), std::min(pattern.size(), datagram.size()), datagram.begin());
        for (std::size_t filled = pattern.size(); filled > 0 && filled < datagram.size(); filled *= 2)
          std::copy_n(datagram.begin(), std::min(filled, datagram.size() - filled),
                      datagram.begin() + filled);
        return datagram;
      }
    }
  }

  // What a drain does with a datagram read from the record's socket.
  void Queue(int record, const Bytes& datagram) {
    RecordModel& model = m_model[record];
    if (m_modelBytes + datagram.size() > kModelByteCap) return;
    const bool queued = m_queues[record]->QueueReceivedDatagram(datagram);
    Announcement decoded;
    if (!DecodeAnnouncement(datagram, decoded)) {
      Check(queued, "a datagram that is not an announcement is always queued");
      if (!model.entries.empty() && !model.entries.back().held)
        model.entries.back().length += datagram.size();
      else
        model.entries.push_back(Entry{false, {}, datagram.size()});
      model.bytes += datagram.size();
      return;
    }
    const auto [maxHeld, maxHeldBytes] = kCaps[record];
    if (model.heldCount >= maxHeld || model.heldBytes + datagram.size() > maxHeldBytes) {
      Check(!queued, "an announcement beyond the cap is dropped");
      ++model.dropped;
      return;
    }
    Check(queued, "an announcement within the cap is queued");
    model.entries.push_back(Entry{true, datagram, datagram.size()});
    model.bytes += datagram.size();
    ++model.heldCount;
    model.heldBytes += datagram.size();
    m_modelBytes += datagram.size();
  }

  void Take(int record) {
    RecordModel& model = m_model[record];
    const ReceiveOutcome outcome = m_queues[record]->ReceiveAnnouncement(m_taken);
    if (model.bytes <= kThreshold) {
      Check(outcome == ReceiveOutcome::NothingLeft, "nothing is taken at 30 bytes or fewer");
      return;
    }
    const Entry oldest = std::move(model.entries.front());
    model.entries.pop_front();
    model.bytes -= oldest.length;
    if (oldest.held) {
      --model.heldCount;
      model.heldBytes -= oldest.length;
      m_modelBytes -= oldest.length;
    }

    Announcement expected;
    const bool decodes = oldest.held && DecodeAnnouncement(oldest.bytes, expected);
    Check(outcome == (decodes ? ReceiveOutcome::Decoded : ReceiveOutcome::NotAnnouncement),
          "the oldest datagram is taken and reported for what it is");
    if (!decodes) return;
    Check(m_taken.text == expected.text && m_taken.unitAddress == expected.unitAddress &&
              m_taken.serialNumber == expected.serialNumber && m_taken.unitId == expected.unitId,
          "the announcement taken is the oldest one queued");
  }

  void TakeAll(int record) {
    for (std::size_t guard = m_model[record].entries.size() + 1; guard > 0; --guard) Take(record);
    Check(m_model[record].bytes <= kThreshold, "a tick's loop takes all it can");
  }

  // A host whose adapters hold a fuzzed list of addresses, some of them loopback (127.x).
  void Enumerate() {
    const int addresses = m_input.ConsumeIntegralInRange(0, 20);
    int usable = 0;
    m_source->adapters.clear();
    for (int i = 0; i < addresses; ++i) {
      if (m_source->adapters.empty() || m_input.ConsumeBool()) m_source->adapters.emplace_back();
      const bool loopback = m_input.ConsumeBool();
      const std::uint8_t octets[4] = {static_cast<std::uint8_t>(loopback ? 127 : 198), 18,
                                      static_cast<std::uint8_t>(i), 1};
      HostAddress address{AF_INET, 0};
      static_assert(sizeof octets == sizeof address.ipv4);
      std::memcpy(&address.ipv4, octets, sizeof octets);
      m_source->adapters.back().addresses.push_back(address);
      if (!loopback) ++usable;
    }
    const int expectedCount = std::min(usable, kMaxAdapters);
    Check(m_table->EnumerateAdapters() == expectedCount, "every usable address is a record, 16 at most");
    Check(m_table->RecordCount() == expectedCount, "the record count is kept");
  }

  // What opening a listener does to its queue: empty, with no drops counted.
  void Reopen(int record) {
    Close(record);
    m_queues[record]->ResetDropped();
    m_model[record].dropped = 0;
  }

  // What closing a listener does to its queue.
  void Close(int record) {
    m_queues[record]->Clear();
    m_modelBytes -= m_model[record].heldBytes;
    m_model[record].Clear();
  }

  void CheckRecord(int record) const {
    const DatagramQueue& queue = m_queues[record]->Pending();
    const RecordModel& model = m_model[record];
    Check(queue.QueuedBytes() == model.bytes, "queued bytes equal the sum of the queued datagrams");
    Check(queue.Count() == model.entries.size(), "queued count as modelled");
    Check(queue.Empty() == model.entries.empty(), "empty exactly when nothing is queued");
    Check(queue.HeldCount() == model.heldCount && queue.HeldBytes() == model.heldBytes,
          "held count and bytes as modelled");
    Check(m_queues[record]->Dropped() == model.dropped, "every dropped announcement counted");
    if (model.entries.empty()) return;
    Check(queue.FrontHeld() == model.entries.front().held, "the oldest entry is held as modelled");
    Check(std::ranges::equal(queue.Front(), model.entries.front().bytes), "the oldest entry comes first");
  }

  FuzzedDataProvider& m_input;
  TableSource* m_source = nullptr;
  std::unique_ptr<HostAdapterTable> m_table;
  std::array<std::unique_ptr<ReceiveQueue>, kRecords> m_queues;
  std::array<RecordModel, kRecords> m_model;
  std::size_t m_modelBytes = 0;
  Announcement m_taken;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  QueueDriver(input).Run();
  return 0;
}
