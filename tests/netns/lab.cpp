/*
 * Builds a test network from two named namespaces, one for the scanner and one for the units,
 * joined by one veth pair per adapter. The constructor moves the calling thread into the scanner
 * namespace and the destructor moves it back, so a Lab must be destroyed on the thread that made
 * it. Links and addresses are set by running `ip`; sockets are opened on a short-lived thread
 * inside the namespace they belong to. Adapter number k ties the parts together: it yields the
 * link names, the subnet and the index into m_extraAddresses.
 */
#include "lab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "child_process.h"
#include "private_namespace.h"

namespace kelo::netns {
namespace {

using namespace std::chrono_literals;

// The process id follows this prefix in each name, which lets DeleteStaleNamespaces find the
// owner.
constexpr std::string_view kPrefix = "kelotest-";
constexpr char kNamedNamespaces[] = "/run/netns";

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

int OpenNamespace(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SystemError("open " + path);
  return fd;
}

// Moves the calling thread into a namespace made by `ip netns add`.
void EnterNamedNamespace(const std::string& name) {
  const int fd = OpenNamespace(std::string(kNamedNamespaces) + "/" + name);
  const bool entered = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  if (!entered) throw SystemError("setns into " + name);
}

// Runs `work` on a short-lived thread that first moves into the named namespace, so the caller's
// own namespace never changes.
template <typename Work>
auto InNamespace(const std::string& name, Work work) -> decltype(work()) {
  // The worker fills this in, so `work` must return a value. It may capture the caller's locals by
  // reference, as the caller stays blocked in join.
  std::optional<decltype(work())> result;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      EnterNamedNamespace(name);
      result = work();
    } catch (...) {
      // An exception that escaped the thread function would terminate the process, so it is
      // carried over and rethrown in the caller.
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

// Failures are swallowed because the destructor and the constructor's cleanup call this, the
// latter possibly for a namespace that was never added.
void DeleteNamespace(const std::string& name) noexcept {
  try {
    RunCommand({"ip", "netns", "delete", name});
  } catch (const std::exception&) {
    // Already gone, or it will be found and deleted by a later run.
  }
}

// Deletes the namespaces that test runs left behind when they crashed: those whose process is gone.
void DeleteStaleNamespaces() {
  std::error_code error;
  // With the error_code overload, a missing directory gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(kNamedNamespaces, error)) {
    const std::string name = entry.path().filename();
    if (!name.starts_with(kPrefix)) continue;
    // atol stops at the next dash: "kelotest-4321-0-host" gives 4321. A name without digits there
    // gives 0 and is left alone.
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + kPrefix.size()));
    // Signal 0 only tests for existence. ESRCH means no such process; EPERM would mean a live one
    // of another user, whose namespace must stay.
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) DeleteNamespace(name);
  }
}

}  // namespace

// The source is left with -1, so only one of the two destructors closes the socket.
Sender::Sender(Sender&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_sent(other.m_sent) {}

Sender::~Sender() {
  if (m_fd >= 0) close(m_fd);
}

void Sender::Send(std::span<const std::uint8_t> datagram) {
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(kAnnouncePort);
  inet_pton(AF_INET, kAnnounceGroup, &group.sin_addr);
  // The address names no adapter; the IP_MULTICAST_IF option set in MakeSender decides which one
  // the datagram leaves by.
  if (sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&group),
             sizeof group) != static_cast<ssize_t>(datagram.size()))
    throw SystemError("sendto " + std::string(kAnnounceGroup));
  ++*m_sent;
}

Lab::Lab() {
  if (!InPrivateNamespace()) throw std::runtime_error("Lab: " + SkipMessage());
  DeleteStaleNamespaces();
  static std::atomic<int> serial = 0;
  // The serial keeps several labs of one process apart: process 4321 gets kelotest-4321-0-host,
  // then kelotest-4321-1-host.
  const std::string stem = std::string(kPrefix) + std::to_string(getpid()) + "-" + std::to_string(serial++);
  m_scannerName = stem + "-host";
  m_unitName = stem + "-units";
  try {
    RunCommand({"ip", "netns", "add", m_scannerName});
    RunCommand({"ip", "netns", "add", m_unitName});
    // A new network namespace starts with its loopback down.
    RunIp(m_scannerName, {"link", "set", "lo", "up"});
    RunIp(m_unitName, {"link", "set", "lo", "up"});
    // Namespace membership is per thread, so this reads thread-self; /proc/self would give the
    // main thread's. It must be opened before the move below, which comes last so that the cleanup
    // never has to move the thread back.
    m_homeNamespace = OpenNamespace("/proc/thread-self/ns/net");
    EnterNamedNamespace(m_scannerName);
  } catch (...) {
    if (m_homeNamespace >= 0) close(m_homeNamespace);
    DeleteNamespace(m_scannerName);
    DeleteNamespace(m_unitName);
    throw;
  }
}

