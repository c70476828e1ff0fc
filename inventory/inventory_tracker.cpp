/*
 * Gathers the announcements of one poll tick into m_tick and, when the core reports the tick
 * finished, emits the events and the changes to store and starts an empty tick. Hear runs for each
 * accepted announcement and decides whether its unit is new, recovered, moved or in conflict;
 * OnReportFinished adds learned intervals and texts, ends conflicts and looks for missing units.
 * The lookup table, the expected list, the conflict list and the tick's slots all hold pointers
 * into m_units, so a unit must leave them before its entry is erased. Elapsed time is measured on
 * the monotonic clock, while events and stored times use the wall clock.
 */
#include "inventory_tracker.h"

#include <algorithm>

#include "display_text.h"

namespace {

// An adapter that is gone can still be listed, so it is ruled out explicitly. With no adapters
// listed the answer is false, and no unit is then judged missing.
bool AnyRecordReadable(const ScanState& state) {
  return std::any_of(state.Adapters().begin(), state.Adapters().end(),
                     [](const ListedAdapter& adapter) { return adapter.operStatus == 1 && !adapter.gone; });
}

}  // namespace

InventoryTracker::InventoryTracker(CKeloScanCore& core, const std::vector<KnownUnit>& known, QObject* parent)
    : QObject(parent), m_core(core) {
  RememberUnits(known, m_units, m_expected, [](Tracked& unit, const KnownUnit& stored) {
    unit.note = stored.note;
    // Starting from the stored address lets NoteAddress write when the unit left it, should its
    // first announcement of this run come from elsewhere.
    unit.rowAddress = stored.lastAddress;
  });

  connect(&core, &CKeloScanCore::announcementsAccepted, this,
          [this](const QList<AcceptedAnnouncement>& batch) {
            for (const AcceptedAnnouncement& accepted : batch) Hear(accepted);
          });
  connect(&core, &CKeloScanCore::restarted, this, &InventoryTracker::OnRestarted);
  connect(&core, &CKeloScanCore::reportFinished, this, &InventoryTracker::OnReportFinished);
  connect(&core, &CKeloScanCore::adapterChanged, this, [this] { UpdateWaiting(m_core.Now()); });
  connect(&core, &CKeloScanCore::adapterAdded, this, [this] { UpdateWaiting(m_core.Now()); });
  // Polling or adapters that were there before the connections above send no signal for it, so the
  // state is read once here.
  UpdateWaiting(core.Now());
}

std::int64_t InventoryTracker::ThresholdMs(const Tracked& unit) const {
  if (const auto fixed = m_core.SilenceThreshold()) return fixed->count();
  // An interval not learned yet is 0 and gives the minimum. Otherwise three intervals must pass:
  // 60,000 ms gives 180,000 ms, unless the minimum is larger. The cast comes before any
  // comparison, so both sides of std::max have the same 64-bit type.
  return std::max(UnitRegistry::kMinimumThresholdMs, 3 * static_cast<std::int64_t>(unit.intervalMs));
}

// Looks first in a table indexed by the registry's unit number, then in m_units. The key is
// compared because a registry number can stand for another unit after a restart; a mismatch falls
// through to the map and overwrites the stale pointer. For an added unit the caller must set the
// key, or the next lookup by number fails the comparison.
InventoryTracker::Tracked& InventoryTracker::Find(UnitKey key, int registryUnit, bool& isNew) {
  const auto index = static_cast<std::size_t>(registryUnit);
  if (index < m_byRegistryUnit.size()) {
    if (Tracked* last = m_byRegistryUnit[index]; last && last->key == key) {
      isNew = false;
      return *last;
    }
  } else {
    m_byRegistryUnit.resize(index + 1, nullptr);
  }
  const auto [entry, added] = m_units.try_emplace(PackedKey(key));
  isNew = added;
  m_byRegistryUnit[index] = &entry->second;
  return entry->second;
}

