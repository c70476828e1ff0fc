#include "mqtt_client.h"

#include <mosquitto.h>

#include <QFileInfo>
#include <QMetaObject>
#include <cstring>
#include <mutex>

namespace {

using namespace std::chrono_literals;

constexpr auto kFirstBackoff = 500ms;
constexpr auto kMaxBackoff = 2000ms;
constexpr int kLoopTimeoutMs = 100;
constexpr int kConnackServerUnavailable = 3;
constexpr int kSubscriptionRefused = 0x80;  // SUBACK's return code for a refused filter

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

QString ErrorText(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(errno));
  return QString::fromUtf8(mosquitto_strerror(rc));
}

bool ReadableFile(const QString& path, const char* option, QString* error) {
  if (path.isEmpty() || QFileInfo(path).isReadable()) return true;
  *error = QStringLiteral("%1: cannot read '%2'").arg(QLatin1String(option), path);
  return false;
}

}  // namespace

MqttClient::MqttClient(MqttSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)) {
  InitLibrary();
}

MqttClient::~MqttClient() {
  Stop();
  if (m_mosq && !m_detached) mosquitto_destroy(m_mosq);
  // A thread left running may still be in a handshake that reports to the TLS context.
  if (m_detached) static_cast<void>(m_tls.release());
}

