/*
 * Connects the scan core to an MQTT broker: core signals become fleet messages and, if asked for,
 * Home Assistant discovery configs, all over one client. The constructor builds the publishers,
 * the client and the sweeps and wires them together; Start then opens the connection. Each new
 * connection makes the publishers announce themselves and lets the sweeps proceed, while a lost
 * one is reported once and the scan continues. Finish sends the last states within a fixed time,
 * and the destructor stops the client.
 */
#include "scan_publishing.h"

#include "kelo_version.h"
#include "mqtt_settings.h"
#include "notice.h"

namespace {

constexpr int kOutgoingLimit = 10000;  // messages handed to the connection and not yet written
// The final unit states, the offline status and the disconnect, with the client's last loop turn
// (100 ms): ending stays within a second whatever the broker does.
constexpr std::chrono::milliseconds kFinishTime{900};

}  // namespace

ScanPublishing::ScanPublishing(const TerminalOptions& options, CKeloScanCore& core, ScanWriter& out,
                               std::function<void()> onFailure,
                               HaDiscoveryPublisher::InventoryKnows inventoryKnows)
    : m_options(options), m_out(out), m_onFailure(std::move(onFailure)) {
  const BrokerUrl& broker = *options.publish;
  // Made before the client, because the client's settings need the publisher's status topic and
  // will. The callback reads m_client only when called, so nothing may be published until the
  // client exists further down.
  m_publisher = std::make_unique<FleetPublisher>(
      core.State(), broker.prefix, options.name, options.publishAnnouncements,
      [this](const QByteArray& topic, const QByteArray& payload, bool retain) {
        return m_client->Publish(topic, payload, retain, kOutgoingLimit);
      });
  FleetPublisher* publisher = m_publisher.get();
  MqttSettings settings = MqttSettingsFrom(options, broker);
  // The broker publishes the will by itself if the connection breaks without a proper disconnect,
  // so subscribers still learn that this scanner has gone.
  settings.will = MqttSettings::Will{publisher->StatusTopicName(), publisher->WillPayload()};
  m_client = std::make_unique<MqttClient>(settings);
  MqttClient* client = m_client.get();
  // Its own status, to see another instance publishing under the same name.
  QStringList subscriptions{QString::fromUtf8(publisher->StatusTopicName())};
  QObject::connect(client, &MqttClient::messageReceived, publisher, &FleetPublisher::OnOwnMessage);
  // Runs after the client is made, since StartDiscovery connects to its signals, and before
  // SetSubscriptions, so that the birth topic is in the list.
  if (options.haDiscoveryPrefix)
    subscriptions << StartDiscovery(core, *options.haDiscoveryPrefix, std::move(inventoryKnows));
  client->SetSubscriptions(subscriptions);
  // Here and below, the publisher is the context object of the connection, so Qt drops the handler
  // when the publisher is destroyed.
  QObject::connect(publisher, &FleetPublisher::anotherInstance, publisher, [this](const QString& instance) {
    Notice(QStringLiteral("warning: another scanner is publishing as %1 (instance %2); give each scanner "
                          "its own --name")
               .arg(m_options.name, instance));
  });
  m_sweep =
      std::make_unique<StaleUnitSweep>(*client, publisher->OwnUnitsFilter(), FleetPublisher::kSweepWindow,
                                       [publisher] { publisher->BeginSweep(); });
  StaleUnitSweep* sweep = m_sweep.get();
  QObject::connect(sweep, &StaleUnitSweep::refused, publisher, [](const QByteArray& filter) {
    Notice(QStringLiteral("the broker refused the subscription to %1: unit states an earlier run left there "
                          "are not cleared; the scan goes on")
               .arg(QString::fromUtf8(filter)));
  });

  // Both signals call the same slot, so any change or addition publishes the adapters anew.
  for (const auto adaptersChanged : {&CKeloScanCore::adapterChanged, &CKeloScanCore::adapterAdded})
    QObject::connect(&core, adaptersChanged, publisher, &FleetPublisher::PublishAdapters);
  QObject::connect(&core, &CKeloScanCore::adaptersListed, publisher, &FleetPublisher::PublishAdapters);
  QObject::connect(&core, &CKeloScanCore::announcementsAccepted, publisher,
                   [publisher](const QList<AcceptedAnnouncement>& batch) {
                     // The time is taken once per batch, so all announcements in it are published
                     // with the same one.
                     publisher->PublishAnnouncements(batch, QDateTime::currentDateTime());
                   });
  // m_discovery is null without a discovery prefix, and the feed gets that null pointer. This has
  // to stay after StartDiscovery, or the feed would never see the discovery publisher.
  m_unitFeed = std::make_unique<FleetUnitFeed>(*publisher, m_discovery.get());
  FleetUnitFeed* feed = m_unitFeed.get();
  // Second handler for this signal. Qt calls handlers in the order they were connected, so the
  // announcements of a batch are published before the feed hears of it.
  QObject::connect(&core, &CKeloScanCore::announcementsAccepted, publisher,
                   [feed](const QList<AcceptedAnnouncement>& batch) { feed->Heard(batch); });
  QObject::connect(&core, &CKeloScanCore::unitEventsReported, publisher,
                   [feed](const QList<UnitEvent>& events) { feed->Changed(events); });
  // A restart resets both publishers and then makes the unit sweep due again. The discovery sweep
  // is made due only once, in StartDiscovery.
  QObject::connect(&core, &CKeloScanCore::restarted, publisher, [this, publisher, sweep] {
    publisher->OnRestarted();
    if (m_discovery) m_discovery->OnRestarted();
    sweep->Owe();
  });
  QObject::connect(publisher, &FleetPublisher::publishDropped, publisher,
                   [this](quint64 total) { m_out.PublishDropped(total); });

  // The handler keeps its own copy of the broker, as the reference above ends with the
  // constructor.
  QObject::connect(client, &MqttClient::connected, publisher, [this, broker] {
    // Clearing this lets the next outage be reported again.
    m_reportedDown = false;
    m_announcedConnection = true;
    Notice(QStringLiteral("publishing to %1 as %2").arg(broker.Display(), m_options.name));
    if (broker.SendsPasswordInClear())
      Notice(QStringLiteral(
          "warning: the password travels to the broker unencrypted; use mqtts:// beyond a trusted network"));
    m_publisher->OnConnected();
    m_sweep->OnConnected();
    // The discovery publisher and its sweep are created together, so this one check covers both.
    if (!m_discovery) return;
    m_discovery->OnConnected();
    m_discoverySweep->OnConnected();
  });
  QObject::connect(client, &MqttClient::disconnected, publisher, [this](const QString& reason) {
    m_announcedConnection = false;
    // The sweeps are told of each disconnect, even when the notice below is held back.
    m_sweep->OnDisconnected();
    if (m_discoverySweep) m_discoverySweep->OnDisconnected();
    // Only the first disconnect since the last connection is told: three in a row print one
    // notice, and the next successful connection resets this.
    if (m_reportedDown) return;
    m_reportedDown = true;
    Notice(reason + QStringLiteral("; trying again, the scan goes on"));
  });
  // Unlike a disconnect, a failure is handed to the owner through the callback, after its message
  // has been printed.
  QObject::connect(client, &MqttClient::failed, publisher, [this](const QString& message) {
    Notice(message);
    m_onFailure();
  });
}

