#pragma once

#include <cstdint>
#include <string>

// What the engine reports to its callers about adapters and received datagrams.

// The adapter table's size: records are numbered 0 to kMaxAdapters - 1.
inline constexpr int kMaxAdapters = 16;

// A (link, address) pair of the host that took no record: beyond the 16 records, or left out by the
// adapter filter.
struct SkippedAddress {
  std::uint32_t ipAddress = 0;  // network byte order
  std::string interfaceName;

  bool operator==(const SkippedAddress&) const = default;
};

// What following the host did to one record.
struct AdapterChange {
  enum class Kind {
    Status,  // the link's status or description changed
    Gone,    // the address left the record's link: the record reads nothing
    Back,    // the address is on the host again (maybe on another link): the listener must be reopened
    Added,   // a new address took the next free record
  };
  Kind kind = Kind::Status;
  int index = 0;
};

enum class ReceiveOutcome {
  Decoded,          // `out` holds the next announcement
  NotAnnouncement,  // a datagram was taken from the queue but is not an announcement
  NothingLeft,      // the queue holds 30 bytes or fewer: nothing is taken
};
