/*
 * Keeps one record per unit address and works out from arrival times when a unit has gone quiet.
 * Hear finds or adds the record, lets HearPair judge the pair, learns the interval and ends in
 * Schedule. CheckSilence takes due entries off the queue and either marks the unit silent or
 * schedules it afresh. Both rely on scheduledDueMs, which names the unit's one live entry and must
 * change in step with the queue. Indexes and text ids hold until Clear.
 */
#include "unit_registry.h"

#include <algorithm>

namespace {

constexpr std::int64_t kIntervalWeight = 8;  // a new interval moves the learned one by 1/8 of the difference
constexpr std::int64_t kLongestSampleFactor = 4;  // one long gap (an outage) counts as 4 intervals at most

bool SamePair(const UnitPair& pair, const Announcement& announcement) {
  return pair.serialNumber == announcement.serialNumber && pair.unitId == announcement.unitId;
}

}  // namespace

constexpr std::size_t kTextBlockBytes = 64 * 1024;

UnitRegistry::UnitRegistry() : m_textIds(0, TextHash{&m_texts}, TextEqual{&m_texts}) {}

std::string_view UnitRegistry::Store(std::string_view text) {
  // The limit is 16,384 bytes. Since no longer text goes into a shared block, starting a new block
  // leaves fewer than 16,384 bytes unused in the last one.
  if (text.size() > kTextBlockBytes / 4) {  // a long text gets a block of its own
    auto& block = m_longTexts.emplace_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::copy(text.begin(), text.end(), block.get());
    return {block.get(), text.size()};
  }
  if (m_textBlocks.empty() || m_blockUsed + text.size() > kTextBlockBytes) {
    m_textBlocks.push_back(std::make_unique_for_overwrite<char[]>(kTextBlockBytes));
    m_blockUsed = 0;
  }
  char* at = m_textBlocks.back().get() + m_blockUsed;
  std::copy(text.begin(), text.end(), at);
  m_blockUsed += text.size();
  return {at, text.size()};
}

std::uint32_t UnitRegistry::Intern(std::string_view text) {
  if (const auto it = m_textIds.find(text); it != m_textIds.end()) return *it;
  const auto id = static_cast<std::uint32_t>(m_texts.size());
  // The view must be in m_texts before the id goes into the set, because insert hashes the id by
  // reading m_texts[id].
  m_texts.push_back(Store(text));
  m_textIds.insert(id);
  return id;
}

// A fixed threshold is returned as set. Otherwise an interval of 5,000 ms gives 15,000 ms, while
// 2,000 ms, or 0 for not yet learned, gives 10,000 ms.
std::int64_t UnitRegistry::ThresholdMs(const UnitRecord& unit) const {
  if (m_fixedThresholdMs) return *m_fixedThresholdMs;
  return std::max(kMinimumThresholdMs, 3 * static_cast<std::int64_t>(unit.intervalMs));
}

void UnitRegistry::Schedule(int index, UnitRecord& unit) {
  const std::int64_t due = unit.lastHeardMonotonicMs + ThresholdMs(unit);
  if (unit.scheduledDueMs >= 0 && unit.scheduledDueMs <= due) return;  // its entry will catch up
  // A live entry is replaced only by an earlier time. With an interval of 40,000 ms the entry lies
  // 120,000 ms ahead; a hearing 1,000 ms later learns 35,125 ms, which is due at 106,375 ms, and
  // the old entry turns stale.
  unit.scheduledDueMs = due;
  m_dueQueue.push({due, index});
}

