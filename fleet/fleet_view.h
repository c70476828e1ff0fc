#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "fleet_unit.h"

// A unit as one scanner reported it. `stale`: heard last before the scanner's current run started, so
// the state is left over from an earlier run, not something heard now.
struct FleetRow {
  QString scanner;
  FleetUnit unit;
  bool stale = false;
};

// What the status messages under one scanner name told.
struct FleetScanner {
  bool online = false;
  QDateTime runStarted;             // of the instance that came online last; invalid when not told
  std::set<QString> liveInstances;  // online and not yet offline; "" for a status without an instance
  // More than one instance is online under this name.
  bool Clash() const { return liveInstances.size() > 1; }
};

// How much the view holds at most.
struct FleetLimits {
  std::size_t scanners = 1000;
  std::size_t units = 1'000'000;
};

// Merges what every scanner under one prefix publishes: scanner status and unit states, keyed by
// (scanner, unit address). Nothing received is trusted: a message outside the topic schema, with a
// malformed payload or larger than any valid one changes nothing and is counted; beyond the view's
// limits on scanners and units, what would be new is dropped and counted.
class FleetView : public QObject {
  Q_OBJECT

 public:
  // The largest valid message is a unit state whose text escapes to six bytes a character; well below.
  static constexpr qsizetype kMaxPayloadBytes = 512 * 1024;

  explicit FleetView(QString prefix, FleetLimits limits = {}, QObject* parent = nullptr);

  // The topic filters to subscribe to.
  QStringList Subscriptions() const;
  void OnMessage(const QByteArray& topic, const QByteArray& payload);

  using Key = std::pair<QString, std::uint32_t>;
  const std::map<Key, FleetUnit>& Units() const { return m_units; }
  // The adapter records each scanner published last.
  const std::map<QString, std::vector<FleetAdapter>>& Adapters() const { return m_adapters; }
  // The scanners whose status was received.
  const std::map<QString, FleetScanner>& Scanners() const { return m_scanners; }
  // True when the unit was heard last before its scanner's current run started.
  bool IsStale(const QString& scanner, const FleetUnit& unit) const;
  quint64 Malformed() const { return m_malformed; }
  // Messages dropped because they would have taken the view beyond its limits.
  quint64 BeyondLimits() const { return m_beyondLimits; }

 signals:
  void unitChanged(const FleetRow& row);
  // The scanner removed the unit (an empty retained message: it restarted).
  void unitCleared(const QString& scanner, std::uint32_t unitAddress);
  // The scanner published its adapter records anew (or removed them: an empty retained message).
  void adaptersChanged(const QString& scanner);
  void scannerOnline(const QString& scanner);
  void scannerOffline(const QString& scanner);
  // A second instance came online under a name whose first is still online.
  void scannerClash(const QString& scanner);
  void malformedMessage(quint64 total);
  // The first message beyond the view's limits was dropped; later ones are only counted.
  void limitReached();

 private:
  void Reject();
  bool Admit(const QString& scanner, bool newUnit);
  void OnStatus(const QString& scanner, const QByteArray& payload);
  void OnAdapters(const QString& scanner, const QByteArray& payload);
  void OnUnit(const QString& scanner, std::uint32_t address, const QByteArray& payload);
  // Tells the units of `scanner` again whose staleness a new run start changed.
  void RecheckStale(const QString& scanner, const QDateTime& previousRunStarted);

  QString m_prefix;
  FleetLimits m_limits;
  std::map<Key, FleetUnit> m_units;
  std::map<QString, FleetScanner> m_scanners;
  std::map<QString, std::vector<FleetAdapter>> m_adapters;
  std::set<QString> m_names;  // every scanner name heard from, by status or unit
  quint64 m_malformed = 0;
  quint64 m_beyondLimits = 0;
};
