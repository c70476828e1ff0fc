/*
 * Turns a scan's changes into messages and remembers which retained ones the connection has not
 * yet taken. Update sends a unit at once or lists its address in m_waiting; Flush, run by the
 * timer and after connecting or clearing, retries status, adapters, clears and then the units that
 * are due. OnOwnMessage reads the scanner's own topics back, to clear leftover units and to
 * restore its status. Announcements bypass all this: a refused one is only counted.
 */
#include "fleet_publisher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>
#include <algorithm>

#include "display_text.h"
#include "fleet_topics.h"
#include "json_writer.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kFlushPeriod = 250ms;
constexpr auto kDropReportPeriod = 1s;

QByteArray Compact(const QJsonObject& object) {
  return CompactJson(object);
}

}  // namespace

FleetPublisher::FleetPublisher(const ScanState& state, QString prefix, QString name,
                               bool publishAnnouncements, Send send, Clock clock, QObject* parent)
    : QObject(parent),
      m_state(state),
      m_prefix(std::move(prefix)),
      m_name(std::move(name)),
      m_instance(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_runStarted(QDateTime::currentDateTime()),
      m_publishAnnouncements(publishAnnouncements),
      m_send(std::move(send)),
      m_clock(std::move(clock)) {
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &FleetPublisher::Flush);
  timer->start(kFlushPeriod);
}

QByteArray FleetPublisher::StatusTopicName() const {
  return StatusTopic(m_prefix, m_name);
}

QByteArray FleetPublisher::OnlinePayload() const {
  return StatusPayload(QStringLiteral("online"));
}

QByteArray FleetPublisher::OfflinePayload() const {
  return StatusPayload(QStringLiteral("offline"));
}

QByteArray FleetPublisher::StatusPayload(const QString& state) const {
  return Compact({{QStringLiteral("state"), state},
                  {QStringLiteral("scanner"), m_name},
                  {QStringLiteral("time"), IsoTimeWithOffset(QDateTime::currentDateTime())},
                  {QStringLiteral("runStarted"), IsoTimeWithOffset(m_runStarted)},
                  {QStringLiteral("instance"), m_instance}});
}

QByteArray FleetPublisher::WillPayload() const {
  // The instance lets a reader tell whose end this is; OnOwnStatus relies on it to ignore its own
  // status and to strike off another's.
  return Compact({{QStringLiteral("state"), QStringLiteral("offline")},
                  {QStringLiteral("scanner"), m_name},
                  {QStringLiteral("instance"), m_instance}});
}

bool FleetPublisher::SendRetained(const QByteArray& topic, const QByteArray& payload) {
  return m_send(topic, payload, true);
}

void FleetPublisher::OnConnected() {
  m_statusSent = SendRetained(StatusTopicName(), OnlinePayload());
  // With no adapters published yet there is nothing to send, and an empty retained message would
  // remove the topic, so this counts as sent.
  m_adaptersSent =
      m_adaptersPayload.isEmpty() || SendRetained(AdaptersTopic(m_prefix, m_name), m_adaptersPayload);
  for (auto& [address, entry] : m_units) {
    // Marked urgent so that the heard interval does not hold back units that were sent shortly
    // before the connection was lost.
    entry.sent = false;
    entry.urgent = true;
    Wait(address, entry);
  }
  Flush();
}

void FleetPublisher::PublishAdapters() {
  SendAdapters(m_state.Adapters());
}

void FleetPublisher::SendAdapters(const QList<ListedAdapter>& adapters) {
  m_adaptersPayload = Compact(AdaptersJson(adapters));
  m_adaptersSent = SendRetained(AdaptersTopic(m_prefix, m_name), m_adaptersPayload);
}

