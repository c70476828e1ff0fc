// kelo_refrecv: the bare receive loop that bounds what any receiver can take on this machine.
//
//   kelo_refrecv --duration SECONDS [--write FILE --line-bytes N] ADDRESS...
//
// Opens one socket per interface address with the engine's own listener set-up
// (OpenGroupListenerSocket: the scanner's listeners are these very sockets), turns SO_RXQ_OVFL on as
// well, then on one thread waits with epoll and reads every ready socket empty with recvmmsg, counting
// datagrams and nothing else, until the duration ends or SIGTERM comes. With --write it also writes one line
// of N bytes per datagram to FILE, in 64 KiB slices as keloscanner --json writes its lines: the least a
// receiver that writes such lines must spend beyond the reads. Prints one JSON line: datagrams received, and
// the kernel's drop counter per socket, both as the last SO_RXQ_OVFL value seen and as the socket's drop
// count (SO_MEMINFO) at the end. Run it only inside a test network namespace.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sock_diag.h>
#include <signal.h>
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

#include "group_listener_socket.h"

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
  const int fd = OpenGroupListenerSocket(0, interface.s_addr);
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

// One fixed line per datagram, gathered and written in slices.
class LineSink {
 public:
  LineSink(const std::string& path, std::size_t lineBytes) : m_line(lineBytes, 'x') {
    if (lineBytes == 0) Fail("--line-bytes must be at least 1");
    m_line.back() = '\n';
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) Fail(path + ": " + std::strerror(errno));
    m_buffer.reserve(kSliceBytes + lineBytes);
  }
  ~LineSink() {
    Flush();
    close(m_fd);
  }
  void Lines(int count) {
    for (int i = 0; i < count; ++i) {
      m_buffer.append(m_line);
      if (m_buffer.size() >= kSliceBytes) Flush();
    }
  }

 private:
  static constexpr std::size_t kSliceBytes = 64 * 1024;
  void Flush() {
    for (std::size_t done = 0; done < m_buffer.size();) {
      const ssize_t written = write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
      if (written < 0 && errno != EINTR) Fail(std::string("write: ") + std::strerror(errno));
      if (written > 0) done += static_cast<std::size_t>(written);
    }
    m_buffer.clear();
  }
  std::string m_line;
  std::string m_buffer;
  int m_fd = -1;
};

struct Listener {
  std::string address;
  int fd = -1;
  long long received = 0;
  std::uint32_t lastOverflow = 0;  // SO_RXQ_OVFL of the latest datagram
};

volatile sig_atomic_t g_stopRequested = 0;

}  // namespace

int main(int argc, char** argv) {
  // No SA_RESTART: the wait returns at once, and the counts are printed as at the end of the duration.
  struct sigaction stop {};
  stop.sa_handler = [](int) { g_stopRequested = 1; };
  sigaction(SIGTERM, &stop, nullptr);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3 || args[0] != "--duration")
    Fail("usage: kelo_refrecv --duration SECONDS [--write FILE --line-bytes N] ADDRESS...");
  const auto durationNs = static_cast<long long>(std::atof(args[1].c_str()) * 1e9);
  std::size_t next = 2;
  std::unique_ptr<LineSink> sink;
  if (args[next] == "--write") {
    if (args.size() < next + 5 || args[next + 2] != "--line-bytes") Fail("--write needs FILE --line-bytes N");
    sink = std::make_unique<LineSink>(args[next + 1], std::strtoul(args[next + 3].c_str(), nullptr, 10));
    next += 4;
  }
  std::vector<Listener> listeners;
  for (; next < args.size(); ++next) listeners.push_back({args[next], OpenListener(args[next])});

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
  for (long long now = NowNs(); now < deadline && !g_stopRequested; now = NowNs()) {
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
        if (sink) sink->Lines(received);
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

  sink.reset();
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