void InventoryTracker::Hear(const AcceptedAnnouncement& accepted) {
  const UnitKey key{static_cast<std::uint16_t>(accepted.serialNumber),
                    static_cast<std::uint8_t>(accepted.unitId)};
  bool isNew = false;
  Tracked& unit = Find(key, accepted.unit, isNew);
  const std::int64_t wallMs = accepted.received.wallMs;
  if (isNew) {
    unit.key = key;
    unit.newThisRun = true;
    m_tick.events.push_back({InventoryEvent::Kind::UnitNew, wallMs, key, accepted.unitAddress});
  } else if (unit.missing) {
    unit.missing = false;
    InventoryEvent& recovered = m_tick.events.emplace_back(
        InventoryEvent{InventoryEvent::Kind::UnitRecovered, wallMs, key, accepted.unitAddress});
    // The length counts from the start of the silence, not from when it was noticed: last heard at
    // 1,000,000 and heard again at 1,600,000 gives 600,000 ms.
    recovered.missingForMs = wallMs - unit.missingFromWallMs;
    // An empty time closes the episode that CheckMissing opened with a time.
    m_tick.missing.push_back({key, std::nullopt});
  }
  // This must come before the address joins recentAddresses and before lastAddress changes.
  // HeardElsewhere tells a move from a conflict by whether the address is already in that list,
  // and takes the old address from lastAddress.
  if (unit.lastAddress != 0 && accepted.unitAddress != unit.lastAddress) HeardElsewhere(unit, accepted);

  const std::int64_t monotonicMs = accepted.received.monotonicMs;
  auto& recent = unit.recentAddresses;
  const auto here = std::find_if(recent.begin(), recent.end(),
                                 [&](const auto& heard) { return heard.first == accepted.unitAddress; });
  if (here == recent.end())
    recent.emplace_back(accepted.unitAddress, monotonicMs);
  else
    here->second = std::max(here->second, monotonicMs);
  // Announcements read in one tick on different records may come in any order of their read times.
  if (!unit.heardThisRun || monotonicMs > unit.lastHeardMonotonicMs) unit.lastHeardMonotonicMs = monotonicMs;
  // Kept from before the update below, since NoteAddress needs the time the unit was last heard at
  // the address it may now be leaving.
  const std::int64_t heardBeforeMs = unit.lastHeardWallMs;
  unit.lastHeardWallMs = std::max(unit.lastHeardWallMs, wallMs);
  unit.lastAddress = accepted.unitAddress;
  NoteInTick(unit, accepted);
  NoteAddress(unit, accepted, heardBeforeMs);
}

// A new address is taken for a move at first. Heard again at an address it was heard at within its
// threshold while it is heard at another, the identity is on two addresses at once: one conflict
// until all but one of them fall silent, and no moves meanwhile.
void InventoryTracker::HeardElsewhere(Tracked& unit, const AcceptedAnnouncement& accepted) {
  if (unit.conflict) return;
  PruneAddresses(unit, accepted.received.monotonicMs);
  const auto& recent = unit.recentAddresses;
  // With a threshold of 180 s, a unit heard at A at 0 s and at B at 60 s has moved to B. Heard at
  // A again at 120 s, A is still in the list and this is a conflict; at 200 s A would have been
  // pruned and it would be a move back.
  const bool stillHeardThere = std::any_of(
      recent.begin(), recent.end(), [&](const auto& heard) { return heard.first == accepted.unitAddress; });
  InventoryEvent event{
      stillHeardThere ? InventoryEvent::Kind::IdentityConflict : InventoryEvent::Kind::AddressChanged,
      accepted.received.wallMs, unit.key, accepted.unitAddress};
  if (stillHeardThere) {
    unit.conflict = true;
    m_conflicts.push_back(&unit);
    // The list already holds the address just heard, so it names every address in the conflict.
    // Sorting makes the order independent of which was heard first.
    for (const auto& heard : recent) event.addresses.push_back(heard.first);
    std::sort(event.addresses.begin(), event.addresses.end());
  } else {
    event.from = unit.lastAddress;
    event.to = accepted.unitAddress;
  }
  m_tick.events.push_back(std::move(event));
}

void InventoryTracker::PruneAddresses(Tracked& unit, std::int64_t nowMonotonicMs) const {
  const std::int64_t threshold = ThresholdMs(unit);
  // An address heard exactly one threshold ago stays. One with a read time later than
  // `nowMonotonicMs` gives a negative difference and stays too.
  std::erase_if(unit.recentAddresses,
                [&](const auto& heard) { return nowMonotonicMs - heard.second > threshold; });
}