UnitRegistry::Heard UnitRegistry::Hear(int adapterIndex, const Announcement& announcement) {
  // Count() is the index the new record will get, so the map entry and the record appended below
  // must stay together.
  const auto [slot, inserted] = m_byAddress.try_emplace(announcement.unitAddress, Count());
  const int index = slot->second;
  const auto adapterBit = static_cast<std::uint16_t>(1u << (adapterIndex & 15));
  Heard heard{index};

  if (inserted) {
    const std::uint32_t textId = Intern(announcement.text);
    UnitRecord& unit = m_units.emplace_back();
    unit.address = announcement.unitAddress;
    unit.announcements = 1;
    unit.first = {textId, static_cast<std::uint16_t>(announcement.serialNumber),
                  static_cast<std::uint8_t>(announcement.unitId), static_cast<std::uint8_t>(adapterIndex)};
    unit.latestTextId = textId;
    unit.latestSerialNumber = unit.first.serialNumber;
    unit.latestUnitId = unit.first.unitId;
    unit.adapters = adapterBit;
    unit.firstHeardWallMs = unit.lastHeardWallMs = announcement.received.wallMs;
    unit.lastHeardMonotonicMs = announcement.received.monotonicMs;
    Schedule(index, unit);
    heard.isNew = true;
    return heard;
  }

  UnitRecord& unit = m_units[static_cast<std::size_t>(index)];
  // This comes before the count goes up, because on the first conflict HearPair copies the unit's
  // totals to its first pair: after 5 announcements, a sixth with another pair leaves 5 and 1.
  heard.newPair = HearPair(index, unit, adapterIndex, announcement);
  if (heard.newPair) {
    if (!unit.conflict) ++m_conflictCount;
    unit.conflict = true;
  }
  ++unit.announcements;
  unit.adapters |= adapterBit;
  const std::int64_t gap = announcement.received.monotonicMs - unit.lastHeardMonotonicMs;
  if (unit.silent) {
    unit.silent = false;
    --m_silentCount;
    heard.heardAgain = true;
    heard.silentForMs = gap;
  }
  if (gap >= kDuplicateWindowMs) {
    const std::int64_t learned = unit.intervalMs;
    // From 8,000 ms learned, a gap of 60,000 ms is cut to 32,000 and gives 8,000 + 24,000 / 8 =
    // 11,000; a gap of 4,000 gives 7,500. The first gap is taken whole.
    const std::int64_t sample = learned == 0 ? gap : std::min(gap, kLongestSampleFactor * learned);
    unit.intervalMs = static_cast<std::uint32_t>(std::min<std::int64_t>(
        learned == 0 ? sample : learned + (sample - learned) / kIntervalWeight, UINT32_MAX));
  }
  // Announcements read in one tick from different adapters may come in any order of their read times.
  if (gap > 0) {
    unit.lastHeardMonotonicMs = announcement.received.monotonicMs;
    unit.lastHeardWallMs = announcement.received.wallMs;
  }

  if (Text(unit.latestTextId) != announcement.text) unit.latestTextId = Intern(announcement.text);
  unit.latestSerialNumber = static_cast<std::uint16_t>(announcement.serialNumber);
  unit.latestUnitId = static_cast<std::uint8_t>(announcement.unitId);
  Schedule(index, unit);
  return heard;
}

bool UnitRegistry::HearPair(int index, const UnitRecord& unit, int adapterIndex,
                            const Announcement& announcement) {
  const std::int64_t wallMs = announcement.received.wallMs;
  std::vector<HeardPair>* pairs = nullptr;
  if (unit.conflict) {
    pairs = &m_conflictPairs[index];
    const auto known = std::find_if(pairs->begin(), pairs->end(), [&](const HeardPair& heard) {
      return SamePair(heard.pair, announcement);
    });
    if (known != pairs->end()) {
      ++known->announcements;
      known->lastHeardWallMs = std::max(known->lastHeardWallMs, wallMs);
      return false;
    }
  } else {
    if (SamePair(unit.first, announcement)) return false;
    // Until now every announcement on the address carried its first pair.
    pairs = &m_conflictPairs[index];
    pairs->push_back({unit.first, unit.announcements, unit.firstHeardWallMs, unit.lastHeardWallMs});
  }
  const UnitPair pair{Intern(announcement.text), static_cast<std::uint16_t>(announcement.serialNumber),
                      static_cast<std::uint8_t>(announcement.unitId),
                      static_cast<std::uint8_t>(adapterIndex)};
  pairs->push_back({pair, 1, wallMs, wallMs});
  return true;
}

