#include "scan_publishing.h"

#include "mqtt_settings.h"
#include "notice.h"

namespace {

constexpr int kOutgoingLimit = 10000;  // messages handed to the connection and not yet written
// The final unit states, the offline status and the disconnect, with the client's last loop turn
// (100 ms): ending stays within a second whatever the broker does.
constexpr std::chrono::milliseconds kFinishTime{900};

}  // namespace

ScanPublishing::ScanPublishing(const TerminalOptions& options, CKeloScanCore& core, ScanWriter& out,
                               std::function<void()> onFailure)
    : m_options(options), m_core(core), m_out(out), m_onFailure(std::move(onFailure)) {
  const BrokerUrl& broker = *options.publish;
  m_publisher = std::make_unique<FleetPublisher>(
      core.State(), broker.prefix, options.name, options.publishAnnouncements,
      [this](const QByteArray& topic, const QByteArray& payload, bool retain) {
        return m_client->Publish(topic, payload, retain, kOutgoingLimit);
      });
  FleetPublisher* publisher = m_publisher.get();
  MqttSettings settings = MqttSettingsFrom(options, broker);
  settings.will = MqttSettings::Will{publisher->StatusTopicName(), publisher->WillPayload()};
  m_client = std::make_unique<MqttClient>(settings);
  MqttClient* client = m_client.get();
  // Its own status, to see another instance publishing under the same name.
  client->SetSubscriptions({QString::fromUtf8(publisher->StatusTopicName())});
  QObject::connect(client, &MqttClient::messageReceived, publisher, &FleetPublisher::OnOwnMessage);
  QObject::connect(publisher, &FleetPublisher::anotherInstance, publisher, [this](const QString& instance) {
    Notice(QStringLiteral("warning: another scanner is publishing as %1 (instance %2); give each scanner "
                          "its own --name")
               .arg(m_options.name, instance));
  });
  m_sweep = std::make_unique<StaleUnitSweep>(*client, *publisher);
  StaleUnitSweep* sweep = m_sweep.get();
  QObject::connect(sweep, &StaleUnitSweep::refused, publisher, [](const QByteArray& filter) {
    Notice(QStringLiteral("the broker refused the subscription to %1: unit states an earlier run left there "
                          "are not cleared; the scan goes on")
               .arg(QString::fromUtf8(filter)));
  });

  for (const auto adaptersChanged : {&CKeloScanCore::adapterChanged, &CKeloScanCore::adapterAdded})
    QObject::connect(&core, adaptersChanged, publisher, &FleetPublisher::PublishAdapters);
  QObject::connect(&core, &CKeloScanCore::adaptersListed, publisher, &FleetPublisher::PublishAdapters);
  QObject::connect(&core, &CKeloScanCore::announcementsAccepted, publisher,
                   [publisher](const QList<AcceptedAnnouncement>& batch) {
                     publisher->PublishAnnouncements(batch, QDateTime::currentDateTime());
                   });
  m_unitFeed = std::make_unique<FleetUnitFeed>(*publisher);
  FleetUnitFeed* feed = m_unitFeed.get();
  QObject::connect(
      &core, &CKeloScanCore::announcementsAccepted, publisher,
      [feed, &core](const QList<AcceptedAnnouncement>& batch) { feed->Heard(core.State().Units(), batch); });
  QObject::connect(
      &core, &CKeloScanCore::unitEventsReported, publisher,
      [feed, &core](const QList<UnitEvent>& events) { feed->Changed(core.State().Units(), events); });
  QObject::connect(&core, &CKeloScanCore::restarted, publisher, [publisher, sweep] {
    publisher->OnRestarted();
    sweep->Owe();
  });
  QObject::connect(publisher, &FleetPublisher::publishDropped, publisher,
                   [this](quint64 total) { m_out.PublishDropped(total); });

  QObject::connect(client, &MqttClient::connected, publisher, [this, broker] {
    m_reportedDown = false;
    m_announcedConnection = true;
    Notice(QStringLiteral("publishing to %1 as %2").arg(broker.Display(), m_options.name));
    if (broker.SendsPasswordInClear())
      Notice(QStringLiteral(
          "warning: the password travels to the broker unencrypted; use mqtts:// beyond a trusted network"));
    m_publisher->OnConnected();
    m_sweep->OnConnected();
  });
  QObject::connect(client, &MqttClient::disconnected, publisher, [this](const QString& reason) {
    m_announcedConnection = false;
    m_sweep->OnDisconnected();
    if (m_reportedDown) return;
    m_reportedDown = true;
    Notice(reason + QStringLiteral("; trying again, the scan goes on"));
  });
  QObject::connect(client, &MqttClient::failed, publisher, [this](const QString& message) {
    Notice(message);
    m_onFailure();
  });
}

ScanPublishing::~ScanPublishing() {
  m_client->Stop();
}

bool ScanPublishing::Start() {
  QString error;
  if (m_client->Start(&error)) return true;
  Notice(error);
  return false;
}

void ScanPublishing::Finish() {
  const auto deadline = std::chrono::steady_clock::now() + kFinishTime;
  // A run that ends while the connection is being made still tells the broker, if it comes in time.
  if (m_client->WaitConnected(deadline - kFinishTime / 2) && !m_announcedConnection)
    m_publisher->OnConnected();
  std::vector<FleetUnit> units;
  const UnitRegistry& registry = m_core.State().Units();
  units.reserve(static_cast<std::size_t>(registry.Count()));
  for (int index = 0; index < registry.Count(); ++index) units.push_back(FleetUnitOf(registry, index));
  m_publisher->PublishFinal(units);
  m_publisher->PublishOffline();
  m_client->Stop(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
}
