#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A private test network: a "scanner host" with adapters that lead to a "unit host" which sends
// announcements through them.
//
//   Lab lab;                        // scanner host and unit host namespaces; the calling thread
//                                   // now runs on the scanner host
//   int k = lab.AddAdapter();       // lab<k> 198.18.k.1/24 here, its peer unit<k> 198.18.k.2/24
//   Sender unit = lab.UnitSender(k);
//   unit.Send(bytes);               // to 225.0.0.88:8642 through unit<k> -> lab<k>
//
// The process must have entered its private network namespace first (private_namespace.h); a Lab
// refuses to be built otherwise. Both namespaces are named "kelotest-<pid>-<n>-host" and
// "kelotest-<pid>-<n>-units" (visible with `ip netns list` while the test runs). The destructor moves
// the thread back and deletes both, links included; names left behind by a crashed run are deleted by
// the next Lab once their process is gone. Failures throw std::runtime_error.
//
// Threads: the thread that builds the Lab is the one moved to the scanner host, and the one that must
// destroy it. Threads it starts afterwards inherit the scanner host; threads started before do not.
namespace kelo::netns {

inline constexpr char kAnnounceGroup[] = "225.0.0.88";
inline constexpr std::uint16_t kAnnouncePort = 8642;

// A UDP socket that sends datagrams to kAnnounceGroup:kAnnouncePort through one interface address,
// with a multicast TTL of 1.
class Sender {
 public:
  Sender(Sender&& other) noexcept;
  Sender& operator=(Sender&&) = delete;
  Sender(const Sender&) = delete;
  ~Sender();

  // Sends one datagram; throws when the kernel refuses it.
  void Send(std::span<const std::uint8_t> datagram);

 private:
  friend class Lab;
  Sender(int fd, std::shared_ptr<std::size_t> sentCounter) : m_fd(fd), m_sent(std::move(sentCounter)) {}
  int m_fd;
  std::shared_ptr<std::size_t> m_sent;
};

class Lab {
 public:
  Lab();
  ~Lab();
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  // Adds the next adapter k (0, 1, ...) as a veth pair, both ends up, and returns k once the
  // scanner side reports it operationally up.
  int AddAdapter();
  // Adds one more address, 198.18.k.(11, 12, ...)/24, to lab<k> and returns it as text.
  std::string AddScannerAddress(int k);
  // Sets lab<k> administratively up or down; its addresses stay.
  void SetAdapterUp(int k, bool up);
  // Deletes lab<k> and its peer.
  void DeleteAdapter(int k);

  static std::string AdapterName(int k);     // "lab<k>"
  static std::string ScannerAddress(int k);  // "198.18.k.1"
  static std::string UnitAddress(int k);     // "198.18.k.2"

  // A sender on the unit host that sends through unit<k>, so its datagrams arrive on lab<k>.
  Sender UnitSender(int k);
  // A sender on the scanner host itself that sends through lab<k> (its own datagrams loop back to it).
  Sender ScannerSender(int k);

  // How many UDP sockets on the scanner host are bound to `port` (e.g. to wait for a program to
  // start listening).
  int CountScannerUdpSockets(std::uint16_t port) const;

  // Datagrams sent by all senders of this lab so far.
  std::size_t DatagramsSent() const { return *m_sent; }

  const std::string& ScannerNamespace() const { return m_scannerName; }
  const std::string& UnitNamespace() const { return m_unitName; }

 private:
  std::string RunIp(const std::string& ns, std::vector<std::string> args) const;
  Sender MakeSender(const std::string& ns, const std::string& address);
  void WaitUntilUp(int k) const;

  std::string m_scannerName;
  std::string m_unitName;
  int m_homeNamespace = -1;  // where the building thread came from
  int m_adapterCount = 0;
  std::vector<int> m_extraAddresses;  // per adapter
  std::shared_ptr<std::size_t> m_sent = std::make_shared<std::size_t>(0);
};

}  // namespace kelo::netns
