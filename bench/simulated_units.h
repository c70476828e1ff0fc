#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "announcement_bytes.h"

// The simulated units that the benchmarks and the load generator announce: unit n reports the
// address 10.77.0.0 + n + 1, serial number n and unit id n % 255 + 1, with the text "Woohoo LAB:n:".
namespace kelo::bench {

inline std::uint32_t SimulatedUnitAddress(int unit) {
  return 0x0A4D0000u + static_cast<std::uint32_t>(unit) + 1;
}

// The datagram unit `unit` sends: its text, the 13-byte block (address, five bytes, serial number,
// one byte, unit id) and seven trailing bytes, as units send them.
inline std::vector<std::uint8_t> AnnouncementDatagram(int unit) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "Woohoo LAB:%d:", unit);
  return AnnouncementBytes(std::string_view(text, static_cast<std::size_t>(length)),
                           SimulatedUnitAddress(unit), static_cast<std::uint16_t>(unit),
                           static_cast<std::uint8_t>(unit % 255 + 1), 7);
}

}  // namespace kelo::bench
