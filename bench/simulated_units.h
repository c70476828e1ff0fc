#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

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
  std::vector<std::uint8_t> bytes(text, text + length);
  const std::uint32_t address = SimulatedUnitAddress(unit);
  const std::uint8_t block[13] = {static_cast<std::uint8_t>(address >> 24),
                                  static_cast<std::uint8_t>(address >> 16),
                                  static_cast<std::uint8_t>(address >> 8),
                                  static_cast<std::uint8_t>(address),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  static_cast<std::uint8_t>((unit >> 8) & 0xFF),
                                  static_cast<std::uint8_t>(unit & 0xFF),
                                  0,
                                  static_cast<std::uint8_t>(unit % 255 + 1)};
  bytes.insert(bytes.end(), block, block + sizeof block);
  bytes.insert(bytes.end(), 7, 0);
  return bytes;
}

}  // namespace kelo::bench
