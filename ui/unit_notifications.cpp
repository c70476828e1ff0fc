/*
 * Sorts one batch of inventory events into missing, conflicting and new units, then sends each
 * group through the sender. A unit joins a group only if its key was not yet in that group's set,
 * so the three sets carry what was told from one Report to the next. A recovery, or EndEpisodes,
 * takes keys out again, and a later event of that kind is then told anew.
 */
#include "unit_notifications.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include "display_text.h"
#include "notification_sender.h"

namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("UnitNotifications", text);
}

QString UnitName(UnitKey key) {
  return QStringLiteral("%1/%2").arg(key.serialNumber).arg(key.unitId);
}

QString Address(std::uint32_t address) {
  return QString::fromStdString(DottedAddress(address));
}

// The text under the summary. A missing unit may have no last-heard time, so that is tested before
// the value is read; the time is shown as local time.
QString Detail(const InventoryEvent& event) {
  switch (event.kind) {
    case InventoryEvent::Kind::UnitMissing:
      if (!event.lastHeardMs) return Tr("Never heard");
      return Tr("Last heard %1 at %2")
          .arg(QDateTime::fromMSecsSinceEpoch(*event.lastHeardMs)
                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
               Address(event.unitAddress));
    case InventoryEvent::Kind::IdentityConflict: {
      QStringList addresses;
      for (const std::uint32_t address : event.addresses) addresses << Address(address);
      return Tr("Heard at %1").arg(addresses.join(QStringLiteral(", ")));
    }
    default:
      return Tr("Heard at %1").arg(Address(event.unitAddress));
  }
}

// One group of a report. The two texts are only marked for translation and go through Tr when
// sent. The events are pointers into Report's argument, so a Told must not outlive that call.
struct Told {
  const char* one;   // the summary for one unit, %1 its name
  const char* many;  // the summary for several, %1 their count
  std::vector<const InventoryEvent*> events;
};

}  // namespace

void UnitNotifications::Report(const std::vector<InventoryEvent>& events) {
  Told missing{QT_TRANSLATE_NOOP("UnitNotifications", "Unit %1 is missing"),
               QT_TRANSLATE_NOOP("UnitNotifications", "%1 expected units are missing"),
               {}};
  Told conflict{QT_TRANSLATE_NOOP("UnitNotifications", "Unit %1 is heard at two addresses at once"),
                QT_TRANSLATE_NOOP("UnitNotifications", "%1 units are heard at two addresses at once"),
                {}};
  Told fresh{QT_TRANSLATE_NOOP("UnitNotifications", "New unit %1"),
             QT_TRANSLATE_NOOP("UnitNotifications", "%1 units new to the inventory"),
             {}};
  for (const InventoryEvent& event : events) {
    switch (event.kind) {
      case InventoryEvent::Kind::UnitMissing:
        // insert gives false in `second` for a key already held, so a repeat is dropped, even
        // within one batch.
        if (m_missing.insert(event.key).second) missing.events.push_back(&event);
        break;
      case InventoryEvent::Kind::UnitRecovered:
        // Events are taken in order: missing, recovered, missing in one batch is two episodes and
        // queues the unit twice.
        m_missing.erase(event.key);
        break;
      case InventoryEvent::Kind::IdentityConflict:
        if (m_conflict.insert(event.key).second) conflict.events.push_back(&event);
        break;
      case InventoryEvent::Kind::UnitNew:
        if (m_new.insert(event.key).second) fresh.events.push_back(&event);
        break;
      case InventoryEvent::Kind::AddressChanged:
        break;
    }
  }
  for (const Told* told : {&missing, &conflict, &fresh}) {
    if (told->events.empty()) continue;
    if (told->events.size() <= kMaxSingleNotifications) {
      for (const InventoryEvent* event : told->events)
        m_sender.Notify(Tr(told->one).arg(UnitName(event->key)), Detail(*event));
      continue;
    }
    // More than three events are here, so the loop's indexes exist. Five missing units give "5
    // expected units are missing" with three names and an ellipsis.
    QStringList names;
    for (std::size_t i = 0; i < kMaxSingleNotifications; ++i) names << UnitName(told->events[i]->key);
    names << QStringLiteral("…");
    m_sender.Notify(Tr(told->many).arg(told->events.size()), names.join(QStringLiteral(", ")));
  }
}

void UnitNotifications::EndEpisodes(std::span<const UnitKey> keys) {
  for (const UnitKey key : keys) {
    m_missing.erase(key);
    m_new.erase(key);
    m_conflict.erase(key);
  }
}
