#include "fleet_unit_feed.h"

#include <algorithm>

void FleetUnitFeed::Heard(const UnitRegistry& units, const QList<AcceptedAnnouncement>& batch) {
  m_touched.clear();
  for (const AcceptedAnnouncement& accepted : batch) m_touched.push_back(accepted.unit);
  PublishTouched(units);
}

void FleetUnitFeed::Changed(const UnitRegistry& units, const QList<UnitEvent>& events) {
  m_touched.clear();
  for (const UnitEvent& event : events) m_touched.push_back(event.unit);
  PublishTouched(units);
}

void FleetUnitFeed::PublishTouched(const UnitRegistry& units) {
  // A busy unit is heard many times a tick: its state goes to the publisher once.
  std::sort(m_touched.begin(), m_touched.end());
  m_touched.erase(std::unique(m_touched.begin(), m_touched.end()), m_touched.end());
  for (const int unit : m_touched)
    if (unit < units.Count()) m_publisher.PublishUnit(FleetUnitOf(units, unit));
}