void UnitRegistry::CheckSilence(std::int64_t nowMonotonicMs, std::vector<int>& becameSilent) {
  while (!m_dueQueue.empty() && m_dueQueue.top().dueMs < nowMonotonicMs) {
    const Due entry = m_dueQueue.top();
    m_dueQueue.pop();
    UnitRecord& unit = m_units[static_cast<std::size_t>(entry.unit)];
    if (unit.scheduledDueMs != entry.dueMs) continue;  // stale
    // The entry is gone from the queue, so the unit must say so. With the old time left in place,
    // Schedule would return early and queue nothing for the unit.
    unit.scheduledDueMs = -1;
    // A rescheduled unit gets a time at or after now, so the loop ends. A silent unit has no live
    // entry until Hear queues it again.
    if (nowMonotonicMs - unit.lastHeardMonotonicMs > ThresholdMs(unit)) {
      unit.silent = true;
      ++m_silentCount;
      becameSilent.push_back(entry.unit);
    } else {
      Schedule(entry.unit, unit);
    }
  }
}

void UnitRegistry::SetFixedThreshold(std::optional<std::int64_t> thresholdMs) {
  m_fixedThresholdMs = thresholdMs;
  m_dueQueue = {};
  for (int index = 0; index < Count(); ++index) {
    UnitRecord& unit = m_units[static_cast<std::size_t>(index)];
    // The queue was just emptied; a time left here could make Schedule skip the unit. Silent units
    // stay silent, even under a longer threshold, until they are heard.
    unit.scheduledDueMs = -1;
    if (!unit.silent) Schedule(index, unit);
  }
}

void UnitRegistry::Clear() {
  m_units = {};
  m_byAddress = {};
  m_conflictPairs = {};
  // Emptied in place, so its hash and equality keep their pointer to m_texts, and before the texts
  // that its ids refer to.
  m_textIds.clear();
  m_textIds.rehash(0);
  m_texts = {};
  m_textBlocks = std::vector<std::unique_ptr<char[]>>();
  m_longTexts = std::vector<std::unique_ptr<char[]>>();
  m_blockUsed = 0;
  m_dueQueue = {};
  m_silentCount = 0;
  m_conflictCount = 0;
}

int UnitRegistry::Find(std::uint32_t address) const {
  const auto it = m_byAddress.find(address);
  return it == m_byAddress.end() ? -1 : it->second;
}

// The span looks into the unit's own list, so a later Hear that adds a pair, or Clear, can leave
// it dangling.
std::span<const HeardPair> UnitRegistry::ConflictPairs(int index) const {
  if (!Unit(index).conflict) return {};
  const auto it = m_conflictPairs.find(index);
  return it == m_conflictPairs.end() ? std::span<const HeardPair>() : std::span<const HeardPair>(it->second);
}

int UnitRegistry::PairCount(int index) const {
  return std::max<int>(1, static_cast<int>(ConflictPairs(index).size()));
}

std::vector<HeardPair> UnitRegistry::HeardPairs(int index) const {
  const std::span<const HeardPair> conflict = ConflictPairs(index);
  if (!conflict.empty()) return {conflict.begin(), conflict.end()};
  const UnitRecord& unit = Unit(index);
  return {HeardPair{unit.first, unit.announcements, unit.firstHeardWallMs, unit.lastHeardWallMs}};
}

std::vector<UnitPair> UnitRegistry::Pairs(int index) const {
  const std::span<const HeardPair> conflict = ConflictPairs(index);
  if (conflict.empty()) return {Unit(index).first};
  std::vector<UnitPair> pairs;
  pairs.reserve(conflict.size());
  for (const HeardPair& heard : conflict) pairs.push_back(heard.pair);
  return pairs;
}
