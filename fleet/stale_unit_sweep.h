#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class MqttClient;

// After each start (or restart, when owed again), reads retained topics of this scanner back for a
// few seconds, so that its publisher clears what an earlier run left there (see
// FleetPublisher::BeginSweep and HaDiscoveryPublisher::BeginSweep), then stops reading them. A sweep
// that the connection interrupts is done again on the next one.
class StaleUnitSweep : public QObject {
  Q_OBJECT

 public:
  // `begin` runs when the broker granted the subscription to `filter`: the window starts, and the
  // broker sends what it retains there.
  StaleUnitSweep(MqttClient& client, QByteArray filter, std::chrono::milliseconds window,
                 std::function<void()> begin, QObject* parent = nullptr);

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
  QByteArray m_filter;
  std::function<void()> m_begin;
  bool m_owed = false;
  int m_pending = -1;  // the subscription the broker has not answered yet
  bool m_refusalReported = false;
  QTimer m_window;
};