void InventoryTracker::NoteInTick(Tracked& unit, const AcceptedAnnouncement& accepted) {
  const std::int64_t wallMs = accepted.received.wallMs;
  // A negative slot means the unit has no entry in this tick yet. The entries in m_tick.units and
  // m_slots are pushed together, so one index serves both. The new entry takes the negated
  // heardThisRun, so the flag may be set only after the push.
  if (unit.tickSlot < 0) {
    unit.tickSlot = static_cast<int>(m_tick.units.size());
    m_tick.units.push_back({unit.key, wallMs, 0, {}, 0, !unit.heardThisRun, 0});
    m_slots.push_back({&unit, accepted.unit, kNoText});
    unit.heardThisRun = true;
  }
  InventoryTick::UnitChange& change = m_tick.units[static_cast<std::size_t>(unit.tickSlot)];
  ++change.announcements;
  change.heardMs = std::max(change.heardMs, wallMs);
  change.address = accepted.unitAddress;
  // Only the last text and registry number of the tick are kept; OnReportFinished looks both up
  // once, however often the unit was heard.
  Slot& slot = m_slots[static_cast<std::size_t>(unit.tickSlot)];
  slot.textId = accepted.textId;
  slot.registryUnit = accepted.unit;
}

// Most announcements come from where the unit was last heard, through the same adapter: the unit's
// entry tells the store when, and its address rows stay as they are. Only a new address or adapter
// writes a row, and leaving an address writes when the unit was last heard there.
void InventoryTracker::NoteAddress(Tracked& unit, const AcceptedAnnouncement& accepted,
                                   std::int64_t heardBeforeMs) {
  const ListedAdapter* adapter = m_core.State().Adapter(accepted.adapterIndex);
  const std::uint32_t adapterAddress = adapter ? adapter->ipAddress : 0;
  if (accepted.unitAddress == unit.rowAddress && adapterAddress == unit.rowAdapterAddress) return;
  if (unit.rowAddress != 0 && unit.rowAddress != accepted.unitAddress) {
    // The size shows whether AddressEntry added an entry. One that was already there may stem from
    // an announcement heard at that address in this tick, so its leftOnly is left alone.
    const std::size_t before = m_tick.addresses.size();
    InventoryTick::AddressChange& left = AddressEntry(unit.key, unit.rowAddress, heardBeforeMs);
    if (m_tick.addresses.size() > before) left.leftOnly = true;
  }
  InventoryTick::AddressChange& here = AddressEntry(unit.key, accepted.unitAddress, accepted.received.wallMs);
  // The entry may have been made earlier in the tick for leaving this address. Going from A to B
  // and back to A in one tick first marks A as left only, and this makes it a full entry again.
  here.leftOnly = false;
  if (adapter && here.adapterAddress != AdapterAddressValue(adapterAddress)) {
    here.adapterAddress = AdapterAddressValue(adapterAddress);
    here.interfaceName = adapter->interfaceName;
  }
  unit.rowAddress = accepted.unitAddress;
  unit.rowAdapterAddress = adapterAddress;
}

InventoryTick::AddressChange& InventoryTracker::AddressEntry(UnitKey key, std::uint32_t address,
                                                             std::int64_t heardMs) {
  // The packed key takes the upper 32 bits and the address the lower 32, so each pair of unit and
  // address has one entry in a tick.
  const std::uint64_t byKeyAndAddress = std::uint64_t{PackedKey(key)} << 32 | address;
  const auto [slot, added] =
      m_addressSlots.try_emplace(byKeyAndAddress, static_cast<int>(m_tick.addresses.size()));
  if (added) m_tick.addresses.push_back({key, address, heardMs, heardMs, 0, {}});
  InventoryTick::AddressChange& change = m_tick.addresses[static_cast<std::size_t>(slot->second)];
  // Times may arrive out of order, so both ends are widened: 500 followed by 480 leaves first 480
  // and last 500. The returned reference holds only until the next entry is added.
  change.firstHeardMs = std::min(change.firstHeardMs, heardMs);
  change.lastHeardMs = std::max(change.lastHeardMs, heardMs);
  return change;
}

// Missing and conflict states outlive a restart. The table by registry number needs no clearing
// here, because Find checks the key of what it finds there.
void InventoryTracker::OnRestarted() {
  // A restart empties the registry, whose text ids then name other texts.
  for (auto& [packed, unit] : m_units) unit.writtenTextId = kNoText;
  // The restart's own report came first, with polling off: nobody was waited for since.
  if (AnyRecordReadable(m_core.State())) m_waitingSince = m_core.Now();
}

// m_waitingSince is the start of the current unbroken stretch in which units could be heard.
// Repeated calls leave it alone, and an interruption clears it, so silence from before or during
// the interruption never counts against a unit.
void InventoryTracker::UpdateWaiting(const ReceiveTime& now) {
  if (!m_core.IsPolling() || !AnyRecordReadable(m_core.State()))
    m_waitingSince.reset();
  else if (!m_waitingSince)
    m_waitingSince = now;
}

