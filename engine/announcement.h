#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "receive_time.h"

// Every announcement starts with this marker, case as written.
inline constexpr std::string_view ANNOUNCE_MARKER = "Woohoo";

// One decoded announcement datagram.
struct Announcement {
  std::string text;               // bytes 0 up to the second ':' inclusive, as UTF-8
  std::uint32_t unitAddress = 0;  // the address the unit reports, first octet in bits 24-31
  int serialNumber = 0;           // 0-65535
  int unitId = 0;                 // 0-255; 0 is a unit id like any other
  ReceiveTime received;           // when its datagram was read from the socket (not set by the decoder)
};

// Decodes one received datagram into `out` (its storage is reused). Returns false, leaving `out`
// unspecified, when the bytes are not an announcement. Never reads outside `datagram`.
bool DecodeAnnouncement(std::span<const std::uint8_t> datagram, Announcement& out);

// Whether `datagram` decodes as an announcement, by the same rule as DecodeAnnouncement, without
// converting anything.
bool IsAnnouncement(std::span<const std::uint8_t> datagram);
