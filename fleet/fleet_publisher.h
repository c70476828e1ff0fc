#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fleet_unit.h"
#include "scan_state.h"

// Publishes one scanner's state under <prefix>/<name>/: its status and adapters (retained), its units'
// states (retained, one topic per unit address) and, when asked, every accepted announcement (QoS 0).
//
// Retained state is kept here and published afresh on every (re)connection. A unit change other than
// lastHeard and the announcement count goes out at once; lastHeard alone at most once per
// kUnitHeardInterval per unit. Whatever the connection cannot take waits here: unit states are never
// lost, only superseded. Announcements that cannot be sent are dropped and counted.
class FleetPublisher : public QObject {
  Q_OBJECT

 public:
  // Hands one message to the connection: false when it cannot take it now (not connected, queue full).
  using Send = std::function<bool(const QByteArray& topic, const QByteArray& payload, bool retain)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kUnitHeardInterval{5};

  // `state` is the scan whose adapters and units are published.
  FleetPublisher(const ScanState& state, QString prefix, QString name, bool publishAnnouncements, Send send,
                 Clock clock = &std::chrono::steady_clock::now, QObject* parent = nullptr);

  // The status payloads, each naming the scanner, this process's instance id and when the current run
  // (the start or the latest restart) began: `{"state":"online",...}` retained while running,
  // `{"state":"offline",...}` when the scanner ends, both with the time they were made. The last will
  // is the offline payload without times: the broker publishes it whenever it notices we vanished.
  QByteArray OnlinePayload() const;
  QByteArray OfflinePayload() const;
  QByteArray WillPayload() const;
  QByteArray StatusTopicName() const;
  const QString& Instance() const { return m_instance; }

  // The connection is (again) up: status, adapters, clears still owed and every unit go out afresh.
  void OnConnected();
  // The state's adapter records, after a restart lists them and whenever a record changes or is added
  // while following the host: the retained `adapters` topic follows them.
  void PublishAdapters();
  void PublishAnnouncements(const QList<AcceptedAnnouncement>& batch, const QDateTime& heard);
  void PublishUnit(const FleetUnit& unit);
  // A restart: every unit topic published so far gets an empty retained message, which removes it.
  void ClearUnits();
  // A restart began: the units are cleared, the adapter records start empty (a restart may find none)
  // and the status names the new run's start.
  void OnRestarted();
  // The scanner ends: every unit's final state goes out now, whatever the throttle, then status
  // "offline". The unit states stay retained as its last knowledge.
  void PublishFinal(const std::vector<FleetUnit>& units);
  void PublishOffline();
  // Sends what waits: lastHeard updates that are due and what the connection could not take. Runs by
  // itself every 250 ms.
  void Flush();

  quint64 Dropped() const { return m_dropped; }

  // This scanner's own unit topics (`<prefix>/<name>/units/+`), read back after each start or restart.
  QByteArray OwnUnitsFilter() const;
  // The broker granted that subscription: for kSweepWindow from now, every retained unit state it
  // sends that this run has not heard is left from an earlier run and gets cleared. Not while another
  // live instance publishes under this name: those are its units.
  void BeginSweep();
  static constexpr std::chrono::seconds kSweepWindow{3};
  // A message on one of this scanner's own topics: a stale unit state while sweeping, or a status.
  // Another instance's status "online" is a clash, reported once per instance; its "offline" (or its
  // last will) overwrote ours, which goes out again.
  void OnOwnMessage(const QByteArray& topic, const QByteArray& payload, bool retained);

 signals:
  // Another live instance publishes under this scanner's name.
  void anotherInstance(const QString& instance);
  // Messages dropped since the start grew to `total`; reported at most once a second.
  void publishDropped(quint64 total);

 private:
  QByteArray StatusPayload(const QString& state) const;

  struct UnitEntry {
    FleetUnit latest;
    std::chrono::steady_clock::time_point lastSent;
    bool sent = false;     // `latest` has gone out
    bool urgent = false;   // `latest` changed beyond lastHeard and waits for the connection
    bool waiting = false;  // listed in m_waiting
  };

  void Update(const FleetUnit& unit, bool now);
  bool SendUnit(UnitEntry& entry);
  void Wait(std::uint32_t address, UnitEntry& entry);
  bool SendRetained(const QByteArray& topic, const QByteArray& payload);
  void SendAdapters(const QList<ListedAdapter>& adapters);
  void ReportDrops();
  void OnOwnStatus(const QByteArray& payload);

  const ScanState& m_state;
  QString m_prefix;
  QString m_name;
  QString m_instance;
  QDateTime m_runStarted;
  bool m_publishAnnouncements;
  Send m_send;
  Clock m_clock;
  QByteArray m_adaptersPayload;  // the latest `adapters` payload, sent again on every connection
  bool m_statusSent = false;
  bool m_adaptersSent = false;
  std::unordered_map<std::uint32_t, UnitEntry> m_units;
  std::vector<std::uint32_t> m_waiting;         // units whose latest state has not gone out
  std::unordered_set<std::uint32_t> m_toClear;  // unit topics still owed an empty retained message
  std::chrono::steady_clock::time_point m_sweepUntil{};
  QSet<QString> m_othersOnline;  // instances whose latest status was "online"
  QSet<QString> m_reportedInstances;
  bool m_ended = false;  // the offline status has gone out
  quint64 m_dropped = 0;
  quint64 m_reportedDrops = 0;
  std::chrono::steady_clock::time_point m_lastDropReport{};
};
