#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// An announcement datagram as a unit sends it: the text, then the 13-byte block (unit address, five
// spare bytes, serial number big-endian, a spare byte, unit id).
inline std::vector<std::uint8_t> AnnouncementBytes(std::string_view text, std::uint32_t unitAddress,
                                                   int serial, int unitId) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  const std::uint8_t block[13] = {std::uint8_t(unitAddress >> 24),
                                  std::uint8_t(unitAddress >> 16),
                                  std::uint8_t(unitAddress >> 8),
                                  std::uint8_t(unitAddress),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  std::uint8_t(serial >> 8),
                                  std::uint8_t(serial),
                                  0,
                                  std::uint8_t(unitId)};
  bytes.insert(bytes.end(), std::begin(block), std::end(block));
  return bytes;
}
