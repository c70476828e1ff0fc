#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <queue>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "announcement.h"

// A (serial number, unit id) pair heard on a unit address, with the adapter and text of its first
// announcement.
struct UnitPair {
  std::uint32_t textId = 0;
  std::uint16_t serialNumber = 0;
  std::uint8_t unitId = 0;
  std::uint8_t adapterIndex = 0;
};

// One pair of an address in conflict, with its own hearings since it was first heard there.
struct HeardPair {
  UnitPair pair;
  std::uint32_t announcements = 0;
  std::int64_t firstHeardWallMs = 0;
  std::int64_t lastHeardWallMs = 0;
};

// What the scanner knows of one unit address since the last restart.
struct UnitRecord {
  std::uint32_t address = 0;
  std::uint32_t announcements = 0;
  UnitPair first;  // of the announcement that found it
  std::uint32_t latestTextId = 0;
  std::uint16_t latestSerialNumber = 0;
  std::uint8_t latestUnitId = 0;
  bool silent = false;
  bool conflict = false;         // a second distinct (serial number, unit id) pair was heard
  std::uint16_t adapters = 0;    // bit k set: record k heard it
  std::uint32_t intervalMs = 0;  // its usual interval between announcements; 0 until learned
  std::int64_t firstHeardWallMs = 0;
  std::int64_t lastHeardWallMs = 0;
  std::int64_t lastHeardMonotonicMs = 0;
  std::int64_t scheduledDueMs = -1;  // its live entry in the silence queue; -1 while it has none
};

// The found-unit registry: one record per unit address, in order of first sighting, looked up by
// address. It learns each unit's usual interval, tells when a unit falls silent and when it is heard
// again, and keeps the distinct (serial number, unit id) pairs of each address. Texts are kept once
// each and named by id, so an announcement of a known unit allocates nothing.
class UnitRegistry {
 public:
  UnitRegistry();
  UnitRegistry(const UnitRegistry&) = delete;
  UnitRegistry& operator=(const UnitRegistry&) = delete;

  // Below this no threshold goes, learned or not.
  static constexpr std::int64_t kMinimumThresholdMs = 10'000;
  // Arrivals closer than this are one announcement heard on several adapters, not an interval.
  static constexpr std::int64_t kDuplicateWindowMs = 20;

  struct Heard {
    int unit = 0;
    bool isNew = false;
    bool heardAgain = false;       // it was silent
    std::int64_t silentForMs = 0;  // when heard again: how long it had not been heard
    bool newPair = false;          // a pair not heard before on this address (not its first)
  };
  Heard Hear(int adapterIndex, const Announcement& announcement);

  // Marks silent every unit not heard for longer than its threshold at `nowMonotonicMs` and appends
  // their indexes to `becameSilent`. Looks only at units whose time has come.
  void CheckSilence(std::int64_t nowMonotonicMs, std::vector<int>& becameSilent);

  // A fixed threshold for every unit, or none for each unit's own (at least 10 s, 3 times its interval).
  void SetFixedThreshold(std::optional<std::int64_t> thresholdMs);
  std::optional<std::int64_t> FixedThreshold() const { return m_fixedThresholdMs; }
  std::int64_t ThresholdMs(const UnitRecord& unit) const;

  void Clear();

  int Count() const { return static_cast<int>(m_units.size()); }
  int SilentCount() const { return m_silentCount; }
  int ConflictCount() const { return m_conflictCount; }
  const UnitRecord& Unit(int index) const { return m_units[static_cast<std::size_t>(index)]; }
  // The index of the unit with this address, or -1.
  int Find(std::uint32_t address) const;
  // Every distinct pair of the unit, in the order first heard.
  std::vector<UnitPair> Pairs(int index) const;
  int PairCount(int index) const;
  // The pairs of a unit in conflict, each with its own hearings, in the order first heard; empty for a
  // unit heard with one pair only (that pair is its `first`, and its hearings are the unit's).
  std::span<const HeardPair> ConflictPairs(int index) const;
  // Every pair of the unit with its hearings, whether in conflict or not.
  std::vector<HeardPair> HeardPairs(int index) const;
  std::string_view Text(std::uint32_t textId) const { return m_texts[textId]; }

 private:
  std::uint32_t Intern(std::string_view text);
  std::string_view Store(std::string_view text);
  void Schedule(int index, UnitRecord& unit);
  // Counts an announcement of a unit that was heard before towards its pair; true when the pair is new on
  // the address. Called before the unit's own hearings take the announcement in.
  bool HearPair(int index, const UnitRecord& unit, int adapterIndex, const Announcement& announcement);

  struct Due {
    std::int64_t dueMs;
    int unit;
    bool operator>(const Due& other) const { return dueMs > other.dueMs; }
  };

  // A deque grows without moving its records: a vector would copy every unit now and then.
  std::deque<UnitRecord> m_units;
  std::unordered_map<std::uint32_t, int> m_byAddress;
  // The pairs of the units in conflict, by unit. A unit heard with one pair only has no entry, so that
  // only an address in conflict costs a look-up per announcement.
  std::unordered_map<int, std::vector<HeardPair>> m_conflictPairs;
  // Texts: their bytes back to back in blocks that never move, a view of each by id, and a set of ids
  // looked up by text. A million distinct texts cost little more than their bytes.
  struct TextHash {
    using is_transparent = void;
    const std::vector<std::string_view>* texts;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    std::size_t operator()(std::uint32_t id) const { return (*this)((*texts)[id]); }
  };
  struct TextEqual {
    using is_transparent = void;
    const std::vector<std::string_view>* texts;
    std::string_view View(std::string_view text) const { return text; }
    std::string_view View(std::uint32_t id) const { return (*texts)[id]; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return View(a) == View(b);
    }
  };
  std::vector<std::unique_ptr<char[]>> m_textBlocks;
  std::vector<std::unique_ptr<char[]>> m_longTexts;
  std::size_t m_blockUsed = 0;  // bytes used of the last block
  std::vector<std::string_view> m_texts;
  std::unordered_set<std::uint32_t, TextHash, TextEqual> m_textIds;
  // Units by the time they fall silent unless heard again. Hearing a unit mostly moves that time later:
  // its entry is then brought up to date only when it comes due. An earlier time gets a new entry; an
  // entry whose time differs from its unit's scheduledDueMs is stale and dropped when it comes up.
  std::priority_queue<Due, std::vector<Due>, std::greater<>> m_dueQueue;
  std::optional<std::int64_t> m_fixedThresholdMs;
  int m_silentCount = 0;
  int m_conflictCount = 0;
};
