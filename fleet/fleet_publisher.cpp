#include "fleet_publisher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>
#include <algorithm>

#include "display_text.h"
#include "event_schema.h"
#include "fleet_topics.h"
#include "fleet_unit.h"
#include "json_encoder.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kFlushPeriod = 250ms;
constexpr auto kDropReportPeriod = 1s;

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
  return StatusPayload("online", true);
}

QByteArray FleetPublisher::OfflinePayload() const {
  return StatusPayload("offline", true);
}

// `times`: with the time it is made and the run's start (the will has neither).
QByteArray FleetPublisher::StatusPayload(std::string_view state, bool times) const {
  using namespace field;
  std::string payload;
  JsonEncoder json(payload);
  json.StartObject();
  json.Attr(kInstance, m_instance.toStdString());
  if (times) json.Attr(kRunStarted, Timestamp{m_runStarted.toMSecsSinceEpoch()});
  json.Attr(kScanner, m_name.toStdString());
  json.Attr(kState, state);
  if (times) json.Attr(kTime, Timestamp{QDateTime::currentMSecsSinceEpoch()});
  json.End();
  return QByteArray(payload.data(), static_cast<qsizetype>(payload.size()));
}

QByteArray FleetPublisher::WillPayload() const {
  return StatusPayload("offline", false);
}

bool FleetPublisher::SendRetained(const QByteArray& topic, const QByteArray& payload) {
  return m_send(topic, payload, true);
}

void FleetPublisher::OnConnected() {
  m_statusSent = SendRetained(StatusTopicName(), OnlinePayload());
  m_adaptersSent =
      m_adaptersPayload.isEmpty() || SendRetained(AdaptersTopic(m_prefix, m_name), m_adaptersPayload);
  for (auto& [address, entry] : m_units) {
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
  m_adaptersPayload = AdaptersPayload(adapters);
  m_adaptersSent = SendRetained(AdaptersTopic(m_prefix, m_name), m_adaptersPayload);
}

void FleetPublisher::PublishAnnouncements(const QList<AcceptedAnnouncement>& batch, const QDateTime& heard) {
  if (!m_publishAnnouncements) return;
  const QByteArray topic = AnnouncementsTopic(m_prefix, m_name);
  for (const AcceptedAnnouncement& accepted : batch) {
    const ListedAdapter* adapter = m_state.Adapter(accepted.adapterIndex);
    const std::optional<std::string> adapterAddress =
        adapter ? std::optional(DottedAddress(AdapterAddressValue(adapter->ipAddress))) : std::nullopt;
    if (!m_send(topic, AnnouncementPayload(accepted, heard, adapterAddress), false)) ++m_dropped;
  }
}

void FleetPublisher::PublishUnit(int unit) {
  Update(unit, false);
}

void FleetPublisher::PublishFinal() {
  for (int unit = 0; unit < m_state.FoundCount(); ++unit) Update(unit, true);
}

FleetPublisher::UnitFacts FleetPublisher::FactsOf(const UnitRecord& record) {
  return {record.latestTextId, record.latestSerialNumber, record.adapters, record.latestUnitId, record.silent,
          record.conflict};
}

void FleetPublisher::Update(int unit, bool now) {
  if (unit < 0 || unit >= m_state.FoundCount()) return;
  const UnitRecord& record = m_state.Units().Unit(unit);
  const auto [it, isNew] = m_units.try_emplace(record.address);
  UnitEntry& entry = it->second;
  const bool urgent = isNew || FactsOf(record) != entry.sentFacts;
  // The same state told twice (a tick's announcements and its unit-life changes) is one message.
  if (entry.sent && !urgent && record.lastHeardWallMs == entry.sentLastHeardWallMs &&
      record.announcements == entry.sentAnnouncements)
    return;
  entry.unit = unit;
  entry.sent = false;
  entry.urgent = entry.urgent || urgent || now;
  m_toClear.erase(record.address);
  if (entry.urgent || m_clock() - entry.lastSent >= kUnitHeardInterval) {
    if (SendUnit(record.address, entry)) return;
  }
  Wait(record.address, entry);
}

bool FleetPublisher::SendUnit(std::uint32_t address, UnitEntry& entry) {
  const UnitRegistry& units = m_state.Units();
  if (!SendRetained(UnitTopic(m_prefix, m_name, address), UnitStatePayload(FleetUnitOf(units, entry.unit))))
    return false;
  const UnitRecord& record = units.Unit(entry.unit);
  entry.sentFacts = FactsOf(record);
  entry.sentLastHeardWallMs = record.lastHeardWallMs;
  entry.sentAnnouncements = record.announcements;
  entry.sent = true;
  entry.urgent = false;
  entry.lastSent = m_clock();
  return true;
}

void FleetPublisher::Wait(std::uint32_t address, UnitEntry& entry) {
  if (entry.waiting) return;
  entry.waiting = true;
  m_waiting.push_back(address);
}

void FleetPublisher::ClearUnits() {
  for (const auto& [address, entry] : m_units) m_toClear.insert(address);
  m_units.clear();
  m_waiting.clear();
  Flush();
}

void FleetPublisher::OnRestarted() {
  m_runStarted = QDateTime::currentDateTime();
  m_statusSent = SendRetained(StatusTopicName(), OnlinePayload());
  // The restart's records follow when it lists them; a restart may find none.
  SendAdapters({});
  ClearUnits();
}

void FleetPublisher::PublishOffline() {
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
  if (parsed->kind != FleetTopic::Kind::Unit || !retained || payload.isEmpty() || m_clock() >= m_sweepUntil ||
      !m_othersOnline.isEmpty() || m_units.contains(parsed->unitAddress))
    return;
  m_toClear.insert(parsed->unitAddress);
  Flush();
}

void FleetPublisher::OnOwnStatus(const QByteArray& payload) {
  const QJsonObject status = QJsonDocument::fromJson(payload).object();
  const QString instance = status.value(QStringLiteral("instance")).toString();
  if (instance.isEmpty() || instance == m_instance || instance.size() > kMaxInstanceLength) return;
  if (status.value(QStringLiteral("state")) == QLatin1String("online")) {
    if (static_cast<std::size_t>(m_othersOnline.size()) < kMaxLiveInstances) m_othersOnline.insert(instance);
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
    if (!SendRetained(UnitTopic(m_prefix, m_name, *it), QByteArray())) break;
    it = m_toClear.erase(it);
  }
  const auto now = m_clock();
  std::size_t kept = 0;
  bool blocked = false;
  for (const std::uint32_t address : m_waiting) {
    const auto found = m_units.find(address);
    if (found == m_units.end()) continue;
    UnitEntry& entry = found->second;
    if (!entry.sent && !blocked && (entry.urgent || now - entry.lastSent >= kUnitHeardInterval))
      blocked = !SendUnit(address, entry);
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
  if (now - m_lastDropReport < kDropReportPeriod) return;
  m_lastDropReport = now;
  m_reportedDrops = m_dropped;
  emit publishDropped(m_dropped);
}
