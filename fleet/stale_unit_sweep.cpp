/*
 * Runs a subscribe, wait, unsubscribe cycle, whose state lives in m_owed, m_pending and the window
 * timer. Begin subscribes, OnSubscribed matches the broker's answer by id and starts the timer,
 * and its timeout unsubscribes. OnDisconnected turns an unfinished cycle back into an owed one for
 * OnConnected.
 */
#include "stale_unit_sweep.h"

#include "mqtt_client.h"

StaleUnitSweep::StaleUnitSweep(MqttClient& client, QByteArray filter, std::chrono::milliseconds window,
                               std::function<void()> begin, QObject* parent)
    : QObject(parent), m_client(client), m_filter(std::move(filter)), m_begin(std::move(begin)) {
  m_window.setSingleShot(true);
  m_window.setInterval(window);
  connect(&m_window, &QTimer::timeout, this, [this] { m_client.Unsubscribe(m_filter); });
  connect(&client, &MqttClient::subscribed, this, &StaleUnitSweep::OnSubscribed);
}

void StaleUnitSweep::Owe() {
  m_owed = true;
  if (m_client.IsConnected()) Begin();
}

void StaleUnitSweep::OnConnected() {
  if (m_owed) Begin();
}

void StaleUnitSweep::OnDisconnected() {
  if (m_pending < 0 && !m_window.isActive()) return;
  m_owed = true;
  m_pending = -1;
  m_window.stop();
}

void StaleUnitSweep::Begin() {
  const int id = m_client.Subscribe(m_filter);
  if (id < 0) return;  // the connection went meanwhile: once it is back
  m_owed = false;
  m_pending = id;
  // A window still running from an earlier sweep would otherwise end during this one and
  // unsubscribe the same filter.
  m_window.stop();
}

void StaleUnitSweep::OnSubscribed(int id, bool granted) {
  if (id != m_pending) return;
  m_pending = -1;
  if (!granted) {
    if (!m_refusalReported) emit refused(m_filter);
    m_refusalReported = true;
    return;
  }
  m_begin();
  m_window.start();
}
