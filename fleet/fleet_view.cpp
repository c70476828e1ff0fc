#include "fleet_view.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "fleet_topics.h"

FleetView::FleetView(QString prefix, QObject* parent) : QObject(parent), m_prefix(std::move(prefix)) {}

QStringList FleetView::Subscriptions() const {
  return {m_prefix + QStringLiteral("/+/status"), m_prefix + QStringLiteral("/+/adapters"),
          m_prefix + QStringLiteral("/+/units/+")};
}

void FleetView::Reject() {
  emit malformedMessage(++m_malformed);
}

void FleetView::OnMessage(const QByteArray& topic, const QByteArray& payload) {
  const auto parsed = ParseFleetTopic(m_prefix, topic);
  if (!parsed) return Reject();
  switch (parsed->kind) {
    case FleetTopic::Kind::Status:
      return OnStatus(parsed->scanner, payload);
    case FleetTopic::Kind::Adapters: {
      const QJsonDocument document = QJsonDocument::fromJson(payload);
      if (!payload.isEmpty() && !document.object().value(QStringLiteral("adapters")).isArray()) Reject();
      return;
    }
    case FleetTopic::Kind::Unit:
      break;
  }
  const Key key{parsed->scanner, parsed->unitAddress};
  if (payload.isEmpty()) {
    if (m_units.erase(key) > 0) emit unitCleared(parsed->scanner, parsed->unitAddress);
    return;
  }
  auto unit = FleetUnitFromJson(payload);
  if (!unit || unit->unitAddress != parsed->unitAddress) return Reject();
  m_units[key] = *unit;
  emit unitChanged(FleetRow{parsed->scanner, std::move(*unit)});
}

void FleetView::OnStatus(const QString& scanner, const QByteArray& payload) {
  if (payload.isEmpty()) return;  // the scanner's status was removed from the broker
  const QString state = QJsonDocument::fromJson(payload).object().value(QStringLiteral("state")).toString();
  bool online = false;
  if (state == QLatin1String("online"))
    online = true;
  else if (state != QLatin1String("offline"))
    return Reject();
  const auto [it, isNew] = m_scanners.try_emplace(scanner, online);
  if (!isNew && it->second == online) return;
  it->second = online;
  if (online)
    emit scannerOnline(scanner);
  else
    emit scannerOffline(scanner);
}
