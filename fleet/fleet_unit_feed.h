#pragma once

#include <QList>
#include <vector>

#include "fleet_publisher.h"
#include "ha_discovery_publisher.h"
#include "scan_types.h"

// Hands the scan core's unit changes to a FleetPublisher (and to the Home Assistant discovery beside
// it, when there is one): after each tick, every unit the tick heard
// or reported on, once; the publisher reads it from the scan's state. Its cost follows the units a
// tick touched, never the number of units known.
class FleetUnitFeed {
 public:
  explicit FleetUnitFeed(FleetPublisher& publisher, HaDiscoveryPublisher* discovery = nullptr)
      : m_publisher(publisher), m_discovery(discovery) {}

  // The units of a tick's accepted announcements.
  void Heard(const QList<AcceptedAnnouncement>& batch);
  // The units of a tick's unit-life changes: silent, heard again, address conflicts.
  void Changed(const QList<UnitEvent>& events);

 private:
  void PublishTouched();

  FleetPublisher& m_publisher;
  HaDiscoveryPublisher* m_discovery;
  std::vector<int> m_touched;  // reused by every tick so that it keeps its capacity
};
