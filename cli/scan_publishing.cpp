#include "scan_publishing.h"

#include "mqtt_settings.h"

namespace {

constexpr int kOutgoingLimit = 10000;  // messages handed to the connection and not yet written

void Notice(const QString& text) {
  std::fprintf(stderr, "keloscanner: %s\n", qPrintable(text));
}

}  // namespace

ScanPublishing::ScanPublishing(const TerminalOptions& options, CKeloScanCore& core, ScanWriter& out,
                               std::function<void()> onFailure)
    : m_options(options), m_out(out), m_onFailure(std::move(onFailure)) {
  const BrokerUrl& broker = *options.publish;
  m_publisher = std::make_unique<FleetPublisher>(
      broker.prefix, options.name, options.publishAnnouncements,
      [this](const QByteArray& topic, const QByteArray& payload, bool retain) {
        return m_client->Publish(topic, payload, retain, kOutgoingLimit);
      });
  FleetPublisher* publisher = m_publisher.get();
  MqttSettings settings = MqttSettingsFrom(options, broker);
  settings.will = MqttSettings::Will{publisher->StatusTopicName(), publisher->OfflinePayload()};
  m_client = std::make_unique<MqttClient>(settings);
  MqttClient* client = m_client.get();

  QObject::connect(&core, &CKeloScanCore::adaptersListed, publisher, &FleetPublisher::PublishAdapters);
  QObject::connect(&core, &CKeloScanCore::announcementsAccepted, publisher,
                   [publisher](const QList<AcceptedAnnouncement>& batch) {
                     publisher->PublishAnnouncements(batch, QDateTime::currentDateTime());
                   });
  m_unitFeed = std::make_unique<FleetUnitFeed>(*publisher);
  FleetUnitFeed* feed = m_unitFeed.get();
  QObject::connect(
      &core, &CKeloScanCore::announcementsAccepted, publisher,
      [feed, &core](const QList<AcceptedAnnouncement>& batch) { feed->Heard(core.Units(), batch); });
  QObject::connect(&core, &CKeloScanCore::unitEventsReported, publisher,
                   [feed, &core](const QList<UnitEvent>& events) { feed->Changed(core.Units(), events); });
  QObject::connect(&core, &CKeloScanCore::restarted, publisher, &FleetPublisher::ClearUnits);
  QObject::connect(publisher, &FleetPublisher::publishDropped, publisher,
                   [this](quint64 total) { m_out.PublishDropped(total); });

  QObject::connect(client, &MqttClient::connected, publisher, [this, broker] {
    m_reportedDown = false;
    Notice(QStringLiteral("publishing to %1 as %2").arg(broker.Display(), m_options.name));
    if (broker.SendsPasswordInClear())
      Notice(QStringLiteral(
          "warning: the password travels to the broker unencrypted; use mqtts:// beyond a trusted network"));
    m_publisher->OnConnected();
  });
  QObject::connect(client, &MqttClient::disconnected, publisher, [this](const QString& reason) {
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
  m_publisher->PublishOffline();
  m_client->Stop();
}
