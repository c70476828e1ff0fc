#include <linux/ethtool.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/sockios.h>
#include <linux/wireless.h>
#include <netlink/cache.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "adapter_source.h"

namespace {

// Owners of the libnl objects, so that every path out releases them.
struct SocketDeleter {
  void operator()(nl_sock* sock) const { nl_socket_free(sock); }
};
struct CacheDeleter {
  void operator()(nl_cache* cache) const { nl_cache_free(cache); }
};
struct ManagerDeleter {
  void operator()(nl_cache_mngr* manager) const { nl_cache_mngr_free(manager); }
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
  adapter.ifindex = rtnl_link_get_ifindex(link);
  adapter.name = rtnl_link_get_name(link) ? rtnl_link_get_name(link) : "";
  const char* alias = rtnl_link_get_ifalias(link);
  adapter.friendlyName = (alias != nullptr && *alias != '\0') ? alias : adapter.name;
  adapter.description = Describe(adapter.name, ioctls.DriverName(adapter.name), rtnl_link_get_type(link));
  adapter.isWireless =
      IsIeee80211ArpType(rtnl_link_get_arptype(link)) || ioctls.AnswersWirelessQuery(adapter.name);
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

std::vector<HostAdapter> DescribeHost(nl_cache* links, nl_cache* addresses) {
  const IoctlSocket ioctls;
  std::vector<HostAdapter> adapters;
  for (nl_object* object = nl_cache_get_first(links); object != nullptr; object = nl_cache_get_next(object)) {
    auto* link = reinterpret_cast<rtnl_link*>(object);
    // The link cache also keeps per-family copies of a link (AF_INET6 from IPv6 address
    // configuration, AF_BRIDGE for bridge ports), each as the kernel last reported it for that family:
    // an IPv6 copy can still say "up" long after the link went down. Only the AF_UNSPEC object
    // follows every link change.
    if (rtnl_link_get_family(link) != AF_UNSPEC) continue;
    HostAdapter adapter = DescribeLink(link, ioctls);
    AppendAddresses(addresses, adapter.ifindex, adapter);
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

// Keeps a link cache and an address cache current from the kernel's notifications (libnl's cache
// manager, on a non-blocking socket of its own), so that a change costs one read and no dump. When
// notifications were lost (the socket's buffer overflowed), both caches are dumped afresh.
class HostFollower {
 public:
  HostFollower() {
    nl_cache_mngr* manager = nullptr;
    if (nl_cache_mngr_alloc(nullptr, NETLINK_ROUTE, 0, &manager) != 0) return;
    m_manager.reset(manager);
    if (nl_cache_mngr_add(manager, "route/link", &HostFollower::OnChange, this, &m_links) != 0 ||
        nl_cache_mngr_add(manager, "route/addr", &HostFollower::OnChange, this, &m_addresses) != 0) {
      m_manager.reset();
      m_links = m_addresses = nullptr;
    }
  }
  HostFollower(const HostFollower&) = delete;  // the manager's callbacks hold this object's address
  HostFollower& operator=(const HostFollower&) = delete;

  bool Works() const { return m_manager != nullptr; }
  int Socket() const { return m_manager ? nl_cache_mngr_get_fd(m_manager.get()) : -1; }

  bool ReadChanges() {
    if (!m_manager) return false;
    // Asked before every drain of a listener: most of the time nothing is pending, and a zero-timeout
    // poll costs far less than a receive through the manager.
    pollfd pending{nl_cache_mngr_get_fd(m_manager.get()), POLLIN, 0};
    if (poll(&pending, 1, 0) <= 0) return std::exchange(m_changed, false);
    // Each pass reads until the socket is empty; one that fails lost notifications.
    for (int pass = 0; pass < 4; ++pass) {
      const int result = nl_cache_mngr_data_ready(m_manager.get());
      if (result >= 0 || result == -NLE_AGAIN) break;
      Refill();
    }
    return std::exchange(m_changed, false);
  }

  // Dumps both caches afresh; what the notifications said before is superseded.
  void Refill() {
    SocketPtr sock(nl_socket_alloc());
    if (!sock || nl_connect(sock.get(), NETLINK_ROUTE) != 0) return;
    nl_cache_refill(sock.get(), m_links);
    nl_cache_refill(sock.get(), m_addresses);
    m_changed = true;
  }

  std::vector<HostAdapter> Adapters() const { return DescribeHost(m_links, m_addresses); }

 private:
  static void OnChange(nl_cache*, nl_object*, int, void* follower) {
    static_cast<HostFollower*>(follower)->m_changed = true;
  }

  std::unique_ptr<nl_cache_mngr, ManagerDeleter> m_manager;
  nl_cache* m_links = nullptr;      // owned by the manager
  nl_cache* m_addresses = nullptr;  // owned by the manager
  bool m_changed = false;
};

// A one-off dump, for when the notification socket could not be set up.
std::vector<HostAdapter> DumpHost() {
  SocketPtr sock(nl_socket_alloc());
  if (!sock || nl_connect(sock.get(), NETLINK_ROUTE) != 0) return {};
  nl_cache* rawLinks = nullptr;
  if (rtnl_link_alloc_cache(sock.get(), AF_UNSPEC, &rawLinks) != 0) return {};
  CachePtr links(rawLinks);
  nl_cache* rawAddresses = nullptr;
  if (rtnl_addr_alloc_cache(sock.get(), &rawAddresses) != 0) return {};
  CachePtr addresses(rawAddresses);
  return DescribeHost(links.get(), addresses.get());
}

class NetlinkAdapterSource final : public AdapterSource {
 public:
  std::vector<HostAdapter> ListAdapters() override {
    if (!m_follower.Works()) return DumpHost();
    m_follower.ReadChanges();  // what is queued now predates the dump
    m_follower.Refill();
    m_follower.ReadChanges();
    return m_follower.Adapters();
  }

  int WatchSocket() const override { return m_follower.Socket(); }
  bool ReadChanges() override { return m_follower.ReadChanges(); }
  std::vector<HostAdapter> FollowedAdapters() override {
    return m_follower.Works() ? m_follower.Adapters() : DumpHost();
  }

 private:
  HostFollower m_follower;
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
      // A link set administratively down keeps reporting "up" until the kernel's link watch, which
      // runs at most once a second, catches up; its flag tells at once.
      return (linkFlags & IFF_UP) ? 1 : 2;
    default:
      return 4;
  }
}