bool MqttClient::Start(QString* error) {
  const BrokerUrl& broker = m_settings.broker;
  if (!ReadableFile(m_settings.caFile, "--mqtt-ca", error) ||
      !ReadableFile(m_settings.certFile, "--mqtt-cert", error) ||
      !ReadableFile(m_settings.keyFile, "--mqtt-key", error))
    return false;
  if (m_settings.certFile.isEmpty() != m_settings.keyFile.isEmpty()) {
    *error = QStringLiteral("--mqtt-cert and --mqtt-key go together");
    return false;
  }
  if (!broker.tls && (!m_settings.caFile.isEmpty() || !m_settings.certFile.isEmpty())) {
    *error = QStringLiteral("--mqtt-ca, --mqtt-cert and --mqtt-key need an mqtts:// broker URL");
    return false;
  }

  const QByteArray clientId = m_settings.clientId.toUtf8();
  m_mosq = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
  if (!m_mosq) {
    *error = QStringLiteral("cannot create an MQTT client");
    return false;
  }
  mosquitto_threaded_set(m_mosq, true);
  mosquitto_connect_callback_set(m_mosq, &MqttClient::OnConnect);
  mosquitto_publish_callback_set(m_mosq, &MqttClient::OnPublish);
  mosquitto_message_callback_set(m_mosq, &MqttClient::OnMessage);
  mosquitto_subscribe_callback_set(m_mosq, &MqttClient::OnSubscribe);
  mosquitto_unsubscribe_callback_set(m_mosq, &MqttClient::OnUnsubscribe);

  if (!broker.userName.isEmpty()) {
    const QByteArray user = broker.userName.toUtf8();
    const QByteArray password = broker.password.value_or(QString()).toUtf8();
    mosquitto_username_pw_set(m_mosq, user.constData(), broker.password ? password.constData() : nullptr);
  }
  if (m_settings.will) {
    const MqttSettings::Will& will = *m_settings.will;
    mosquitto_will_set(m_mosq, will.topic.constData(), static_cast<int>(will.payload.size()),
                       will.payload.constData(), 1, true);
  }
  if (broker.tls) {
    m_tls =
        TlsContext::Create(broker.host, {m_settings.caFile, m_settings.certFile, m_settings.keyFile}, error);
    if (!m_tls) return false;
    // The context as it is: libmosquitto's defaults would replace its checks with its own.
    int rc = mosquitto_void_option(m_mosq, MOSQ_OPT_SSL_CTX, m_tls->Handle());
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_int_option(m_mosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    if (rc != MOSQ_ERR_SUCCESS) {
      *error = QStringLiteral("TLS set-up failed: %1").arg(ErrorText(rc));
      return false;
    }
    mosquitto_log_callback_set(m_mosq, &MqttClient::OnLog);
  }

  std::promise<void> finished;
  m_finished = finished.get_future();
  m_thread = std::thread([this, done = std::move(finished)]() mutable {
    Run();
    done.set_value();
  });
  return true;
}

QString MqttClient::Where() const {
  return m_settings.broker.host + QLatin1Char(':') + QString::number(m_settings.broker.port);
}

void MqttClient::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

bool MqttClient::WaitBackoff(std::chrono::milliseconds delay) {
  std::unique_lock lock(m_mutex);
  return !m_wake.wait_for(lock, delay, [this] { return m_stop.load(); });
}

void MqttClient::Run() {
  const QByteArray host = m_settings.broker.host.toUtf8();
  auto backoff = kFirstBackoff;
  bool first = true;
  bool stoppedConnected = false;
  while (!m_stop) {
    if (m_tls) m_tls->BeginAttempt();
    int rc = first ? mosquitto_connect(m_mosq, host.constData(), m_settings.broker.port,
                                       m_settings.keepAliveSeconds)
                   : mosquitto_reconnect(m_mosq);
    first = false;
    QString reason;
    bool accepted = false;  // the broker took this connection (CONNACK)
    if (rc == MOSQ_ERR_SUCCESS) {
      while (!m_stop && rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop(m_mosq, kLoopTimeoutMs, 1);
      accepted = m_connected.exchange(false);
      if (accepted) backoff = kFirstBackoff;
      if (m_stop) {
        stoppedConnected = accepted && rc == MOSQ_ERR_SUCCESS;
        break;
      }
      reason = QStringLiteral("connection to the broker at %1 lost (%2)").arg(Where(), ErrorText(rc));
    } else {
      reason = QStringLiteral("cannot reach the broker at %1 (%2)").arg(Where(), ErrorText(rc));
    }
    if (const int code = m_refusal.load()) {
      const QString message = QStringLiteral("the broker at %1 refused the connection: %2")
                                  .arg(Where(), QString::fromUtf8(mosquitto_connack_string(code)));
      Post([this, message] { emit failed(message); });
      return;
    }
    // A connection the broker never accepted may have failed in TLS: that does not pass by itself.
    std::optional<QString> tlsFailure = m_tls && !accepted ? m_tls->Failure() : std::nullopt;
    if (!tlsFailure && rc == MOSQ_ERR_TLS) tlsFailure = QStringLiteral("TLS failed");
    if (tlsFailure) {
      const QString message =
          QStringLiteral("TLS connection to the broker at %1 failed: %2").arg(Where(), *tlsFailure);
      Post([this, message] { emit failed(message); });
      return;
    }
    Post([this, reason] { emit disconnected(reason); });
    if (!WaitBackoff(backoff)) break;
    backoff = std::min(backoff * 2, kMaxBackoff);
  }
  // Stopping: what is queued (the last status among it) goes out before the clean disconnect, within
  // the time Stop allows.
  const std::chrono::steady_clock::time_point deadline{m_stopDeadline.load()};
  if (stoppedConnected) LeaveSubscriptions();
  if (mosquitto_disconnect(m_mosq) == MOSQ_ERR_SUCCESS) {
    while (std::chrono::steady_clock::now() < deadline &&
           mosquitto_loop(m_mosq, kLoopTimeoutMs, 1) == MOSQ_ERR_SUCCESS) {
    }
  }
  m_connected = false;
}

// Unsubscribes from everything and reads what the broker sends up to its answer, so the socket closes
// with nothing unread: a close with data unread resets the connection, and a broker takes a reset for
// a lost client and publishes its will over the status it has just left. Takes at most three quarters
// of the time left; the rest is the disconnect's.
void MqttClient::LeaveSubscriptions() {
  std::vector<QByteArray> filters;
  for (const QString& filter : m_subscriptions) filters.push_back(filter.toUtf8());
  {
    std::lock_guard lock(m_mutex);
    filters.insert(filters.end(), m_connectionSubscriptions.begin(), m_connectionSubscriptions.end());
  }
  if (filters.empty()) return;
  std::vector<char*> names;
  for (QByteArray& filter : filters) names.push_back(filter.data());
  if (mosquitto_unsubscribe_multiple(m_mosq, &m_leaveId, static_cast<int>(names.size()), names.data(),
                                     nullptr) != MOSQ_ERR_SUCCESS)
    return;
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::steady_clock::time_point deadline{m_stopDeadline.load()};
  const auto leaveBy = now + (deadline - now) * 3 / 4;
  while (!m_left && std::chrono::steady_clock::now() < leaveBy &&
         mosquitto_loop(m_mosq, kLoopTimeoutMs, 1) == MOSQ_ERR_SUCCESS) {
  }
}

void MqttClient::Stop(std::chrono::milliseconds grace) {
  if (!m_thread.joinable()) return;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  if (m_connected) {
    // Let the queue drain before the disconnect is queued behind it; the disconnect keeps a fifth.
    const auto drained = deadline - grace / 5;
    while (m_outstanding.load() > 0 && m_connected && std::chrono::steady_clock::now() < drained)
      std::this_thread::sleep_for(5ms);
  }
  {
    std::lock_guard lock(m_mutex);
    m_stopDeadline = deadline.time_since_epoch();
    m_stop = true;
  }
  m_wake.notify_all();
  // One more loop turn may be under way when the deadline passes.
  if (m_finished.wait_until(deadline + std::chrono::milliseconds(kLoopTimeoutMs)) ==
      std::future_status::ready) {
    m_thread.join();
  } else {
    // A connect to an unreachable host can block for minutes; the process is ending, so leave it.
    m_thread.detach();
    m_detached = true;
  }
}

bool MqttClient::WaitConnected(std::chrono::steady_clock::time_point deadline) const {
  while (!m_connected && m_thread.joinable() && m_finished.wait_for(0ms) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  return m_connected;
}

bool MqttClient::Publish(const QByteArray& topic, const QByteArray& payload, bool retain, int limit) {
  if (!m_connected || m_outstanding.load() >= limit) return false;
  ++m_outstanding;
  const int rc = mosquitto_publish(m_mosq, nullptr, topic.constData(), static_cast<int>(payload.size()),
                                   payload.constData(), 0, retain);
  if (rc != MOSQ_ERR_SUCCESS) {
    --m_outstanding;
    return false;
  }
  return true;
}

void MqttClient::OnConnect(mosquitto* mosq, void* self, int code) {
  auto* client = static_cast<MqttClient*>(self);
  if (code != 0) {
    // Only "server unavailable" may pass by itself; anything else needs the user to act.
    if (code != kConnackServerUnavailable) {
      client->m_refusal = code;
      mosquitto_disconnect(mosq);
    }
    return;
  }
  client->m_outstanding = 0;  // what was queued on the old connection is gone
  {
    std::lock_guard lock(client->m_mutex);
    client->m_connectionSubscriptions.clear();  // ended with the old connection
  }
  for (const QString& filter : client->m_subscriptions)
    mosquitto_subscribe(mosq, nullptr, filter.toUtf8().constData(), 0);
  client->m_connected = true;
  client->Post([client] { emit client->connected(); });
}

void MqttClient::OnPublish(mosquitto*, void* self, int) {
  auto* client = static_cast<MqttClient*>(self);
  if (client->m_outstanding.load() > 0) --client->m_outstanding;
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* client = static_cast<MqttClient*>(self);
  QByteArray topic(message->topic);
  QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
  client->Post([client, topic = std::move(topic), payload = std::move(payload), retained = message->retain] {
    emit client->messageReceived(topic, payload, retained);
  });
}

void MqttClient::OnSubscribe(mosquitto*, void* self, int id, int count, const int* grantedQos) {
  auto* client = static_cast<MqttClient*>(self);
  const bool granted = count > 0 && grantedQos[0] != kSubscriptionRefused;
  client->Post([client, id, granted] { emit client->subscribed(id, granted); });
}

void MqttClient::OnUnsubscribe(mosquitto*, void* self, int id) {
  auto* client = static_cast<MqttClient*>(self);
  if (id == client->m_leaveId) client->m_left = true;
}

void MqttClient::OnLog(mosquitto*, void* self, int level, const char* text) {
  // libmosquitto empties OpenSSL's error queue into its log: "OpenSSL Error[0]: error:...:reason".
  auto* client = static_cast<MqttClient*>(self);
  const QString line = QString::fromUtf8(text);
  if ((level & MOSQ_LOG_ERR) && line.startsWith(QLatin1String("OpenSSL Error")))
    client->m_tls->NoteReason(line.section(QLatin1Char(':'), -1).trimmed());
}

int MqttClient::Subscribe(const QByteArray& filter) {
  int id = -1;
  if (!m_connected || mosquitto_subscribe(m_mosq, &id, filter.constData(), 0) != MOSQ_ERR_SUCCESS) return -1;
  std::lock_guard lock(m_mutex);
  m_connectionSubscriptions.insert(filter);
  return id;
}

void MqttClient::Unsubscribe(const QByteArray& filter) {
  {
    std::lock_guard lock(m_mutex);
    m_connectionSubscriptions.erase(filter);
  }
  if (m_connected) mosquitto_unsubscribe(m_mosq, nullptr, filter.constData());
}
