#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// One batch of receive slots for recvmmsg, with each datagram's sender address and the control space
// for its destination and its kernel receive time. A slot is two buffers: a small one, packed with the others
// so that a batch of common datagrams lands in a few pages, and behind it the rest of the room a whole
// datagram may take, in an area that is only touched (and only then given memory) by datagrams that need it.
class ReceiveBatch {
 public:
  static constexpr std::size_t kSlots = 64;

  ReceiveBatch();

  // Reads up to `slots` (at most kSlots) datagrams waiting on `fd` without waiting; returns how many,
  // 0 or less when none was read.
  int Receive(int fd, unsigned int slots);
  // Datagram `i` of the last batch, whole: in place when it fit its small buffer, else joined.
  std::span<const std::uint8_t> Datagram(std::size_t i);
  const sockaddr_in& Sender(std::size_t i) const { return m_senders[i]; }
  // What the kernel told of datagram `i` of the last batch: whether it was sent to the group `group`
  // (network byte order), and when it arrived (nanoseconds of the wall clock; 0 when not told).
  struct Delivery {
    bool toGroup = false;
    std::int64_t arrivalNs = 0;
  };
  Delivery DeliveryOf(std::size_t i, std::uint32_t group);

 private:
  // Resets the headers that the kernel rewrote during the previous batch.
  void Prepare();

  std::unique_ptr<std::uint8_t[]> m_small;
  std::unique_ptr<std::uint8_t[]> m_large;
  std::vector<std::uint8_t> m_joined;
  std::array<std::array<iovec, 2>, kSlots> m_iov{};
  std::array<mmsghdr, kSlots> m_messages{};
  std::array<sockaddr_in, kSlots> m_senders{};
  alignas(cmsghdr) char m_control[kSlots][CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(timespec))];
};
