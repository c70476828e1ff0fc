#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "broker_url.h"
#include "tls_context.h"

struct mosquitto;
struct mosquitto_message;

struct MqttSettings {
  BrokerUrl broker;
  QString caFile;    // TLS: the CA that must have signed the broker's certificate (else the system's)
  QString certFile;  // TLS: client certificate and key, both or neither
  QString keyFile;
  QString clientId;  // empty: the library makes one
  struct Will {
    QByteArray topic;
    QByteArray payload;
  };
  std::optional<Will> will;  // retained, QoS 1, published by the broker when we vanish
  int keepAliveSeconds = 5;
};

// One connection to an MQTT broker. libmosquitto runs on a thread of its own: its connect, name
// lookup and TLS handshake are blocking calls, and there they can never hold up the scan's event
// loop. Everything it reports arrives as signals on the thread that owns this object.
//
// A broker that cannot be reached, or that goes away, is tried again with a backoff of 0.5 s doubling
// up to 2 s. A refusal of the credentials or a TLS failure (named: see TlsContext) is final: the client
// stops and reports `failed` once.
class MqttClient : public QObject {
  Q_OBJECT

 public:
  explicit MqttClient(MqttSettings settings, QObject* parent = nullptr);
  ~MqttClient() override;  // disconnects (see Stop) if still running

  // Checks the settings (TLS files) and starts connecting. False with `error` set when the settings
  // cannot work; nothing is started then.
  bool Start(QString* error);

  // Topic filters subscribed to on every (re)connection, QoS 0.
  void SetSubscriptions(const QStringList& filters) { m_subscriptions = filters; }
  // Subscribes to `filter` on the current connection only, QoS 0: the broker's answer follows as
  // `subscribed` with the returned id. -1 when not connected.
  int Subscribe(const QByteArray& filter);
  void Unsubscribe(const QByteArray& filter);

  // Hands one message to the library; false (nothing sent) when not connected or when
  // `OutstandingMessages()` has reached `limit`.
  bool Publish(const QByteArray& topic, const QByteArray& payload, bool retain, int limit);
  // Messages handed to the library and not yet written to the socket.
  int OutstandingMessages() const { return m_outstanding.load(); }
  bool IsConnected() const { return m_connected.load(); }
  // Waits until connected, at most until `deadline`; false when not connected then or stopped for good.
  bool WaitConnected(std::chrono::steady_clock::time_point deadline) const;

  // Writes what is queued, disconnects cleanly (no will) and ends the thread, all within `grace` (and
  // one loop turn of 100 ms).
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(2));

 signals:
  void connected();
  // The connection was lost or could not be made; it is tried again.
  void disconnected(const QString& reason);
  // Final: the client has stopped.
  void failed(const QString& message);
  // `retained`: the broker kept it from before the subscription rather than passing it on now.
  void messageReceived(const QByteArray& topic, const QByteArray& payload, bool retained);
  // The broker answered Subscribe `id`: granted, or refused.
  void subscribed(int id, bool granted);

 private:
  void Run();
  bool WaitBackoff(std::chrono::milliseconds delay);
  void LeaveSubscriptions();
  void Post(std::function<void()> call);
  QString Where() const;
  static void OnConnect(mosquitto*, void* self, int code);
  static void OnPublish(mosquitto*, void* self, int mid);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void OnSubscribe(mosquitto*, void* self, int id, int count, const int* grantedQos);
  static void OnUnsubscribe(mosquitto*, void* self, int id);
  static void OnLog(mosquitto*, void* self, int level, const char* text);

  MqttSettings m_settings;
  QStringList m_subscriptions;
  std::set<QByteArray> m_connectionSubscriptions;  // this connection's, by Subscribe
  std::unique_ptr<TlsContext> m_tls;               // for mqtts://
  mosquitto* m_mosq = nullptr;
  std::thread m_thread;
  std::future<void> m_finished;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::atomic<bool> m_stop = false;
  std::atomic<std::chrono::steady_clock::duration> m_stopDeadline{};  // since the clock's epoch
  std::atomic<bool> m_connected = false;
  std::atomic<int> m_outstanding = 0;
  std::atomic<int> m_refusal = 0;  // CONNACK code of a final refusal
  int m_leaveId = -1;              // the UNSUBSCRIBE sent on stopping (client thread only)
  bool m_left = false;             // its UNSUBACK came
  bool m_detached = false;
};