void FleetPublisher::PublishAnnouncements(const QList<AcceptedAnnouncement>& batch, const QDateTime& heard) {
  if (!m_publishAnnouncements) return;
  const QByteArray topic = AnnouncementsTopic(m_prefix, m_name);
  for (const AcceptedAnnouncement& accepted : batch) {
    // An adapter index that the state does not know gives a null address; the announcement still
    // goes out.
    const ListedAdapter* adapter = m_state.Adapter(accepted.adapterIndex);
    const QJsonValue adapterAddress =
        adapter ? QJsonValue(QString::fromStdString(DottedAddress(AdapterAddressValue(adapter->ipAddress))))
                : QJsonValue();
    if (!m_send(topic, Compact(AnnouncementJson(accepted, heard, adapterAddress)), false)) ++m_dropped;
  }
}

void FleetPublisher::PublishUnit(const FleetUnit& unit) {
  Update(unit, false);
}

void FleetPublisher::PublishFinal(const std::vector<FleetUnit>& units) {
  for (const FleetUnit& unit : units) Update(unit, true);
}

void FleetPublisher::Update(const FleetUnit& unit, bool now) {
  const auto [it, isNew] = m_units.try_emplace(unit.unitAddress);
  UnitEntry& entry = it->second;
  const bool urgent = isNew || entry.latest.DiffersBeyondHeard(unit);
  // The same state told twice (a tick's announcements and its unit-life changes) is one message.
  const bool same =
      !urgent && entry.latest.lastHeard == unit.lastHeard && entry.latest.announcements == unit.announcements;
  // A repeated state is skipped, except at the end when it has not gone out yet: then it must
  // pass, to be made urgent.
  if (same && !(now && !entry.sent)) return;
  entry.latest = unit;
  entry.sent = false;
  // Urgency lasts until the unit is sent, so a later update of lastHeard alone cannot delay a
  // change that is still waiting.
  entry.urgent = entry.urgent || urgent || now;
  // A clear still owed to this address would otherwise go out later and remove the state published
  // here.
  m_toClear.erase(unit.unitAddress);
  // Sent at 0 s and heard again at 2 s and 4 s, a unit waits; the state from 4 s replaces the one
  // from 2 s, and a Flush from 5 s on sends it.
  if (entry.urgent || m_clock() - entry.lastSent >= kUnitHeardInterval) {
    // An address already in m_waiting stays listed; the next Flush sees that it was sent and drops
    // it.
    if (SendUnit(entry)) return;
  }
  Wait(unit.unitAddress, entry);
}

bool FleetPublisher::SendUnit(UnitEntry& entry) {
  if (!SendRetained(UnitTopic(m_prefix, m_name, entry.latest.unitAddress),
                    Compact(FleetUnitJson(entry.latest))))
    return false;
  entry.sent = true;
  entry.urgent = false;
  // Set only after a successful send, so a refused one does not start a new interval.
  entry.lastSent = m_clock();
  return true;
}

void FleetPublisher::Wait(std::uint32_t address, UnitEntry& entry) {
  // Keeps each address in the list once, however many updates arrive while it waits.
  if (entry.waiting) return;
  entry.waiting = true;
  m_waiting.push_back(address);
}

void FleetPublisher::ClearUnits() {
  // The addresses are noted before the map is emptied, and join clears still owed from before. The
  // waiting list goes together with the entries, whose waiting flags are lost with them.
  for (const auto& [address, entry] : m_units) m_toClear.insert(address);
  m_units.clear();
  m_waiting.clear();
  Flush();
}

void FleetPublisher::OnRestarted() {
  // Set before the status is built, since the payload carries it.
  m_runStarted = QDateTime::currentDateTime();
  m_statusSent = SendRetained(StatusTopicName(), OnlinePayload());
  // The restart's records follow when it lists them; a restart may find none.
  SendAdapters({});
  ClearUnits();
}

void FleetPublisher::PublishOffline() {
  // Flushing first lets waiting units go out ahead of the offline status. After that, m_ended
  // keeps OnOwnStatus from answering another instance's offline with an online of ours.
  Flush();
  m_ended = true;
  SendRetained(StatusTopicName(), OfflinePayload());
}

QByteArray FleetPublisher::OwnUnitsFilter() const {
  return (m_prefix + QLatin1Char('/') + m_name + QLatin1String("/units/+")).toUtf8();
}

void FleetPublisher::BeginSweep() {
  m_sweepUntil = m_clock() + kSweepWindow;
}

