#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <utility>

#include "fleet_unit.h"

// A unit as one scanner reported it.
struct FleetRow {
  QString scanner;
  FleetUnit unit;
};

// Merges what every scanner under one prefix publishes: scanner status and unit states, keyed by
// (scanner, unit address). Nothing received is trusted: a message outside the topic schema or with a
// malformed payload changes nothing and is counted.
class FleetView : public QObject {
  Q_OBJECT

 public:
  explicit FleetView(QString prefix, QObject* parent = nullptr);

  // The topic filters to subscribe to.
  QStringList Subscriptions() const;
  void OnMessage(const QByteArray& topic, const QByteArray& payload);

  using Key = std::pair<QString, std::uint32_t>;
  const std::map<Key, FleetUnit>& Units() const { return m_units; }
  // The scanners whose status was received, and whether they are online.
  const std::map<QString, bool>& Scanners() const { return m_scanners; }
  quint64 Malformed() const { return m_malformed; }

 signals:
  void unitChanged(const FleetRow& row);
  // The scanner removed the unit (an empty retained message: it restarted).
  void unitCleared(const QString& scanner, std::uint32_t unitAddress);
  void scannerOnline(const QString& scanner);
  void scannerOffline(const QString& scanner);
  void malformedMessage(quint64 total);

 private:
  void Reject();
  void OnStatus(const QString& scanner, const QByteArray& payload);

  QString m_prefix;
  std::map<Key, FleetUnit> m_units;
  std::map<QString, bool> m_scanners;
  quint64 m_malformed = 0;
};
