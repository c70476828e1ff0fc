#pragma once

#include <QList>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receive_time.h"

// The values the scan state holds and its changes carry.

// One adapter record of the current table: as the last restart listed it, or as following the host
// changed or added it since.
struct ListedAdapter {
  int index = 0;
  std::uint32_t ipAddress = 0;  // network byte order
  std::string description;
  std::uint8_t operStatus = 0;  // RFC 2863 ifOperStatus
  std::string interfaceName = {};
  bool gone = false;     // its address left the host: it reads nothing until the address is back
  bool skipped = false;  // the user's adapter choice leaves it out: it reads nothing until chosen again
};

// One announcement accepted by the scan. It owns nothing: its text is the state's (unit registry's)
// copy, named by textId, so a report's batch costs no allocation per announcement.
struct AcceptedAnnouncement {
  int adapterIndex = 0;
  std::uint32_t unitAddress = 0;  // as the unit reports it, first octet in bits 24-31
  int serialNumber = 0;
  int unitId = 0;
  ReceiveTime received;      // when its datagram was read from the socket
  std::string_view text;     // UTF-8; the state's text `textId`, kept until the next restart
  std::uint32_t textId = 0;  // the text's id in the state's unit registry
  int unit = 0;              // the unit's index in the state's unit registry
  bool isNew = false;        // first sighting of this unit address since the last restart
  int foundCount = 0;        // the found-unit count after this announcement
};
Q_DECLARE_TYPEINFO(AcceptedAnnouncement, Q_RELOCATABLE_TYPE);

// A change in a found unit's life, reported by the tick that saw it.
struct UnitEvent {
  enum class Kind {
    Silent,          // not heard for longer than its threshold
    HeardAgain,      // heard after being silent for silentForMs
    AddressConflict  // its address was announced with a new (serial number, unit id) pair
  };
  Kind kind = Kind::Silent;
  int unit = 0;                  // index into the state's unit registry
  std::int64_t silentForMs = 0;  // HeardAgain
  int pairCount = 0;             // AddressConflict: the unit's first pairCount pairs (the new one last)
};

// A unit's identity across runs: its (serial number, unit id) pair, never its address. Written
// "SERIAL/ID" on the command line.
struct UnitKey {
  std::uint16_t serialNumber = 0;
  std::uint8_t unitId = 0;
  friend auto operator<=>(const UnitKey&, const UnitKey&) = default;
};

// A change the inventory saw: a unit across runs, by its identity. Times are wall-clock milliseconds
// since the epoch; addresses as the unit reports them (first octet in bits 24-31).
struct InventoryEvent {
  enum class Kind {
    UnitNew,          // an identity never seen before in this inventory
    UnitMissing,      // an expected unit not heard within its threshold
    UnitRecovered,    // a missing unit heard again
    AddressChanged,   // heard at another address than its last one
    IdentityConflict  // heard at two addresses at once
  };
  Kind kind = Kind::UnitNew;
  std::int64_t timeMs = 0;
  UnitKey key;
  std::uint32_t unitAddress = 0;  // where it was heard; UnitMissing: its last address (0: none)
  std::optional<std::int64_t> lastHeardMs = {};  // UnitMissing: when it was last heard (none: never)
  std::int64_t missingForMs = 0;                 // UnitRecovered: from when it was last heard until now
  std::uint32_t from = 0;                        // AddressChanged
  std::uint32_t to = 0;
  std::vector<std::uint32_t> addresses = {};  // IdentityConflict: the addresses it was heard at at once
};

// An expected unit the inventory did not hear in this run, or has found missing since, for the summary.
struct MissingUnit {
  UnitKey key;
  std::optional<std::int64_t> lastHeardMs = {};  // wall-clock; none: never heard
  std::uint32_t lastAddress = 0;                 // 0: never heard
};
