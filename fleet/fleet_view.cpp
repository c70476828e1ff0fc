/*
 * Keeps the latest state of scanners, their adapters and their units from the messages it is
 * handed, and signals what changed. A message passes the size check, the topic parser and its
 * kind's handler, which validates the payload before asking Admit for room and only then stores
 * it. The run start from a scanner's status decides which of its units count as stale, so a new
 * status can signal units again without a new unit message.
 */
#include "fleet_view.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "fleet_topics.h"

FleetView::FleetView(QString prefix, FleetLimits limits, QObject* parent)
    : QObject(parent), m_prefix(std::move(prefix)), m_limits(limits) {}

QStringList FleetView::Subscriptions() const {
  // A + matches exactly one level. Announcements topics match none of these filters.
  return {m_prefix + QStringLiteral("/+/status"), m_prefix + QStringLiteral("/+/adapters"),
          m_prefix + QStringLiteral("/+/units/+")};
}

void FleetView::Reject() {
  emit malformedMessage(++m_malformed);
}

// To be called after the payload has been validated, since it records the name. Names are not
// taken out again: clearing units makes room under the unit limit, but not under the scanner
// limit. With the default limits the 1001st name is dropped, while the first 1000 can still send
// updates.
bool FleetView::Admit(const QString& scanner, bool newUnit) {
  const bool known = m_names.contains(scanner);
  if ((known || m_names.size() < m_limits.scanners) && (!newUnit || m_units.size() < m_limits.units)) {
    if (!known) m_names.insert(scanner);
    return true;
  }
  if (m_beyondLimits++ == 0) emit limitReached();
  return false;
}

bool FleetView::IsStale(const QString& scanner, const FleetUnit& unit) const {
  // A scanner without a status, or whose status told no run start, has no stale units. A unit
  // heard exactly at the run start is not stale.
  const auto found = m_scanners.find(scanner);
  return found != m_scanners.end() && found->second.runStarted.isValid() &&
         unit.lastHeard < found->second.runStarted;
}

void FleetView::OnMessage(const QByteArray& topic, const QByteArray& payload) {
  // Measured before anything is parsed: an oversized message costs no more than its reception.
  if (payload.size() > kMaxPayloadBytes) return Reject();
  const auto parsed = ParseFleetTopic(m_prefix, topic);
  if (!parsed) return Reject();
  switch (parsed->kind) {
    case FleetTopic::Kind::Status:
      return OnStatus(parsed->scanner, payload);
    case FleetTopic::Kind::Adapters:
      return OnAdapters(parsed->scanner, payload);
    case FleetTopic::Kind::Unit:
      return OnUnit(parsed->scanner, parsed->unitAddress, payload);
  }
}

void FleetView::OnAdapters(const QString& scanner, const QByteArray& payload) {
  // Removal is handled before Admit, so it works when the view is full. Clearing something not
  // held gives no signal.
  if (payload.isEmpty()) {
    if (m_adapters.erase(scanner) > 0) emit adaptersChanged(scanner);
    return;
  }
  auto adapters = FleetAdaptersFromJson(payload);
  if (!adapters) return Reject();
  if (!Admit(scanner, false)) return;
  m_adapters[scanner] = std::move(*adapters);
  emit adaptersChanged(scanner);
}

void FleetView::OnUnit(const QString& scanner, std::uint32_t address, const QByteArray& payload) {
  const Key key{scanner, address};
  if (payload.isEmpty()) {
    if (m_units.erase(key) > 0) emit unitCleared(scanner, address);
    return;
  }
  auto unit = FleetUnitFromJson(payload);
  // The key comes from the topic, so a payload that names another address would be stored under
  // the wrong unit.
  if (!unit || unit->unitAddress != address) return Reject();
  if (!Admit(scanner, !m_units.contains(key))) return;
  const bool stale = IsStale(scanner, *unit);
  // The map gets a copy because the signal's row takes the original by move on the next line; the
  // two cannot change places.
  m_units[key] = *unit;
  emit unitChanged(FleetRow{scanner, std::move(*unit), stale});
}

void FleetView::OnStatus(const QString& scanner, const QByteArray& payload) {
  if (payload.isEmpty()) return;  // the scanner's status was removed from the broker
  // A payload that is not a JSON object gives an empty object here, so its state is neither
  // "online" nor "offline" and it is rejected below.
  const QJsonObject object = QJsonDocument::fromJson(payload).object();
  const QString state = object.value(QStringLiteral("state")).toString();
  bool online = false;
  if (state == QLatin1String("online"))
    online = true;
  else if (state != QLatin1String("offline"))
    return Reject();
  // Both fields are newer than the status itself: a status without them is still well-formed.
  const QJsonValue runValue = object.value(QStringLiteral("runStarted"));
  const QJsonValue instanceValue = object.value(QStringLiteral("instance"));
  QDateTime runStarted;
  if (!runValue.isUndefined()) {
    runStarted = QDateTime::fromString(runValue.toString(), Qt::ISODateWithMs);
    if (!runStarted.isValid()) return Reject();
  }
  if (!instanceValue.isUndefined() && !instanceValue.isString()) return Reject();
  const QString instance = instanceValue.toString();
  if (instance.size() > kMaxInstanceLength) return Reject();
  if (!Admit(scanner, false)) return;

  const auto [it, isNew] = m_scanners.try_emplace(scanner);
  FleetScanner& entry = it->second;
  const bool wasOnline = entry.online;
  if (!online) {
    // With A and B online, the offline of A leaves B in the set and nothing is signalled; the
    // offline of B then empties it.
    entry.liveInstances.erase(instance);
    // Another instance under this name is still online: the name stays online.
    if (!entry.liveInstances.empty()) return;
    entry.online = false;
    // An offline status is told even when it is the first one from a scanner, but a repeated one
    // is not.
    if (isNew || wasOnline) emit scannerOffline(scanner);
    return;
  }
  // Read before the insert, so the signal marks the step from one instance to two: A then B
  // signals a clash, a third instance does not.
  const bool wasClash = entry.Clash();
  // Past a few instances a clash is told already: more of them only cost memory.
  if (entry.liveInstances.size() < kMaxLiveInstances) entry.liveInstances.insert(instance);
  entry.online = true;
  const QDateTime previousRunStarted = entry.runStarted;
  entry.runStarted = runStarted;
  if (isNew || !wasOnline) emit scannerOnline(scanner);
  if (entry.Clash() && !wasClash) emit scannerClash(scanner);
  // The new run start must be stored by now, because RecheckStale compares the old one it is given
  // with the one IsStale reads from the entry.
  if (entry.runStarted != previousRunStarted) RecheckStale(scanner, previousRunStarted);
}

void FleetView::RecheckStale(const QString& scanner, const QDateTime& previousRunStarted) {
  // Keys sort by scanner and then address, so a scanner's units lie together from address 0 on.
  // For a unit last heard at 11:00, a run start moving from 10:00 to 12:00 makes it stale and it
  // is signalled. A directly connected slot must not call OnMessage, which could erase the entry
  // the loop stands on.
  for (auto it = m_units.lower_bound(Key{scanner, 0}); it != m_units.end() && it->first.first == scanner;
       ++it) {
    const bool wasStale = previousRunStarted.isValid() && it->second.lastHeard < previousRunStarted;
    const bool stale = IsStale(scanner, it->second);
    if (stale != wasStale) emit unitChanged(FleetRow{scanner, it->second, stale});
  }
}
