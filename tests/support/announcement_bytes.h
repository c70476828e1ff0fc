#pragma once

// Announcement datagrams as units send them, for the tests and the benchmarks.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// 192.0.2.n as a unit reports it (first octet in bits 24-31).
constexpr std::uint32_t UnitAddress(std::uint8_t n) {
  return 0xC0000200u | n;
}

// An announcement: `text` (which must end with the datagram's second ':'), then the 13-byte block (the
// unit's address first octet first, five spare bytes, the serial number most significant byte first, a
// spare byte, the unit id), then `trailingBytes` zero bytes (units send seven; the decoder ignores them).
inline Bytes AnnouncementBytes(std::string_view text, std::uint32_t unitAddress, std::uint16_t serial,
                               std::uint8_t unitId, std::size_t trailingBytes = 0) {
  Bytes bytes(text.begin(), text.end());
  const std::uint8_t block[13] = {static_cast<std::uint8_t>(unitAddress >> 24),
                                  static_cast<std::uint8_t>(unitAddress >> 16),
                                  static_cast<std::uint8_t>(unitAddress >> 8),
                                  static_cast<std::uint8_t>(unitAddress),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  static_cast<std::uint8_t>(serial >> 8),
                                  static_cast<std::uint8_t>(serial),
                                  0,
                                  unitId};
  bytes.insert(bytes.end(), std::begin(block), std::end(block));
  bytes.insert(bytes.end(), trailingBytes, 0);
  return bytes;
}
