#include "fleet_unit_feed.h"

#include <algorithm>

void FleetUnitFeed::Heard(const QList<AcceptedAnnouncement>& batch) {
  m_touched.clear();
  for (const AcceptedAnnouncement& accepted : batch) m_touched.push_back(accepted.unit);
  PublishTouched();
}

void FleetUnitFeed::Changed(const QList<UnitEvent>& events) {
  m_touched.clear();
  for (const UnitEvent& event : events) m_touched.push_back(event.unit);
  PublishTouched();
}

void FleetUnitFeed::PublishTouched() {
  // A busy unit is heard many times a tick: it goes to the publisher once.
  std::sort(m_touched.begin(), m_touched.end());
  m_touched.erase(std::unique(m_touched.begin(), m_touched.end()), m_touched.end());
  for (const int unit : m_touched) m_publisher.PublishUnit(unit);
  if (!m_discovery) return;
  for (const int unit : m_touched) m_discovery->PublishUnit(unit);
}
