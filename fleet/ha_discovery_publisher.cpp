/*
 * Keeps the retained configs and states at the broker in step with the scan's registry. A registry
 * index leads through m_identityOf to an entry shared by every address with that identity, and
 * Refresh works out the entry's name, address and heard state from its records. Changes are marked
 * as owed and sent at once; a mark is cleared only when m_send takes the message. What is refused,
 * or marked in bulk on a connection or birth message, queues in m_waiting for Flush, which the
 * timer also calls.
 */
#include "ha_discovery_publisher.h"

#include <QTimer>
#include <algorithm>
#include <limits>

namespace {

using namespace std::chrono_literals;

constexpr auto kFlushPeriod = 250ms;
constexpr char kBirthOnline[] = "online";

}  // namespace

HaDiscoveryPublisher::HaDiscoveryPublisher(const ScanState& state, HaScanner scanner, Send send,
                                           InventoryKnows inventoryKnows, Clock clock, QObject* parent)
    : QObject(parent),
      m_state(state),
      m_scanner(std::move(scanner)),
      m_send(std::move(send)),
      m_inventoryKnows(std::move(inventoryKnows)),
      m_clock(std::move(clock)) {
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &HaDiscoveryPublisher::Flush);
  timer->start(kFlushPeriod);
}

HaDiscoveryPublisher::Entry& HaDiscoveryPublisher::EntryOf(UnitKey key) {
  const auto [it, isNew] = m_entries.try_emplace(Packed(key));
  if (isNew) it->second.key = key;
  return it->second;
}

void HaDiscoveryPublisher::OnConnected() {
  m_scannerConfigOwed = true;
  for (auto& [packed, entry] : m_entries) {
    // An entry made by the sweep alone has no name or address to build a config from, so it owes
    // just its state.
    entry.configOwed = entry.hasConfig;
    entry.stateOwed = true;
    Wait(entry);
  }
  Flush();
}

// States are not owed here: they are retained, so a restarted Home Assistant gets them from the
// broker.
void HaDiscoveryPublisher::OweEveryConfig() {
  m_scannerConfigOwed = true;
  for (auto& [packed, entry] : m_entries) {
    if (!entry.hasConfig) continue;
    entry.configOwed = true;
    Wait(entry);
  }
}

void HaDiscoveryPublisher::PublishUnit(int unit) {
  if (unit < 0 || unit >= m_state.FoundCount()) return;
  const UnitRecord& record = m_state.Units().Unit(unit);
  const UnitKey key{record.latestSerialNumber, record.latestUnitId};
  const auto index = static_cast<std::size_t>(unit);
  if (index >= m_identityOf.size()) m_identityOf.resize(index + 1, kNoIdentity);
  // The address now announces another identity: the one it announced before loses it.
  if (const std::uint32_t before = m_identityOf[index]; before != Packed(key) && before != kNoIdentity)
    Detach(unit, before);
  m_identityOf[index] = Packed(key);
  Entry& entry = EntryOf(key);
  if (std::find(entry.units.begin(), entry.units.end(), unit) == entry.units.end())
    entry.units.push_back(unit);
  // Must precede any further Flush, which would otherwise send the empty config and delete the
  // entity of a unit heard again.
  m_toRemove.erase(Packed(key));
  Refresh(entry);
}

void HaDiscoveryPublisher::Detach(int unit, std::uint32_t packed) {
  const auto found = m_entries.find(packed);
  if (found == m_entries.end()) return;
  // The entry itself stays: with no units left, Refresh turns its state to "OFF" and keeps the
  // last name and address.
  std::erase(found->second.units, unit);
  Refresh(found->second);
}

void HaDiscoveryPublisher::Refresh(Entry& entry) {
  const UnitRegistry& units = m_state.Units();
  bool heard = false;
  int current = -1;  // the record that names the unit's address and name
  std::int64_t latestHeardMs = std::numeric_limits<std::int64_t>::min();
  for (const int unit : entry.units) {
    const UnitRecord& record = units.Unit(unit);
    heard = heard || !record.silent;
    // The address it is known at keeps it while heard there: one identity at two addresses does not
    // move the device back and forth.
    if (entry.hasConfig && record.address == entry.address && !record.silent) {
      current = unit;
      // The maximum stops later records at other addresses from winning the strict comparison
      // below. With the entry at A, A heard at 1000 and B at 5000, A wins in either order; once A
      // is silent, B wins with 5000.
      latestHeardMs = std::numeric_limits<std::int64_t>::max();
    } else if (record.lastHeardWallMs > latestHeardMs) {
      current = unit;
      latestHeardMs = record.lastHeardWallMs;
    }
  }
  if (current >= 0) {
    const UnitRecord& record = units.Unit(current);
    const bool moved = !entry.hasConfig || record.address != entry.address;
    if (moved || record.latestTextId != entry.textId) {
      std::string name = HaDeviceName(units.Text(record.latestTextId), entry.key);
      // A new text id that yields the same name sends nothing, and a config still owed from an
      // earlier refusal stays owed.
      entry.configOwed = entry.configOwed || moved || name != entry.deviceName;
      entry.deviceName = std::move(name);
      entry.textId = record.latestTextId;
      entry.address = record.address;
      entry.hasConfig = true;
    }
  }
  if (heard != entry.heard) {
    entry.heard = heard;
    entry.stateOwed = true;
  }
  if ((entry.configOwed || entry.stateOwed) && !SendOwed(entry)) Wait(entry);
}

