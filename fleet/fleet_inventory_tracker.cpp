/*
 * Merges the unit states of several scanners into one record per unit and collects what changed
 * into a tick. Changes from the view update m_states and m_units and add to m_tick as they arrive;
 * Tick adds what only the passing of time shows, emits the batch and begins an empty one. Units
 * hold the keys of the states that carry them, so a state must be detached before it is replaced
 * or erased. Waiting and thresholds are measured on the monotonic clock, while the times told in
 * events are wall-clock times.
 */
#include "fleet_inventory_tracker.h"

#include <algorithm>
#include <limits>

#include "unit_registry.h"

namespace {

template <typename List, typename Item>
bool Contains(const List& list, const Item& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

FleetInventoryTracker::FleetInventoryTracker(const std::vector<KnownUnit>& known, Clock clock,
                                             QObject* parent)
    : QObject(parent), m_clock(std::move(clock)) {
  // The stored text is taken over so that a unit heard only as a further pair of an address still
  // has one to pass on.
  RememberUnits(known, m_units, m_expected,
                [](Tracked& unit, const KnownUnit& stored) { unit.text = stored.latestText; });
}

std::int64_t FleetInventoryTracker::ThresholdMs(const Tracked& unit) {
  // An intervalMs of 20000 gives 60000 ms unless the minimum is larger; an interval of 0 gives the
  // minimum. The cast comes before the multiplication, so that it is done in 64 bits.
  return std::max(UnitRegistry::kMinimumThresholdMs, 3 * static_cast<std::int64_t>(unit.intervalMs));
}

void FleetInventoryTracker::OnScannerOnline(const QString& scanner) {
  m_online.insert(scanner);
}

void FleetInventoryTracker::OnScannerOffline(const QString& scanner) {
  // The scanner's states stay in m_states. They stop counting while it is not in m_online and
  // count again when it returns.
  m_online.erase(scanner);
}

// Must run before a state goes: Present and SilentWhereHeard look up every key a unit holds with
// at(), which throws for a key that has no state.
void FleetInventoryTracker::Detach(const StateKey& key, const State& state) {
  for (const UnitKey& pair : state.units) {
    const auto found = m_units.find(PackedKey(pair));
    // A pair may have no unit, since OnUnitChanged skips unknown pairs of a stale state.
    if (found != m_units.end()) std::erase(found->second.states, key);
  }
}

// The unit itself stays, with its scanners. An expected one left without any state is not missing
// at once; CheckMissing first waits out its threshold.
void FleetInventoryTracker::OnUnitCleared(const QString& scanner, std::uint32_t unitAddress) {
  const auto found = m_states.find(StateKey{scanner, unitAddress});
  if (found == m_states.end()) return;
  Detach(found->first, found->second);
  m_states.erase(found);
}

FleetInventoryTracker::Tracked& FleetInventoryTracker::Find(UnitKey key, std::uint32_t address,
                                                            std::int64_t heardMs) {
  // A unit created here is not added to m_expected, so it is never reported missing in this run.
  const auto [entry, isNew] = m_units.try_emplace(PackedKey(key));
  if (isNew) {
    entry->second.key = key;
    m_tick.events.push_back({InventoryEvent::Kind::UnitNew, heardMs, key, address});
  }
  return entry->second;
}

// A state tells a pair heard when its lastHeard is later than what was known of the pair: from this
// state's previous message, or, for a state new to it, from every scanner. So the retained states of an
// earlier run, read when the view starts, never move a unit back to where it was.
void FleetInventoryTracker::OnUnitChanged(const FleetRow& row) {
  const FleetUnit& told = row.unit;
  const StateKey key{row.scanner, told.unitAddress};
  const ReceiveTime now = m_clock();
  std::optional<State> previous;
  if (const auto found = m_states.find(key); found != m_states.end()) {
    // The old state is moved out because its units are needed for detaching and its times and
    // count for the comparison below. Without the detaching, a pair in both states would list this
    // key twice.
    previous = std::move(found->second);
    Detach(key, *previous);
  }
  State& state = m_states[key];
  state = {told.units, told.silent, row.stale, told.lastHeard.toMSecsSinceEpoch(), told.announcements};
  // Text and announcement count describe the address's latest pair, so only that pair receives
  // them; otherwise an address with two pairs would count its announcements twice.
  const UnitKey latest{static_cast<std::uint16_t>(told.serialNumber), static_cast<std::uint8_t>(told.unitId)};

  for (const UnitKey& pair : state.units) {
    // Read before Find, which creates the unit and would make every pair look known.
    const bool known = m_units.contains(PackedKey(pair));
    // What a scanner's earlier run heard is no news of the unit, and not one of its scanners' doing now.
    if (row.stale && !known) continue;
    Tracked& unit = Find(pair, told.unitAddress, state.lastHeardMs);
    unit.states.push_back(key);
    unit.scanners.insert(row.scanner);
    // A stale state only links the unit to its scanner; it changes no text, time or address.
    if (row.stale) continue;
    if (pair == latest) unit.text = told.text;
    const bool carriedBefore = previous && !previous->stale && Contains(previous->units, pair);
    // If this scanner told 5000 before and tells 6000 now, the pair counts as heard even when
    // another scanner already told 7000. A state that did not carry the pair before would have to
    // be later than 7000.
    const std::int64_t heardBefore = carriedBefore ? previous->lastHeardMs : unit.lastHeardWallMs;
    if (known && state.lastHeardMs <= heardBefore) continue;
    // Each scanner's count is its own: the fleet's running total adds what each one heard.
    std::int64_t announcements = 0;
    // A count going from 40 to 43 adds 3, and one that falls adds 0. A state that newly carries
    // the pair adds its whole count.
    if (pair == latest)
      announcements = carriedBefore ? std::max<std::int64_t>(0, state.announcements - previous->announcements)
                                    : state.announcements;
    Hear(unit, told.unitAddress, state.lastHeardMs, announcements, now);
  }
}

void FleetInventoryTracker::Hear(Tracked& unit, std::uint32_t address, std::int64_t heardMs,
                                 std::int64_t announcements, const ReceiveTime& now) {
  if (unit.missing) {
    unit.missing = false;
    InventoryEvent& recovered = m_tick.events.emplace_back(
        InventoryEvent{InventoryEvent::Kind::UnitRecovered, heardMs, unit.key, address});
    recovered.missingForMs = heardMs - unit.missingFromWallMs;
    m_tick.missing.push_back({unit.key, std::nullopt});
  }
  // Must come before this address is entered in recentAddresses, or every change of address would
  // look like a conflict. A lastAddress of 0 means that no address is known yet.
  if (unit.lastAddress != 0 && address != unit.lastAddress)
    HeardElsewhere(unit, address, heardMs, now.monotonicMs);
  auto& recent = unit.recentAddresses;
  const auto here =
      std::find_if(recent.begin(), recent.end(), [&](const auto& heard) { return heard.first == address; });
  if (here == recent.end())
    recent.emplace_back(address, now.monotonicMs);
  else
    here->second = now.monotonicMs;
  // Scanners report out of step, so an older hearing from one must not move back the time another
  // has told.
  unit.lastHeardWallMs = std::max(unit.lastHeardWallMs, heardMs);
  unit.lastAddress = address;

  // Gives the unit one entry per poll, however often it is heard. An index is kept rather than a
  // pointer because the vector grows; Tick sets it back to -1.
  if (unit.tickSlot < 0) {
    unit.tickSlot = static_cast<int>(m_tick.units.size());
    m_tick.units.push_back({unit.key, heardMs, 0, {}, address, !unit.heardThisRun, 0});
    m_inTick.push_back(&unit);
    unit.heardThisRun = true;
  }
  InventoryTick::UnitChange& change = m_tick.units[static_cast<std::size_t>(unit.tickSlot)];
  change.heardMs = std::max(change.heardMs, heardMs);
  change.address = address;
  change.latestText = unit.text;
  // Added in 64 bits and capped, so that a large sum stays at the maximum instead of wrapping
  // round.
  change.announcements = static_cast<std::uint32_t>(std::min<std::int64_t>(
      change.announcements + announcements, std::numeric_limits<std::uint32_t>::max()));

  // The size before the push is the index of the entry pushed next. A unit heard at two addresses
  // within one poll gets two entries.
  const auto [slot, added] =
      m_addressSlots.try_emplace({PackedKey(unit.key), address}, m_tick.addresses.size());
  if (added) m_tick.addresses.push_back({unit.key, address, heardMs, heardMs, 0, {}});
  InventoryTick::AddressChange& heardThere = m_tick.addresses[slot->second];
  heardThere.firstHeardMs = std::min(heardThere.firstHeardMs, heardMs);
  heardThere.lastHeardMs = std::max(heardThere.lastHeardMs, heardMs);
}

// As for a single scanner: a new address is taken for a move at first; heard again at an address it was
// heard at within its threshold while it is heard at another, the identity is on two addresses at once.
void FleetInventoryTracker::HeardElsewhere(Tracked& unit, std::uint32_t address, std::int64_t heardMs,
                                           std::int64_t nowMs) {
  // While a conflict is open, each hearing switches address again; no further events are told
  // until EndConflicts closes it.
  if (unit.conflict) return;
  const std::int64_t threshold = ThresholdMs(unit);
  std::erase_if(unit.recentAddresses, [&](const auto& heard) { return nowMs - heard.second > threshold; });
  // With a threshold of 5000: heard at A at 0 and at B at 1000, the unit has changed address.
  // Heard at A again at 2000, A is still in the list, so this is a conflict between A and B.
  const bool stillHeardThere = std::any_of(unit.recentAddresses.begin(), unit.recentAddresses.end(),
                                           [&](const auto& heard) { return heard.first == address; });
  InventoryEvent event{
      stillHeardThere ? InventoryEvent::Kind::IdentityConflict : InventoryEvent::Kind::AddressChanged,
      heardMs, unit.key, address};
  if (stillHeardThere) {
    unit.conflict = true;
    m_conflicts.push_back(&unit);
    for (const auto& heard : unit.recentAddresses) event.addresses.push_back(heard.first);
    std::sort(event.addresses.begin(), event.addresses.end());
  } else {
    event.from = unit.lastAddress;
    event.to = address;
  }
  m_tick.events.push_back(std::move(event));
}

// One online scanner that hears the unit is enough, even if another calls it silent.
bool FleetInventoryTracker::Present(const Tracked& unit) const {
  return std::any_of(unit.states.begin(), unit.states.end(), [&](const StateKey& key) {
    const State& state = m_states.at(key);
    return !state.silent && !state.stale && m_online.contains(key.first);
  });
}

bool FleetInventoryTracker::SilentWhereHeard(const Tracked& unit) const {
  return std::any_of(unit.states.begin(), unit.states.end(), [&](const StateKey& key) {
    const State& state = m_states.at(key);
    return state.silent && !state.stale && m_online.contains(key.first);
  });
}

// A unit is waited for while one of the scanners that carried it in this run is online; one that none
// carried yet, while any scanner is.
bool FleetInventoryTracker::WaitedFor(const Tracked& unit) const {
  if (unit.scanners.empty()) return !m_online.empty();
  return std::any_of(unit.scanners.begin(), unit.scanners.end(),
                     [&](const QString& scanner) { return m_online.contains(scanner); });
}

void FleetInventoryTracker::CheckMissing(const ReceiveTime& now) {
  for (Tracked* unit : m_expected) {
    if (Present(*unit)) {
      unit->lastPresentMs = now.monotonicMs;
      continue;
    }
    // Only Hear ends an absence, so a missing unit is told once and not at every poll.
    if (unit->missing) continue;
    if (!WaitedFor(*unit)) {
      // With its scanners offline the wait is forgotten, so the unit gets its full threshold again
      // when one returns.
      unit->waitingSinceMs.reset();
      continue;
    }
    if (!unit->waitingSinceMs) unit->waitingSinceMs = now.monotonicMs;
    // Waiting since 1000 but present until 9000, with a threshold of 5000, the unit goes missing
    // after 14000 and not after 6000. A scanner's silent verdict skips this wait.
    const std::int64_t waitedSinceMs = std::max(*unit->waitingSinceMs, unit->lastPresentMs);
    if (!SilentWhereHeard(*unit) && now.monotonicMs - waitedSinceMs <= ThresholdMs(*unit)) continue;
    unit->missing = true;
    // A unit never heard is dated from the start of the wait, converted to wall time: wall 100000,
    // monotonic 50000 and waiting since 20000 give 70000. Hear measures the length of the absence
    // from this time.
    unit->missingFromWallMs = unit->lastHeardWallMs != 0
                                  ? unit->lastHeardWallMs
                                  : now.wallMs - (now.monotonicMs - *unit->waitingSinceMs);
    InventoryEvent& missing = m_tick.events.emplace_back(
        InventoryEvent{InventoryEvent::Kind::UnitMissing, now.wallMs, unit->key, unit->lastAddress});
    if (unit->lastHeardWallMs != 0) missing.lastHeardMs = unit->lastHeardWallMs;
    m_tick.missing.push_back({unit->key, now.wallMs});
  }
}

void FleetInventoryTracker::EndConflicts(std::int64_t nowMs) {
  // The predicate also drops addresses not heard within the threshold. With at most one left the
  // conflict is over, and a later change of address is told again.
  std::erase_if(m_conflicts, [&](Tracked* unit) {
    const std::int64_t threshold = ThresholdMs(*unit);
    std::erase_if(unit->recentAddresses, [&](const auto& heard) { return nowMs - heard.second > threshold; });
    if (unit->recentAddresses.size() > 1) return false;
    unit->conflict = false;
    return true;
  });
}

void FleetInventoryTracker::Tick() {
  const ReceiveTime now = m_clock();
  EndConflicts(now.monotonicMs);
  CheckMissing(now);
  // The slots are indexes into this tick's vectors, so they must be reset along with them, or the
  // next hearing would index into an empty vector.
  for (Tracked* unit : m_inTick) unit->tickSlot = -1;
  m_inTick.clear();
  m_addressSlots.clear();
  if (!m_tick.units.empty() || !m_tick.missing.empty() || !m_tick.events.empty()) {
    m_tick.timeMs = now.wallMs;
    if (!m_tick.events.empty()) emit eventsReported(m_tick.events);
    emit tickReady(m_tick);
  }
  m_tick = {};
}

std::vector<MissingUnit> FleetInventoryTracker::MissingUnits() const {
  std::vector<MissingUnit> missing;
  for (const Tracked* unit : m_expected) {
    if (unit->heardThisRun && !unit->missing) continue;
    // A last hearing of 0 stands for never heard and is passed on as no time.
    missing.push_back({unit->key,
                       unit->lastHeardWallMs != 0 ? std::optional(unit->lastHeardWallMs) : std::nullopt,
                       unit->lastAddress});
  }
  return missing;
}
