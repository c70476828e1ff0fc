// kelo_loadgen: simulated units announcing at an exact rate through one interface address.
//
//   kelo_loadgen --source A.B.C.D --rate PER_SECOND --duration SECONDS --units N [--first-unit F]
//
// Sends round-robin for units F..F+N-1 (each with its own unit address, text and serial number) to
// 225.0.0.88:8642 with TTL 1, in sendmmsg batches paced on the monotonic clock: every millisecond it
// sends whatever the rate makes due by then, so after t seconds exactly floor(rate * t) datagrams are
// out, and rate * duration in all. Ends by printing one JSON line: what the kernel accepted, how long
// it took, how far the sender fell behind its schedule. Run it only inside a test network namespace.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "simulated_units.h"

namespace {

constexpr char kGroup[] = "225.0.0.88";
constexpr std::uint16_t kPort = 8642;
constexpr unsigned kBatch = 64;
constexpr long kWakeNs = 1'000'000;

struct Options {
  std::string source;
  double rate = 0;
  double duration = 0;
  int units = 0;
  int firstUnit = 0;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "kelo_loadgen: %s\n", message.c_str());
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 == argc) Fail("missing value after " + std::string(name));
    const char* value = argv[++i];
    if (name == "--source")
      options.source = value;
    else if (name == "--rate")
      options.rate = std::atof(value);
    else if (name == "--duration")
      options.duration = std::atof(value);
    else if (name == "--units")
      options.units = std::atoi(value);
    else if (name == "--first-unit")
      options.firstUnit = std::atoi(value);
    else
      Fail("unknown option " + std::string(name));
  }
  if (options.source.empty() || options.rate <= 0 || options.duration <= 0 || options.units <= 0)
    Fail("usage: kelo_loadgen --source A.B.C.D --rate N --duration S --units N [--first-unit F]");
  return options;
}

int OpenSender(const std::string& source) {
  in_addr local{};
  if (inet_pton(AF_INET, source.c_str(), &local) != 1) Fail("bad source address " + source);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr = local;
  const unsigned char ttl = 1;
  if (fd < 0 || setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0)
    Fail("cannot send from " + source + ": " + std::strerror(errno));
  return fd;
}

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

double SecondsBetween(const timespec& from, const timespec& to) {
  return static_cast<double>(to.tv_sec - from.tv_sec) + static_cast<double>(to.tv_nsec - from.tv_nsec) * 1e-9;
}

void SleepUntil(const timespec& start, long long ns) {
  timespec wake{start.tv_sec + static_cast<time_t>(ns / 1'000'000'000),
                start.tv_nsec + static_cast<long>(ns % 1'000'000'000)};
  if (wake.tv_nsec >= 1'000'000'000) {
    ++wake.tv_sec;
    wake.tv_nsec -= 1'000'000'000;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  const int fd = OpenSender(options.source);

  std::vector<std::vector<std::uint8_t>> datagrams;
  for (int i = 0; i < options.units; ++i)
    datagrams.push_back(kelo::bench::AnnouncementDatagram(options.firstUnit + i));
  std::vector<iovec> iov(datagrams.size());
  for (std::size_t i = 0; i < datagrams.size(); ++i) iov[i] = {datagrams[i].data(), datagrams[i].size()};

  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(kPort);
  inet_pton(AF_INET, kGroup, &group.sin_addr);
  mmsghdr messages[kBatch];

  const auto total = static_cast<long long>(std::llround(options.rate * options.duration));
  long long sent = 0, refused = 0, calls = 0;
  std::size_t nextUnit = 0;
  const timespec start = Now();
  for (long long wakeNs = 0; sent < total; wakeNs += kWakeNs) {
    SleepUntil(start, wakeNs);
    const long long due =
        std::min(total, static_cast<long long>(options.rate * SecondsBetween(start, Now())));
    while (sent < due) {
      const auto count = static_cast<unsigned>(std::min<long long>(due - sent, kBatch));
      std::size_t unit = nextUnit;
      for (unsigned i = 0; i < count; ++i) {
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &group;
        messages[i].msg_hdr.msg_namelen = sizeof group;
        messages[i].msg_hdr.msg_iov = &iov[unit];
        messages[i].msg_hdr.msg_iovlen = 1;
        if (++unit == iov.size()) unit = 0;
      }
      ++calls;
      const int accepted = sendmmsg(fd, messages, count, 0);
      if (accepted < 0) {
        if (errno != ENOBUFS && errno != EAGAIN && errno != EINTR)
          Fail(std::string("sendmmsg: ") + std::strerror(errno));
        ++refused;  // the datagram was not sent; it is tried again
        continue;
      }
      sent += accepted;
      nextUnit = (nextUnit + static_cast<std::size_t>(accepted)) % iov.size();
    }
  }
  const double elapsed = SecondsBetween(start, Now());
  close(fd);

  std::printf(
      "{\"source\":\"%s\",\"units\":%d,\"first_unit\":%d,\"target\":%lld,\"sent\":%lld,\"elapsed_s\":%.3f,"
      "\"rate\":%.0f,\"behind_s\":%.3f,\"send_calls\":%lld,\"refused\":%lld}\n",
      options.source.c_str(), options.units, options.firstUnit, total, sent, elapsed,
      static_cast<double>(sent) / elapsed, elapsed - options.duration, calls, refused);
  return 0;
}
