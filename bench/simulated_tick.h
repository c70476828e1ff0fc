#pragma once

#include <arpa/inet.h>

#include <QList>
#include <string>
#include <utility>
#include <vector>

#include "announcement.h"
#include "scan_core.h"
#include "scan_state_rig.h"
#include "simulated_units.h"

namespace kelo::bench {

// One tick's worth of accepted announcements: each of `units` units once, decoded from the datagram it
// sends, heard by a scan core over four adapters (198.18.k.1). The batch names its texts, units and
// records in that core's state, which the lists read.
struct SimulatedTick {
  explicit SimulatedTick(int units) : rig(Adapters()) {
    std::vector<std::pair<int, Announcement>> heard(static_cast<std::size_t>(units));
    for (int unit = 0; unit < units; ++unit) {
      auto& [record, announcement] = heard[static_cast<std::size_t>(unit)];
      record = unit % 4;
      DecodeAnnouncement(AnnouncementDatagram(unit), announcement);
    }
    batch = rig.Hear(heard);
  }
  SimulatedTick(const SimulatedTick&) = delete;
  SimulatedTick& operator=(const SimulatedTick&) = delete;

  const CKeloScanCore& Core() const { return *rig.core; }

  ScanStateRig rig;
  QList<AcceptedAnnouncement> batch;

 private:
  static std::vector<FakeAdapter> Adapters() {
    std::vector<FakeAdapter> adapters;
    for (int k = 0; k < 4; ++k)
      adapters.push_back({htonl(0xC6120001u | static_cast<std::uint32_t>(k) << 8),
                          "lab" + std::to_string(k) + " (veth)", 1});
    return adapters;
  }
};

}  // namespace kelo::bench
