// kelo_refrecv: the bare receive loop that bounds what any receiver can take on this machine.
//
//   kelo_refrecv --duration SECONDS ADDRESS...
//
// Opens one socket per interface address with the engine's own listener set-up
// (OpenGroupListenerSocket: the scanner's listeners are these very sockets), turns SO_RXQ_OVFL on as
// well, then on one thread waits with epoll and reads every ready socket empty with recvmmsg, counting
// datagrams and nothing else, until the duration ends.
// Prints one JSON line: datagrams received, and the kernel's drop counter per socket, both as the
// last SO_RXQ_OVFL value seen and as the socket's drop count (SO_MEMINFO) at the end. Run it only
// inside a test network namespace.
#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "remote_service.h"

namespace {

constexpr unsigned kBatch = 64;
constexpr std::size_t kSlotBytes = 65535;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "kelo_refrecv: %s\n", message.c_str());
  std::exit(2);
}

void SetInt(int fd, int level, int name, int value, const char* what) {
  if (setsockopt(fd, level, name, &value, sizeof value) != 0)
    Fail(std::string(what) + ": " + std::strerror(errno));
}

int OpenListener(const std::string& address) {
  in_addr interface {};
  if (inet_pton(AF_INET, address.c_str(), &interface) != 1) Fail("bad address " + address);
  const int fd = OpenGroupListenerSocket(interface.s_addr);
  if (fd < 0) Fail("listener on " + address + ": " + std::strerror(errno));
  SetInt(fd, SOL_SOCKET, SO_RXQ_OVFL, 1, "SO_RXQ_OVFL");
  return fd;
}

std::uint32_t SocketDrops(int fd) {
  std::uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t length = sizeof info;
  if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) != 0) return 0;
  return info[SK_MEMINFO_DROPS];
}

long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Listener {
  std::string address;
  int fd = -1;
  long long received = 0;
  std::uint32_t lastOverflow = 0;  // SO_RXQ_OVFL of the latest datagram
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::string(argv[1]) != "--duration")
    Fail("usage: kelo_refrecv --duration SECONDS ADDRESS...");
  const auto durationNs = static_cast<long long>(std::atof(argv[2]) * 1e9);
  std::vector<Listener> listeners;
  for (int i = 3; i < argc; ++i) listeners.push_back({argv[i], OpenListener(argv[i])});

  const int poller = epoll_create1(EPOLL_CLOEXEC);
  for (std::size_t i = 0; i < listeners.size(); ++i) {
    epoll_event interest{};
    interest.events = EPOLLIN;
    interest.data.u64 = i;
    if (epoll_ctl(poller, EPOLL_CTL_ADD, listeners[i].fd, &interest) != 0) Fail("epoll_ctl");
  }

  auto bytes = std::make_unique<std::uint8_t[]>(kBatch * kSlotBytes);
  iovec iov[kBatch];
  mmsghdr messages[kBatch];
  // Room for the destination address the listener set-up asks for and the overflow counter.
  alignas(cmsghdr) char control[kBatch][CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(std::uint32_t))];
  const long long deadline = NowNs() + durationNs;
  epoll_event ready[16];
  for (long long now = NowNs(); now < deadline; now = NowNs()) {
    const int count = epoll_wait(poller, ready, 16, static_cast<int>((deadline - now) / 1'000'000) + 1);
    for (int r = 0; r < count; ++r) {
      Listener& listener = listeners[ready[r].data.u64];
      for (;;) {
        for (unsigned i = 0; i < kBatch; ++i) {
          iov[i] = {bytes.get() + i * kSlotBytes, kSlotBytes};
          messages[i] = {};
          messages[i].msg_hdr.msg_iov = &iov[i];
          messages[i].msg_hdr.msg_iovlen = 1;
          messages[i].msg_hdr.msg_control = control[i];
          messages[i].msg_hdr.msg_controllen = sizeof control[i];
        }
        const int received = recvmmsg(listener.fd, messages, kBatch, MSG_DONTWAIT, nullptr);
        if (received <= 0) break;
        listener.received += received;
        const msghdr& last = messages[received - 1].msg_hdr;
        for (const cmsghdr* c = CMSG_FIRSTHDR(&last); c != nullptr;
             c = CMSG_NXTHDR(const_cast<msghdr*>(&last), const_cast<cmsghdr*>(c))) {
          if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL)
            std::memcpy(&listener.lastOverflow, CMSG_DATA(c), sizeof listener.lastOverflow);
        }
        if (static_cast<unsigned>(received) < kBatch) break;
      }
    }
  }

  long long received = 0, dropped = 0;
  std::string perSocket;
  for (const Listener& listener : listeners) {
    const std::uint32_t drops = std::max(SocketDrops(listener.fd), listener.lastOverflow);
    received += listener.received;
    dropped += drops;
    char entry[160];
    std::snprintf(entry, sizeof entry,
                  "%s{\"address\":\"%s\",\"received\":%lld,\"rxq_ovfl\":%u,\"drops\":%u}",
                  perSocket.empty() ? "" : ",", listener.address.c_str(), listener.received,
                  listener.lastOverflow, drops);
    perSocket += entry;
    close(listener.fd);
  }
  std::printf("{\"received\":%lld,\"dropped\":%lld,\"sockets\":[%s]}\n", received, dropped,
              perSocket.c_str());
  return 0;
}
