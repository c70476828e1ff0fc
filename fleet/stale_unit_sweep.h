#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class FleetPublisher;
class MqttClient;

// After each start or restart, reads this scanner's own retained unit topics back for a few seconds,
// so that the publisher clears the units an earlier run left there (see FleetPublisher::BeginSweep),
// then stops reading them. A sweep that the connection interrupts is done again on the next one.
class StaleUnitSweep : public QObject {
  Q_OBJECT

 public:
  StaleUnitSweep(MqttClient& client, FleetPublisher& publisher, QObject* parent = nullptr);

  // A run starts: sweep now if connected, else once connected.
  void Owe();
  void OnConnected();
  void OnDisconnected();

 signals:
  // The broker refused the subscription; reported once.
  void refused(const QByteArray& filter);

 private:
  void Begin();
  void OnSubscribed(int id, bool granted);

  MqttClient& m_client;
  FleetPublisher& m_publisher;
  QByteArray m_filter;
  bool m_owed = false;
  int m_pending = -1;  // the subscription the broker has not answered yet
  bool m_refusalReported = false;
  QTimer m_window;
};
