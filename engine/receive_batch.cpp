#include "receive_batch.h"

#include <cstring>

namespace {

constexpr std::size_t kSlotBytes = 65535;      // the largest UDP payload over IPv4 fits whole
constexpr std::size_t kSmallSlotBytes = 2048;  // any datagram of a standard Ethernet frame
constexpr std::size_t kLargeSlotBytes = kSlotBytes - kSmallSlotBytes;

}  // namespace

ReceiveBatch::ReceiveBatch()
    : m_small(std::make_unique_for_overwrite<std::uint8_t[]>(kSlots * kSmallSlotBytes)),
      m_large(std::make_unique_for_overwrite<std::uint8_t[]>(kSlots * kLargeSlotBytes)) {}

void ReceiveBatch::Prepare() {
  for (std::size_t i = 0; i < kSlots; ++i) {
    m_iov[i][0] = {m_small.get() + i * kSmallSlotBytes, kSmallSlotBytes};
    m_iov[i][1] = {m_large.get() + i * kLargeSlotBytes, kLargeSlotBytes};
    m_messages[i] = {};
    m_messages[i].msg_hdr.msg_name = &m_senders[i];
    m_messages[i].msg_hdr.msg_namelen = sizeof m_senders[i];
    m_messages[i].msg_hdr.msg_iov = m_iov[i].data();
    m_messages[i].msg_hdr.msg_iovlen = m_iov[i].size();
    m_messages[i].msg_hdr.msg_control = m_control[i];
    m_messages[i].msg_hdr.msg_controllen = sizeof m_control[i];
  }
}

int ReceiveBatch::Receive(int fd, unsigned int slots) {
  Prepare();
  return recvmmsg(fd, m_messages.data(), slots, MSG_DONTWAIT, nullptr);
}

std::span<const std::uint8_t> ReceiveBatch::Datagram(std::size_t i) {
  const std::size_t length = m_messages[i].msg_len;
  const std::uint8_t* first = m_small.get() + i * kSmallSlotBytes;
  if (length <= kSmallSlotBytes) return {first, length};
  m_joined.assign(first, first + kSmallSlotBytes);
  const std::uint8_t* rest = m_large.get() + i * kLargeSlotBytes;
  m_joined.insert(m_joined.end(), rest, rest + (length - kSmallSlotBytes));
  return m_joined;
}

// A datagram sent to this host alone or as a broadcast reaches one or every socket on the port,
// whichever adapter it came through; only the group's reach a listener through its own adapter. The
// receive time is the kernel's, taken as the datagram entered the host, so that datagrams read from
// different sockets can be put back in the order they arrived in.
ReceiveBatch::Delivery ReceiveBatch::DeliveryOf(std::size_t i, std::uint32_t group) {
  msghdr& header = m_messages[i].msg_hdr;
  Delivery delivery;
  for (cmsghdr* cmsg = CMSG_FIRSTHDR(&header); cmsg != nullptr; cmsg = CMSG_NXTHDR(&header, cmsg)) {
    if (cmsg->cmsg_level == IPPROTO_IP && cmsg->cmsg_type == IP_PKTINFO) {
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(cmsg), sizeof info);
      delivery.toGroup = info.ipi_addr.s_addr == group;
    } else if (cmsg->cmsg_level == SOL_SOCKET && cmsg->cmsg_type == SCM_TIMESTAMPNS) {
      timespec arrival{};
      std::memcpy(&arrival, CMSG_DATA(cmsg), sizeof arrival);
      delivery.arrivalNs = static_cast<std::int64_t>(arrival.tv_sec) * 1'000'000'000 + arrival.tv_nsec;
    }
  }
  return delivery;
}