void InventoryTracker::OnReportFinished() {
  const ReceiveTime now = m_core.Now();
  const UnitRegistry& registry = m_core.State().Units();
  for (std::size_t i = 0; i < m_slots.size(); ++i) {
    Tracked& unit = *m_slots[i].unit;
    InventoryTick::UnitChange& change = m_tick.units[i];
    // Intervals are brought up to date before conflicts and missing units are examined, since both
    // depend on ThresholdMs. A learned interval of 0 means none yet and leaves the earlier one in
    // force.
    const std::uint32_t learned = registry.Unit(m_slots[i].registryUnit).intervalMs;
    if (learned != 0 && learned != unit.intervalMs) {
      unit.intervalMs = learned;
      change.intervalMs = learned;
    }
    // The text goes to the store only when it differs from the one it was last given: a steady unit's
    // row then changes only in its counts and times.
    if (m_slots[i].textId != unit.writtenTextId) {
      unit.writtenTextId = m_slots[i].textId;
      change.latestText.emplace(registry.Text(unit.writtenTextId));
    }
    // Without this reset the unit's next announcement would index into the vectors cleared below.
    unit.tickSlot = -1;
  }
  EndConflicts(now.monotonicMs);
  UpdateWaiting(now);
  if (m_waitingSince) CheckMissing(now);

  // Address changes need no test of their own: they arise only in Hear, which has by then made the
  // unit's entry. Missing marks closed by SetExpected between reports go out here even if nothing
  // was heard.
  if (!m_tick.units.empty() || !m_tick.missing.empty() || !m_tick.events.empty()) {
    m_tick.timeMs = now.wallMs;
    if (!m_tick.events.empty()) emit eventsReported(m_tick.events);
    emit tickReady(m_tick);
  }
  m_tick = {};
  m_slots.clear();
  m_addressSlots.clear();
}

// Runs at each report because a conflict ends by silence, which no announcement signals. With a
// threshold of 180 s and one of two addresses last heard at 100 s, it ends at the first report
// after 280 s. The end itself makes no event, but later address changes are reported again.
void InventoryTracker::EndConflicts(std::int64_t nowMonotonicMs) {
  std::erase_if(m_conflicts, [&](Tracked* unit) {
    PruneAddresses(*unit, nowMonotonicMs);
    if (unit->recentAddresses.size() > 1) return false;
    unit->conflict = false;
    return true;
  });
}

// Needs m_waitingSince to be set. The silence counts from the latest of three times: when waiting
// began, when the unit was marked expected and when it was last heard in this run. Waiting since 0
// s, marked at 60 s and never heard, a unit with a threshold of 180 s goes missing after 240 s.
void InventoryTracker::CheckMissing(const ReceiveTime& now) {
  for (Tracked* unit : m_expected) {
    // One episode gives one event, however many reports it lasts.
    if (unit->missing) continue;
    ReceiveTime waitedSince = *m_waitingSince;
    if (unit->markedExpectedAt && unit->markedExpectedAt->monotonicMs > waitedSince.monotonicMs)
      waitedSince = *unit->markedExpectedAt;
    std::int64_t waitedSinceMs = waitedSince.monotonicMs;
    // lastHeardMonotonicMs has a meaning only once the unit was heard in this run.
    if (unit->heardThisRun) waitedSinceMs = std::max(waitedSinceMs, unit->lastHeardMonotonicMs);
    if (now.monotonicMs - waitedSinceMs <= ThresholdMs(*unit)) continue;
    unit->missing = true;
    // A unit never heard has no last time, so its silence starts where the waiting for it did.
    unit->missingFromWallMs = unit->lastHeardWallMs != 0 ? unit->lastHeardWallMs : waitedSince.wallMs;
    InventoryEvent& missing = m_tick.events.emplace_back(
        InventoryEvent{InventoryEvent::Kind::UnitMissing, now.wallMs, unit->key, unit->lastAddress});
    if (unit->lastHeardWallMs != 0) missing.lastHeardMs = unit->lastHeardWallMs;
    m_tick.missing.push_back({unit->key, now.wallMs});
  }
}

std::vector<MissingUnit> InventoryTracker::MissingUnits() const {
  std::vector<MissingUnit> missing;
  for (const Tracked* unit : m_expected) {
    // Expected units not heard in this run are listed at once, before their threshold has passed
    // and without the missing flag.
    if (unit->heardThisRun && !unit->missing) continue;
    missing.push_back({unit->key,
                       unit->lastHeardWallMs != 0 ? std::optional(unit->lastHeardWallMs) : std::nullopt,
                       unit->lastAddress});
  }
  return missing;
}