// Home Assistant's discovery beside the fleet topics, on the same connection; returns the topic it
// listens to on every connection: Home Assistant's birth message, which asks for every config again.
QString ScanPublishing::StartDiscovery(const CKeloScanCore& core, const QString& prefix,
                                       HaDiscoveryPublisher::InventoryKnows inventoryKnows) {
  m_discovery = std::make_unique<HaDiscoveryPublisher>(
      core.State(),
      HaScanner{prefix, m_options.publish->prefix, m_options.name, QStringLiteral(KELO_VERSION)},
      [this](const QByteArray& topic, const QByteArray& payload, bool retain) {
        // Goes through the same client with the same limit as the fleet topics, so both publishers
        // share one allowance of waiting messages.
        return m_client->Publish(topic, payload, retain, kOutgoingLimit);
      },
      std::move(inventoryKnows));
  HaDiscoveryPublisher* discovery = m_discovery.get();
  QObject::connect(m_client.get(), &MqttClient::messageReceived, discovery, &HaDiscoveryPublisher::OnMessage);
  m_discoverySweep =
      std::make_unique<StaleUnitSweep>(*m_client, discovery->UnitConfigFilter(), FleetPublisher::kSweepWindow,
                                       [discovery] { discovery->BeginSweep(FleetPublisher::kSweepWindow); });
  QObject::connect(m_discoverySweep.get(), &StaleUnitSweep::refused, discovery, [](const QByteArray& filter) {
    Notice(QStringLiteral("the broker refused the subscription to %1: the Home Assistant configs of units "
                          "an earlier run left there are kept as they are; the scan goes on")
               .arg(QString::fromUtf8(filter)));
  });
  // Due from the start, before any connection, so that configs left by an earlier run are looked
  // for once the broker is reached.
  m_discoverySweep->Owe();
  return QString::fromUtf8(discovery->BirthTopic());
}

// The body runs before any member is destroyed, so the client is stopped while the objects its
// signals and callbacks use still exist.
ScanPublishing::~ScanPublishing() {
  m_client->Stop();
}

// Call once the constructor has finished. On false the reason has already been printed, and the
// failure callback is not called from here.
bool ScanPublishing::Start() {
  QString error;
  if (m_client->Start(&error)) return true;
  Notice(error);
  return false;
}

void ScanPublishing::Finish() {
  // One deadline covers all the steps below. Of the 900 ms, connecting may use the first 450 (the
  // deadline less half of the time), which leaves at least about 450 for the final messages if the
  // wait ends on time.
  const auto deadline = std::chrono::steady_clock::now() + kFinishTime;
  // A run that ends while the connection is being made still tells the broker, if it comes in time.
  if (m_client->WaitConnected(deadline - kFinishTime / 2) && !m_announcedConnection) {
    // The connection is up but the connected handler has not run for it, so its announcements are
    // made here. The sweeps are left out, as the run is ending.
    m_publisher->OnConnected();
    if (m_discovery) m_discovery->OnConnected();
  }
  // Waiting discovery messages go out first, then the final unit states, and the offline status
  // last, so that it closes what subscribers see.
  if (m_discovery) m_discovery->Flush();
  m_publisher->PublishFinal();
  // Sent explicitly because a broker discards the will when the client disconnects properly.
  m_publisher->PublishOffline();
  // The client gets only what is left of the 900 ms: if the steps above took 300, it has 600 to
  // write out and disconnect.
  m_client->Stop(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
}
