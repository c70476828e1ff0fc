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

// Follows the kernel's IPv4 address notifications on a non-blocking socket of its own, so that the
// addresses that leave the host are known at the cost of one read, without dumping the whole table.
class AddressWatch {
 public:
  AddressWatch() : m_sock(nl_socket_alloc()) {
    if (!m_sock) return;
    nl_socket_disable_seq_check(m_sock.get());  // notifications carry no sequence of ours
    nl_socket_modify_cb(m_sock.get(), NL_CB_VALID, NL_CB_CUSTOM, &AddressWatch::OnMessage, this);
    if (nl_connect(m_sock.get(), NETLINK_ROUTE) != 0 ||
        nl_socket_add_membership(m_sock.get(), RTNLGRP_IPV4_IFADDR) != 0 ||
        nl_socket_set_nonblocking(m_sock.get()) != 0)
      m_sock.reset();
  }
  AddressWatch(const AddressWatch&) = delete;  // the socket's callback holds this object's address
  AddressWatch& operator=(const AddressWatch&) = delete;

  // The addresses removed since the last call, read from what the kernel has sent so far.
  std::vector<std::uint32_t> TakeRemoved() {
    m_removed.clear();
    if (!m_sock) return {};
    // Each call handles what one read brought and counts it; once the socket is empty it reports 0
    // or an error. A notification lost to an overflow leaves its record hearing, as before.
    nl_cb* callbacks = nl_socket_get_cb(m_sock.get());
    while (nl_recvmsgs_report(m_sock.get(), callbacks) > 0) {
    }
    nl_cb_put(callbacks);
    return std::move(m_removed);
  }

 private:
  static int OnMessage(nl_msg* message, void* watch) {
    if (nlmsg_hdr(message)->nlmsg_type == RTM_DELADDR) nl_msg_parse(message, &OnRemovedAddress, watch);
    return NL_OK;
  }

  static void OnRemovedAddress(nl_object* object, void* watch) {
    auto* address = reinterpret_cast<rtnl_addr*>(object);
    const nl_addr* local = rtnl_addr_get_local(address);
    std::uint32_t ipv4 = 0;
    if (rtnl_addr_get_family(address) != AF_INET || local == nullptr || nl_addr_get_len(local) != sizeof ipv4)
      return;
    std::memcpy(&ipv4, nl_addr_get_binary_addr(local), sizeof ipv4);
    static_cast<AddressWatch*>(watch)->m_removed.push_back(ipv4);
  }

  SocketPtr m_sock;
  std::vector<std::uint32_t> m_removed;
};

class NetlinkAdapterSource final : public AdapterSource {
 public:
  std::vector<HostAdapter> ListAdapters() override {
    // What was removed before this listing is not in it.
    m_watch.TakeRemoved();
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

  std::vector<std::uint32_t> TakeRemovedAddresses() override { return m_watch.TakeRemoved(); }

 private:
  AddressWatch m_watch;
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
