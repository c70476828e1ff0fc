#include "group_listener_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kReceiveBufferTarget = 32 << 20;  // raised as far as the host allows

bool SetIntOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

void RaiseReceiveBuffer(int fd) {
  if (!SetIntOption(fd, SOL_SOCKET, SO_RCVBUFFORCE, kReceiveBufferTarget))
    SetIntOption(fd, SOL_SOCKET, SO_RCVBUF, kReceiveBufferTarget);  // clamped by the kernel to rmem_max
}

}  // namespace

sockaddr_in ListenerLocalAddress() {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(ANNOUNCE_PORT);
  return local;
}

// Joined on the link by its index: the address alone names the first link that holds it, which is
// not this record's link when the same address is on two links.
ip_mreqn ListenerMembership(int ifindex, std::uint32_t interfaceAddress) {
  ip_mreqn membership{};
  membership.imr_multiaddr.s_addr = inet_addr(ANNOUNCE_GROUP);
  membership.imr_address.s_addr = interfaceAddress;
  membership.imr_ifindex = ifindex;
  return membership;
}

int OpenGroupListenerSocket(int ifindex, std::uint32_t interfaceAddress) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in local = ListenerLocalAddress();
  const ip_mreqn membership = ListenerMembership(ifindex, interfaceAddress);

  RaiseReceiveBuffer(fd);
  // Each received message then carries the address it was sent to, and the kernel's receive time
  // (one more control message per datagram, no more system calls).
  SetIntOption(fd, IPPROTO_IP, IP_PKTINFO, 1);
  SetIntOption(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1);

  // With IP_MULTICAST_ALL off a socket receives only the groups it joined, on the interface it joined
  // them on: that is what ties each record to its own adapter. It goes off before the bind, since a
  // bound socket with it on takes in every group that any socket joined, through any adapter.
  const bool ready = SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1) &&
                     SetIntOption(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0) &&
                     SetIntOption(fd, IPPROTO_IP, IP_MULTICAST_LOOP, 0) &&
                     bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
                     setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
  if (!ready) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}
