#pragma once

#include <QList>
#include <vector>

#include "fleet_publisher.h"
#include "scan_state.h"

// Hands the scan core's unit changes to a FleetPublisher: after each tick, every unit the tick heard
// or reported on, once, as the registry knows it then. Its cost follows the units a tick touched,
// never the number of units known.
class FleetUnitFeed {
 public:
  explicit FleetUnitFeed(FleetPublisher& publisher) : m_publisher(publisher) {}

  // The units of a tick's accepted announcements.
  void Heard(const UnitRegistry& units, const QList<AcceptedAnnouncement>& batch);
  // The units of a tick's unit-life changes: silent, heard again, address conflicts.
  void Changed(const UnitRegistry& units, const QList<UnitEvent>& events);

 private:
  void PublishTouched(const UnitRegistry& units);

  FleetPublisher& m_publisher;
  std::vector<int> m_touched;  // reused by every tick so that it keeps its capacity
};