void FleetPublisher::OnOwnMessage(const QByteArray& topic, const QByteArray& payload, bool retained) {
  const std::optional<FleetTopic> parsed = ParseFleetTopic(m_prefix, topic);
  if (!parsed || parsed->scanner != m_name) return;
  if (parsed->kind == FleetTopic::Kind::Status) {
    OnOwnStatus(payload);
    return;
  }
  // A message that is not retained is live traffic rather than a leftover, an empty payload is a
  // topic already cleared, and an address in m_units belongs to this run.
  if (parsed->kind != FleetTopic::Kind::Unit || !retained || payload.isEmpty() || m_clock() >= m_sweepUntil ||
      !m_othersOnline.isEmpty() || m_units.contains(parsed->unitAddress))
    return;
  m_toClear.insert(parsed->unitAddress);
  Flush();
}

void FleetPublisher::OnOwnStatus(const QByteArray& payload) {
  const QJsonObject status = QJsonDocument::fromJson(payload).object();
  const QString instance = status.value(QStringLiteral("instance")).toString();
  // A payload that is not a JSON object yields an empty instance and is ignored here, as is the
  // echo of our own status.
  if (instance.isEmpty() || instance == m_instance || instance.size() > kMaxInstanceLength) return;
  if (status.value(QStringLiteral("state")) == QLatin1String("online")) {
    if (static_cast<std::size_t>(m_othersOnline.size()) < kMaxLiveInstances) m_othersOnline.insert(instance);
    // Unlike m_othersOnline this set is not reduced when an instance goes offline, so one that
    // comes back is not told again. Both sets stop growing at kMaxLiveInstances.
    if (!m_reportedInstances.contains(instance) &&
        static_cast<std::size_t>(m_reportedInstances.size()) < kMaxLiveInstances) {
      m_reportedInstances.insert(instance);
      emit anotherInstance(instance);
    }
  } else {
    m_othersOnline.remove(instance);
    if (!m_ended) m_statusSent = SendRetained(StatusTopicName(), OnlinePayload());
  }
}

void FleetPublisher::Flush() {
  if (!m_statusSent) m_statusSent = SendRetained(StatusTopicName(), OnlinePayload());
  if (!m_adaptersSent) m_adaptersSent = SendRetained(AdaptersTopic(m_prefix, m_name), m_adaptersPayload);
  for (auto it = m_toClear.begin(); it != m_toClear.end();) {
    // The first refusal ends the loop; the addresses left in the set are tried again at the next
    // Flush.
    if (!SendRetained(UnitTopic(m_prefix, m_name, *it), QByteArray())) break;
    it = m_toClear.erase(it);
  }
  const auto now = m_clock();
  std::size_t kept = 0;
  bool blocked = false;
  // Compacts the list in place: with A, B and C waiting and only B sent, A and C move to the front
  // and resize cuts the rest. Addresses without a unit fall out as well.
  for (const std::uint32_t address : m_waiting) {
    const auto found = m_units.find(address);
    if (found == m_units.end()) continue;
    UnitEntry& entry = found->second;
    // After one refusal no further unit is tried in this pass, but the loop runs on so that the
    // remaining addresses are kept.
    if (!entry.sent && !blocked && (entry.urgent || now - entry.lastSent >= kUnitHeardInterval))
      blocked = !SendUnit(entry);
    if (entry.sent) {
      entry.waiting = false;
      continue;
    }
    m_waiting[kept++] = address;
  }
  m_waiting.resize(kept);
  ReportDrops();
}

void FleetPublisher::ReportDrops() {
  if (m_dropped == m_reportedDrops) return;
  const auto now = m_clock();
  // Returning here leaves m_reportedDrops unchanged, so a later Flush still reports these drops.
  // The total is told, not the increase: 3 drops and then 2 more are reported as 3 and 5.
  if (now - m_lastDropReport < kDropReportPeriod) return;
  m_lastDropReport = now;
  m_reportedDrops = m_dropped;
  emit publishDropped(m_dropped);
}
