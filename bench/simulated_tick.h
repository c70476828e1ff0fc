#pragma once

#include <QList>

#include "announcement.h"
#include "scan_core.h"
#include "simulated_units.h"

namespace kelo::bench {

// One tick's worth of accepted announcements: each of `units` units once, decoded from the datagram it
// sends, spread over four adapters.
inline QList<AcceptedAnnouncement> SimulatedTick(int units) {
  QList<AcceptedAnnouncement> batch;
  for (int unit = 0; unit < units; ++unit) {
    AcceptedAnnouncement accepted;
    accepted.adapterIndex = unit % 4;
    DecodeAnnouncement(AnnouncementDatagram(unit), accepted.announcement);
    batch.append(accepted);
  }
  return batch;
}

}  // namespace kelo::bench