Lab::~Lab() {
  // The thread goes back to the private namespace; failing that it must not go on running tests.
  if (setns(m_homeNamespace, CLONE_NEWNET) != 0) std::terminate();
  close(m_homeNamespace);
  // Deleting removes the name only. The kernel keeps a namespace while a thread or socket still
  // uses it, one more reason to leave it first.
  DeleteNamespace(m_scannerName);
  DeleteNamespace(m_unitName);
}

std::string Lab::AdapterName(int k) {
  return "lab" + std::to_string(k);
}
std::string Lab::ScannerAddress(int k) {
  return "198.18." + std::to_string(k) + ".1";
}
std::string Lab::UnitAddress(int k) {
  return "198.18." + std::to_string(k) + ".2";
}

std::string Lab::RunIp(const std::string& ns, std::vector<std::string> args) const {
  // With -n, `ip` switches namespace itself, so the caller's current one does not matter.
  args.insert(args.begin(), {"ip", "-n", ns});
  return RunCommand(args);
}

int Lab::AddAdapter() {
  // DeleteAdapter does not lower the count, so a number is not reused and keeps matching its
  // m_extraAddresses entry.
  const int k = m_adapterCount++;
  m_extraAddresses.push_back(0);
  const std::string lab = AdapterName(k);
  const std::string unit = "unit" + std::to_string(k);
  // One command makes both ends and puts the peer straight into the unit namespace.
  RunIp(m_scannerName, {"link", "add", lab, "type", "veth", "peer", "name", unit, "netns", m_unitName});
  RunIp(m_scannerName, {"address", "add", ScannerAddress(k) + "/24", "dev", lab});
  RunIp(m_unitName, {"address", "add", UnitAddress(k) + "/24", "dev", unit});
  RunIp(m_unitName, {"link", "set", unit, "up"});
  RunIp(m_scannerName, {"link", "set", lab, "up"});
  // A veth end has carrier only while its peer is up too, so waiting makes sense only after both
  // ends are set up.
  WaitUntilUp(k);
  return k;
}

// The kernel may report the link as UP a little after `ip link set` returns, hence the polling,
// for about five seconds at most.
void Lab::WaitUntilUp(int k) const {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (RunIp(m_scannerName, {"-o", "link", "show", "dev", AdapterName(k)}).find("state UP") ==
         std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error(AdapterName(k) + " did not come up");
    std::this_thread::sleep_for(10ms);
  }
}

std::string Lab::AddScannerAddress(int k) {
  // The first call gives .11, the next .12, clear of the .1 and .2 used by the pair itself. at()
  // throws for a k beyond the adapters added.
  const std::string address =
      "198.18." + std::to_string(k) + "." + std::to_string(11 + m_extraAddresses.at(k)++);
  RunIp(m_scannerName, {"address", "add", address + "/24", "dev", AdapterName(k)});
  return address;
}

void Lab::SetAdapterUp(int k, bool up) {
  RunIp(m_scannerName, {"link", "set", AdapterName(k), up ? "up" : "down"});
  if (up) WaitUntilUp(k);
}

// Deleting one end of a veth pair removes the unit end as well.
void Lab::DeleteAdapter(int k) {
  RunIp(m_scannerName, {"link", "delete", AdapterName(k)});
}

Sender Lab::MakeSender(const std::string& ns, const std::string& address) {
  // A socket stays in the namespace it was created in, and threads share descriptors, so the
  // caller can use it after the worker has ended.
  const int fd = InNamespace(ns, [&] {
    in_addr interface {};
    inet_pton(AF_INET, address.c_str(), &interface);
    sockaddr_in local{};
    // The port stays 0, so the kernel picks a free one; only the source address is fixed.
    local.sin_family = AF_INET;
    local.sin_addr = interface;
    // One hop: no router passes the datagrams on.
    const unsigned char ttl = 1;
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) throw SystemError("socket");
    if (setsockopt(sock, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0 ||
        setsockopt(sock, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
        bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      // No Sender owns the socket yet, so it is closed here before the throw.
      close(sock);
      throw SystemError("sender on " + address);
    }
    return sock;
  });
  return Sender(fd, m_sent);
}

Sender Lab::UnitSender(int k) {
  return MakeSender(m_unitName, UnitAddress(k));
}

Sender Lab::ScannerSender(int k) {
  return MakeSender(m_scannerName, ScannerAddress(k));
}

int Lab::CountScannerUdpSockets(std::uint16_t port) const {
  const std::string table = InNamespace(m_scannerName, [] {
    // Read through thread-self because only the worker thread is in the scanner namespace. This
    // table lists IPv4 sockets only.
    std::ifstream file("/proc/thread-self/net/udp");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  });
  // Lines read "  sl: LOCALADDR:PORT REMADDR:PORT ...", the port in upper-case hex.
  char wanted[16];
  // Port 5000 becomes ":1388 " and port 80 ":0050 ". The space added to `local` below matches the
  // trailing one here.
  std::snprintf(wanted, sizeof wanted, ":%04X ", port);
  int count = 0;
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    if ((local + " ").ends_with(wanted)) ++count;
  }
  return count;
}

}  // namespace kelo::netns
