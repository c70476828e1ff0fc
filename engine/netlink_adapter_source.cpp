#include <linux/ethtool.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/sockios.h>
#include <linux/wireless.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "adapter_source.h"

namespace {

// Owners of the libnl objects, so that every path out releases them.
struct SocketDeleter {
  void operator()(nl_sock* sock) const { nl_socket_free(sock); }
};
struct CacheDeleter {
  void operator()(nl_cache* cache) const { nl_cache_free(cache); }
};
using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;
using CachePtr = std::unique_ptr<nl_cache, CacheDeleter>;

// A datagram socket used only as a handle for the per-interface ioctls; it is never bound and sends
// nothing.
class IoctlSocket {
 public:
  IoctlSocket() : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~IoctlSocket() {
    if (m_fd >= 0) close(m_fd);
  }
  IoctlSocket(const IoctlSocket&) = delete;
  IoctlSocket& operator=(const IoctlSocket&) = delete;

  // The kernel driver's name ("e1000e", "veth"), or empty when the link reports none.
  std::string DriverName(const std::string& ifname) const {
    if (m_fd < 0) return {};
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    std::strncpy(request.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&info);
    if (ioctl(m_fd, SIOCETHTOOL, &request) != 0) return {};
    return std::string(info.driver, strnlen(info.driver, sizeof info.driver));
  }

  // True when the link answers the wireless-extensions name query, which only 802.11 links do.
  bool AnswersWirelessQuery(const std::string& ifname) const {
    if (m_fd < 0) return false;
    iwreq request{};
    std::strncpy(request.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    return ioctl(m_fd, SIOCGIWNAME, &request) == 0;
  }

 private:
  int m_fd;
};

std::string Describe(const std::string& name, const std::string& driver, const char* kind) {
  if (!driver.empty()) return name + " (" + driver + ")";
  if (kind != nullptr && *kind != '\0') return name + " (" + kind + ")";
  return name;
}

bool IsIeee80211ArpType(unsigned int arpType) {
  return arpType == ARPHRD_IEEE80211 || arpType == ARPHRD_IEEE80211_PRISM ||
         arpType == ARPHRD_IEEE80211_RADIOTAP;
}

HostAdapter DescribeLink(rtnl_link* link, const IoctlSocket& ioctls) {
  HostAdapter adapter;
  const std::string name = rtnl_link_get_name(link) ? rtnl_link_get_name(link) : "";
  const char* alias = rtnl_link_get_ifalias(link);
  adapter.friendlyName = (alias != nullptr && *alias != '\0') ? alias : name;
  adapter.description = Describe(name, ioctls.DriverName(name), rtnl_link_get_type(link));
  adapter.isWireless = IsIeee80211ArpType(rtnl_link_get_arptype(link)) || ioctls.AnswersWirelessQuery(name);
  adapter.operStatus = ToOperStatus(rtnl_link_get_operstate(link), rtnl_link_get_flags(link));
  return adapter;
}

void AppendAddresses(nl_cache* addresses, int ifindex, HostAdapter& adapter) {
  for (nl_object* object = nl_cache_get_first(addresses); object != nullptr;
       object = nl_cache_get_next(object)) {
    auto* address = reinterpret_cast<rtnl_addr*>(object);
    if (rtnl_addr_get_ifindex(address) != ifindex) continue;
    HostAddress entry;
    entry.family = rtnl_addr_get_family(address);
    const nl_addr* local = rtnl_addr_get_local(address);
    if (entry.family == AF_INET && local != nullptr && nl_addr_get_len(local) == sizeof entry.ipv4)
      std::memcpy(&entry.ipv4, nl_addr_get_binary_addr(local), sizeof entry.ipv4);
    adapter.addresses.push_back(entry);
  }
}

class NetlinkAdapterSource final : public AdapterSource {
 public:
  std::vector<HostAdapter> ListAdapters() override {
    SocketPtr sock(nl_socket_alloc());
    if (!sock || nl_connect(sock.get(), NETLINK_ROUTE) != 0) return {};
    nl_cache* rawLinks = nullptr;
    if (rtnl_link_alloc_cache(sock.get(), AF_UNSPEC, &rawLinks) != 0) return {};
    CachePtr links(rawLinks);
    nl_cache* rawAddresses = nullptr;
    if (rtnl_addr_alloc_cache(sock.get(), &rawAddresses) != 0) return {};
    CachePtr addresses(rawAddresses);

    const IoctlSocket ioctls;
    std::vector<HostAdapter> adapters;
    for (nl_object* object = nl_cache_get_first(links.get()); object != nullptr;
         object = nl_cache_get_next(object)) {
      auto* link = reinterpret_cast<rtnl_link*>(object);
      HostAdapter adapter = DescribeLink(link, ioctls);
      AppendAddresses(addresses.get(), rtnl_link_get_ifindex(link), adapter);
      adapters.push_back(std::move(adapter));
    }
    return adapters;
  }
};

}  // namespace

std::unique_ptr<AdapterSource> MakeNetlinkAdapterSource() {
  return std::make_unique<NetlinkAdapterSource>();
}

std::uint8_t ToOperStatus(std::uint8_t kernelOperState, unsigned int linkFlags) {
  switch (kernelOperState) {
    case IF_OPER_UNKNOWN:
      return (linkFlags & IFF_UP) && (linkFlags & IFF_RUNNING) ? 1 : 4;
    case IF_OPER_NOTPRESENT:
      return 6;
    case IF_OPER_DOWN:
      return 2;
    case IF_OPER_LOWERLAYERDOWN:
      return 7;
    case IF_OPER_TESTING:
      return 3;
    case IF_OPER_DORMANT:
      return 5;
    case IF_OPER_UP:
      return 1;
    default:
      return 4;
  }
}