bool HaDiscoveryPublisher::SendOwed(Entry& entry) {
  if (entry.configOwed) {
    const QByteArray payload = HaUnitConfigPayload(m_scanner, entry.key, entry.deviceName, entry.address);
    if (!m_send(HaUnitConfigTopic(m_scanner, entry.key), payload, true)) return false;
    entry.configOwed = false;
  }
  if (entry.stateOwed) {
    if (!m_send(HaUnitStateTopic(m_scanner, entry.key), HaUnitStatePayload(entry.heard), true)) return false;
    entry.stateOwed = false;
  }
  return true;
}

void HaDiscoveryPublisher::Wait(Entry& entry) {
  // The flag spares a search of m_waiting for an entry already queued.
  if (entry.waiting) return;
  entry.waiting = true;
  m_waiting.push_back(Packed(entry.key));
}

void HaDiscoveryPublisher::OnRestarted() {
  // Indexes are reused by the new run, so an old identity left here would make PublishUnit detach
  // the wrong entry.
  m_identityOf.clear();
  for (auto& [packed, entry] : m_entries) {
    entry.units.clear();
    entry.textId = kNoText;  // the new run's texts have ids of their own
    Refresh(entry);
  }
}

void HaDiscoveryPublisher::BeginSweep(std::chrono::steady_clock::duration window) {
  m_sweepUntil = m_clock() + window;
}

void HaDiscoveryPublisher::OnMessage(const QByteArray& topic, const QByteArray& payload, bool retained) {
  if (topic == BirthTopic()) {
    if (payload != kBirthOnline) return;
    OweEveryConfig();
    Flush();
    return;
  }
  // Live messages, such as this scanner's own configs coming back, are not leftovers, and an empty
  // payload is a config already removed.
  if (!retained || payload.isEmpty() || m_clock() >= m_sweepUntil) return;
  const std::optional<UnitKey> key = HaUnitOfConfigTopic(m_scanner, topic);
  if (!key) return;
  if (const auto found = m_entries.find(Packed(*key)); found != m_entries.end() && found->second.hasConfig)
    return;  // heard in this run
  if (m_inventoryKnows && !m_inventoryKnows(*key)) {
    // Its number may remain in m_waiting; Flush drops numbers that have no entry.
    m_entries.erase(Packed(*key));
    m_toRemove.insert(Packed(*key));
  } else {
    Entry& entry = EntryOf(*key);
    // A sweep entry starts as not heard, so this sends "OFF".
    entry.stateOwed = true;
    Wait(entry);
  }
  Flush();
}

void HaDiscoveryPublisher::Flush() {
  if (m_scannerConfigOwed)
    m_scannerConfigOwed = !m_send(HaScannerConfigTopic(m_scanner), HaScannerConfigPayload(m_scanner), true);
  if (m_scannerConfigOwed) return;
  for (auto it = m_toRemove.begin(); it != m_toRemove.end();) {
    // Reverses Packed: 315911 gives serial number 1234 (315911 >> 8) and unit id 7 (the low byte).
    const UnitKey key{static_cast<std::uint16_t>(*it >> 8), static_cast<std::uint8_t>(*it & 0xFF)};
    // The entity goes first, then the state it read.
    if (!m_send(HaUnitConfigTopic(m_scanner, key), QByteArray(), true) ||
        !m_send(HaUnitStateTopic(m_scanner, key), QByteArray(), true))
      return;
    // Erased only once both messages are taken; if the second is refused, the next flush repeats
    // both.
    it = m_toRemove.erase(it);
  }
  // Compacts m_waiting in place and in order. After the first refusal nothing more is tried: of A,
  // B and C with B refused, A leaves and B and C stay, so kept ends at 2.
  std::size_t kept = 0;
  bool blocked = false;
  for (const std::uint32_t packed : m_waiting) {
    const auto found = m_entries.find(packed);
    if (found == m_entries.end()) continue;
    Entry& entry = found->second;
    if (!blocked) blocked = !SendOwed(entry);
    if (!entry.configOwed && !entry.stateOwed) {
      entry.waiting = false;
      continue;
    }
    m_waiting[kept++] = packed;
  }
  m_waiting.resize(kept);
}
