#pragma once

#include <QList>
#include <vector>

#include "accepted_announcement.h"
#include "announcement.h"
#include "scan_core.h"
#include "simulated_units.h"

namespace kelo::bench {

// One tick's worth of accepted announcements: each of `units` units once, decoded from the datagram it
// sends, spread over four adapters. The batch views the decoded texts held beside it.
struct SimulatedTick {
  explicit SimulatedTick(int units) : decoded(static_cast<std::size_t>(units)) {
    for (int unit = 0; unit < units; ++unit) {
      DecodeAnnouncement(AnnouncementDatagram(unit), decoded[static_cast<std::size_t>(unit)]);
      batch.append(AcceptedOf(unit % 4, decoded[static_cast<std::size_t>(unit)], false, 0));
    }
  }
  SimulatedTick(const SimulatedTick&) = delete;
  SimulatedTick& operator=(const SimulatedTick&) = delete;

  std::vector<Announcement> decoded;
  QList<AcceptedAnnouncement> batch;
};

}  // namespace kelo::bench