// A last heard time of 0 stands for never and is returned as empty.
std::optional<UnitStanding> InventoryTracker::Standing(UnitKey key) const {
  const auto found = m_units.find(PackedKey(key));
  if (found == m_units.end()) return std::nullopt;
  const Tracked& unit = found->second;
  return UnitStanding{unit.expected,
                      unit.note,
                      unit.newThisRun,
                      unit.missing,
                      unit.lastHeardWallMs != 0 ? std::optional(unit.lastHeardWallMs) : std::nullopt,
                      unit.lastAddress};
}

void InventoryTracker::SetExpected(std::span<const UnitKey> keys, bool expected) {
  const ReceiveTime now = m_core.Now();
  const auto byKey = [](const Tracked* a, const Tracked* b) { return a->key < b->key; };
  for (const UnitKey& key : keys) {
    if (expected) {
      const auto [entry, added] = m_units.try_emplace(PackedKey(key));
      Tracked& unit = entry->second;
      if (added) unit.key = key;
      // Marking a unit again keeps its first marking time, so repeated calls cannot put off its
      // going missing.
      if (unit.expected) continue;
      unit.expected = true;
      unit.markedExpectedAt = now;
      // The binary search relies on m_expected being sorted by key, and on the key of an added
      // unit having been set above.
      m_expected.insert(std::lower_bound(m_expected.begin(), m_expected.end(), &unit, byKey), &unit);
      continue;
    }
    const auto found = m_units.find(PackedKey(key));
    if (found == m_units.end() || !found->second.expected) continue;
    Tracked& unit = found->second;
    unit.expected = false;
    unit.markedExpectedAt.reset();
    std::erase(m_expected, &unit);
    if (unit.missing) {
      unit.missing = false;
      // Closes the episode without a recovery event, as the unit was not heard. The entry waits in
      // m_tick for the next report.
      m_tick.missing.push_back({key, std::nullopt});
    }
  }
}

void InventoryTracker::Forget(std::span<const UnitKey> keys) {
  // Entries are found by registry number, not by key, so the whole table goes; Find fills it again
  // from m_units.
  m_byRegistryUnit.clear();
  for (const UnitKey& key : keys) {
    const auto found = m_units.find(PackedKey(key));
    if (found == m_units.end()) continue;
    Tracked* unit = &found->second;
    std::erase(m_expected, unit);
    std::erase(m_conflicts, unit);
    DropFromTick(key);
    // Erased last, after the pointers to it are gone. If the unit is heard again, it counts as
    // new.
    m_units.erase(found);
  }
}

// A key that is not known is ignored, and nothing is added to m_tick.
void InventoryTracker::SetNote(UnitKey key, const std::string& note) {
  const auto found = m_units.find(PackedKey(key));
  if (found != m_units.end()) found->second.note = note;
}

void InventoryTracker::DropFromTick(UnitKey key) {
  const auto isKey = [key](const auto& entry) { return entry.key == key; };
  // Events and missing marks go first because they can exist without a unit entry, as after
  // SetExpected. Address entries cannot, so the return below skips none.
  std::erase_if(m_tick.events, isKey);
  std::erase_if(m_tick.missing, isKey);
  const auto unitEntry = std::find_if(m_tick.units.begin(), m_tick.units.end(), isKey);
  if (unitEntry == m_tick.units.end()) return;
  const auto slot = unitEntry - m_tick.units.begin();
  m_tick.units.erase(unitEntry);
  // The same position is removed from both vectors to keep them in step. Dropping slot 1 of 0, 1
  // and 2 moves the last unit to slot 1, which the final loop writes back to its tickSlot.
  m_slots.erase(m_slots.begin() + slot);
  std::erase_if(m_tick.addresses, isKey);
  // The entries after the dropped ones moved up: number them again.
  m_addressSlots.clear();
  for (std::size_t i = 0; i < m_tick.addresses.size(); ++i) {
    const InventoryTick::AddressChange& change = m_tick.addresses[i];
    m_addressSlots.emplace(std::uint64_t{PackedKey(change.key)} << 32 | change.address, static_cast<int>(i));
  }
  for (std::size_t i = 0; i < m_slots.size(); ++i) m_slots[i].unit->tickSlot = static_cast<int>(i);
}
