#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One address of a host adapter. `ipv4` holds the four address bytes as stored (network byte order)
// and is meaningful only when `family` is AF_INET.
struct HostAddress {
  int family = 0;
  std::uint32_t ipv4 = 0;
};

// One adapter (network link) of the host with its addresses, in the order the host lists them.
struct HostAdapter {
  int ifindex = 0;
  std::string name;  // the interface name ("eth0")
  std::string friendlyName;
  std::string description;
  bool isWireless = false;
  std::uint8_t operStatus = 0;  // RFC 2863 ifOperStatus numbering
  std::vector<HostAddress> addresses;
};

// Where the adapter table comes from: the host (rtnetlink) or, in tests, a table of fake adapters.
class AdapterSource {
 public:
  virtual ~AdapterSource() = default;
  // All adapters of the host, link by link, each with its addresses in the host's order, read afresh.
  // An empty list when the host cannot be read.
  virtual std::vector<HostAdapter> ListAdapters() = 0;
  // A descriptor that becomes readable when the host's links or addresses change; -1 when the source
  // cannot tell.
  virtual int WatchSocket() const { return -1; }
  // Reads the change notifications that have arrived, without waiting. True when the adapters may have
  // changed since the previous call or the last ListAdapters.
  virtual bool ReadChanges() { return false; }
  // The adapters as the notifications read so far leave them, in the same form as ListAdapters.
  virtual std::vector<HostAdapter> FollowedAdapters() { return ListAdapters(); }
};

// Reads the links and addresses of the caller's network namespace over rtnetlink, and follows the
// kernel's link and address notifications from the moment it is made.
std::unique_ptr<AdapterSource> MakeNetlinkAdapterSource();

// Converts a kernel operational state (IF_OPER_*) and link flags (IFF_*) to RFC 2863 ifOperStatus:
// 1 up, 2 down, 3 testing, 4 unknown, 5 dormant, 6 not present, 7 lower layer down. A link whose
// driver never sets a state ("unknown") but is up and running counts as up.
std::uint8_t ToOperStatus(std::uint8_t kernelOperState, unsigned int linkFlags);
