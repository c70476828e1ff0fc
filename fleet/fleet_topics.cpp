/*
 * Builds the UTF-8 topics a scanner publishes under a prefix and its name, and turns a received
 * topic back into a scanner name, a kind and, for units, an address. The builders join their parts
 * through one helper and check nothing; the checks sit in the parser. An announcements topic can
 * be built but not parsed: it comes back as nothing.
 */
#include "fleet_topics.h"

#include "broker_url.h"
#include "display_text.h"
#include "fleet_unit.h"

namespace {

QByteArray Topic(const QString& prefix, const QString& name, const char* leaf) {
  return (prefix + QLatin1Char('/') + name + QLatin1Char('/') + QLatin1String(leaf)).toUtf8();
}

}  // namespace

QByteArray StatusTopic(const QString& prefix, const QString& name) {
  return Topic(prefix, name, "status");
}
QByteArray AdaptersTopic(const QString& prefix, const QString& name) {
  return Topic(prefix, name, "adapters");
}
QByteArray AnnouncementsTopic(const QString& prefix, const QString& name) {
  return Topic(prefix, name, "announcements");
}
QByteArray UnitTopic(const QString& prefix, const QString& name, std::uint32_t unitAddress) {
  // The leaf ends in a slash, so the address becomes a level of its own, as in
  // p/n/units/192.0.2.20.
  return Topic(prefix, name, "units/") + QByteArray::fromStdString(DottedAddress(unitAddress));
}

std::optional<FleetTopic> ParseFleetTopic(const QString& prefix, const QByteArray& topic) {
  const QString text = QString::fromUtf8(topic);
  const QString start = prefix + QLatin1Char('/');
  if (!text.startsWith(start)) return std::nullopt;
  // Empty levels are kept, so a trailing slash as in p/n/status/ makes three levels and is
  // refused.
  const QStringList levels = text.mid(start.size()).split(QLatin1Char('/'));
  if (levels.size() < 2 || !IsSafeTopicSegment(levels[0])) return std::nullopt;
  FleetTopic parsed;
  parsed.scanner = levels[0];
  if (levels.size() == 2 && levels[1] == QLatin1String("status")) {
    parsed.kind = FleetTopic::Kind::Status;
  } else if (levels.size() == 2 && levels[1] == QLatin1String("adapters")) {
    parsed.kind = FleetTopic::Kind::Adapters;
  } else if (levels.size() == 3 && levels[1] == QLatin1String("units")) {
    const auto address = ParseDottedAddress(levels[2]);
    if (!address) return std::nullopt;
    parsed.kind = FleetTopic::Kind::Unit;
    parsed.unitAddress = *address;
  } else {
    return std::nullopt;
  }
  return parsed;
}
