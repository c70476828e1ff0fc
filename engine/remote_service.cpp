#include "remote_service.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

CKeloRemoteService* g_pRemoteService = nullptr;

namespace {

constexpr std::size_t kBatchSlots = 64;
constexpr std::size_t kSlotBytes = 65535;      // the largest UDP payload over IPv4 fits whole
constexpr std::size_t kSmallSlotBytes = 2048;  // any datagram of a standard Ethernet frame
constexpr std::size_t kLargeSlotBytes = kSlotBytes - kSmallSlotBytes;
constexpr int kReceiveBufferTarget = 32 << 20;  // raised as far as the host allows
constexpr std::size_t kPendingThreshold = 30;   // queued bytes that must be exceeded before decoding

bool SetIntOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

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

void RaiseReceiveBuffer(int fd) {
  if (!SetIntOption(fd, SOL_SOCKET, SO_RCVBUFFORCE, kReceiveBufferTarget))
    SetIntOption(fd, SOL_SOCKET, SO_RCVBUF, kReceiveBufferTarget);  // clamped by the kernel to rmem_max
}

}  // namespace

// One batch of receive slots for recvmmsg, with each datagram's sender address and the control space
// for its destination. A slot is two buffers: a small one, packed with the others so that a batch of
// common datagrams lands in a few pages, and behind it the rest of the room a whole datagram may take,
// in an area that is only touched (and only then given memory) by datagrams that need it.
struct CKeloRemoteService::ReceiveArea {
  ReceiveArea()
      : small(std::make_unique_for_overwrite<std::uint8_t[]>(kBatchSlots * kSmallSlotBytes)),
        large(std::make_unique_for_overwrite<std::uint8_t[]>(kBatchSlots * kLargeSlotBytes)) {}

  // Resets the headers that the kernel rewrote during the previous batch.
  void Prepare() {
    for (std::size_t i = 0; i < kBatchSlots; ++i) {
      iov[i][0] = {small.get() + i * kSmallSlotBytes, kSmallSlotBytes};
      iov[i][1] = {large.get() + i * kLargeSlotBytes, kLargeSlotBytes};
      messages[i] = {};
      messages[i].msg_hdr.msg_name = &senders[i];
      messages[i].msg_hdr.msg_namelen = sizeof senders[i];
      messages[i].msg_hdr.msg_iov = iov[i].data();
      messages[i].msg_hdr.msg_iovlen = iov[i].size();
      messages[i].msg_hdr.msg_control = control[i];
      messages[i].msg_hdr.msg_controllen = sizeof control[i];
    }
  }

  // Datagram `i` of the last batch, whole: in place when it fit its small buffer, else joined.
  std::span<const std::uint8_t> Datagram(std::size_t i) {
    const std::size_t length = messages[i].msg_len;
    const std::uint8_t* first = small.get() + i * kSmallSlotBytes;
    if (length <= kSmallSlotBytes) return {first, length};
    joined.assign(first, first + kSmallSlotBytes);
    const std::uint8_t* rest = large.get() + i * kLargeSlotBytes;
    joined.insert(joined.end(), rest, rest + (length - kSmallSlotBytes));
    return joined;
  }

  std::unique_ptr<std::uint8_t[]> small;
  std::unique_ptr<std::uint8_t[]> large;
  std::vector<std::uint8_t> joined;
  std::array<std::array<iovec, 2>, kBatchSlots> iov{};
  std::array<mmsghdr, kBatchSlots> messages{};
  std::array<sockaddr_in, kBatchSlots> senders{};
  alignas(cmsghdr) char control[kBatchSlots][CMSG_SPACE(sizeof(in_pktinfo))];
};

CKeloRemoteService::CKeloRemoteService() : CKeloRemoteService(MakeNetlinkAdapterSource()) {}

CKeloRemoteService::CKeloRemoteService(std::unique_ptr<AdapterSource> source) : m_source(std::move(source)) {}

CKeloRemoteService::~CKeloRemoteService() {
  for (AdapterRecord& record : m_adapters) {
    if (record.socketHandle >= 0) close(record.socketHandle);
  }
}

namespace {

// One IPv4 address of the host that is not loopback, with its adapter.
struct UsableAddress {
  std::uint32_t ipv4 = 0;
  const HostAdapter* adapter = nullptr;
  bool admitted = false;  // by the adapter filter
};

// The usable addresses in the host's order; also refreshes the list of every host address.
std::vector<UsableAddress> UsableAddresses(CKeloRemoteService& service,
                                           const std::vector<HostAdapter>& adapters) {
  service.m_hostAddresses.clear();
  std::vector<UsableAddress> usable;
  for (const HostAdapter& adapter : adapters) {
    for (const HostAddress& address : adapter.addresses) {
      if (address.family != AF_INET) continue;
      service.m_hostAddresses.push_back(address.ipv4);
      const auto firstOctet = reinterpret_cast<const std::uint8_t*>(&address.ipv4)[0];
      if (firstOctet == 127) continue;
      // One record per (link, address) pair: the same address on a second link hears that link, but
      // the same address twice on one link (with two prefix lengths) would only hear it twice.
      if (std::any_of(usable.begin(), usable.end(), [&](const UsableAddress& u) {
            return u.adapter == &adapter && u.ipv4 == address.ipv4;
          }))
        continue;
      usable.push_back({address.ipv4, &adapter, service.m_filter.Admits(adapter.name, address.ipv4)});
    }
  }
  return usable;
}

void FillRecord(AdapterRecord& record, const UsableAddress& usable) {
  const HostAdapter& adapter = *usable.adapter;
  record.ipAddress = usable.ipv4;
  record.isWireless = adapter.isWireless ? 1 : 0;
  record.ifindex = adapter.ifindex;
  record.interfaceName = adapter.name;
  record.friendlyName = adapter.friendlyName;
  record.description = adapter.description;
  record.operStatus = adapter.operStatus;
  record.addressRemoved = false;
}

SkippedAddress Skipped(const UsableAddress& usable) {
  return {usable.ipv4, usable.adapter->name};
}

// The first admitted pair not yet taken that holds `record`'s address: on the record's own link when
// `sameLink`, else on any link. usable.size() when there is none.
std::size_t FindPair(const std::vector<UsableAddress>& usable, const std::vector<bool>& taken,
                     const AdapterRecord& record, bool sameLink) {
  for (std::size_t i = 0; i < usable.size(); ++i) {
    if (taken[i] || !usable[i].admitted || usable[i].ipv4 != record.ipAddress) continue;
    if (!sameLink || usable[i].adapter->ifindex == record.ifindex) return i;
  }
  return usable.size();
}

}  // namespace

int EnumerateAdapters(CKeloRemoteService& service) {
  const std::vector<HostAdapter> adapters = service.m_source->ListAdapters();

  service.m_changes.clear();
  service.m_skipped.clear();
  int count = 0;
  for (const UsableAddress& usable : UsableAddresses(service, adapters)) {
    if (!usable.admitted || count == kMaxAdapters) {
      service.m_skipped.push_back(Skipped(usable));
      continue;
    }
    FillRecord(service.m_adapters[count++], usable);
  }
  for (int index = count; index < kMaxAdapters; ++index) CloseAdapterListener(service, index);
  service.m_nRecordCount = count;
  return count;
}

void SetAdapterFilter(CKeloRemoteService& service, AdapterFilter filter) {
  service.m_filter = std::move(filter);
}

int GetAdapterWatchSocket(const CKeloRemoteService& service) {
  return service.m_source ? service.m_source->WatchSocket() : -1;
}

void FollowHostChanges(CKeloRemoteService& service) {
  if (!service.m_source || !service.m_source->ReadChanges()) return;
  const std::vector<HostAdapter> adapters = service.m_source->FollowedAdapters();
  const std::vector<UsableAddress> usable = UsableAddresses(service, adapters);
  std::vector<bool> taken(usable.size(), false);

  // A record keeps its own (link, address) pair. Only then may a record whose pair is no more take its
  // address on another link (the address moved, or its link was made anew), so that a record never
  // takes the pair of another record that holds the same address.
  std::vector<std::size_t> held(static_cast<std::size_t>(service.m_nRecordCount), usable.size());
  for (const bool sameLink : {true, false}) {
    for (int index = 0; index < service.m_nRecordCount; ++index) {
      std::size_t& found = held[static_cast<std::size_t>(index)];
      if (found != usable.size()) continue;
      found = FindPair(usable, taken, service.m_adapters[index], sameLink);
      if (found != usable.size()) taken[found] = true;
    }
  }

  for (int index = 0; index < service.m_nRecordCount; ++index) {
    AdapterRecord& record = service.m_adapters[index];
    const std::size_t found = held[static_cast<std::size_t>(index)];
    if (found == usable.size()) {
      if (!record.addressRemoved) {
        record.addressRemoved = true;
        service.m_changes.push_back({AdapterChange::Kind::Gone, index});
      }
      continue;
    }
    const HostAdapter& adapter = *usable[found].adapter;
    // On another link the group membership must be taken again, as for an address that came back.
    if (record.addressRemoved || record.ifindex != adapter.ifindex) {
      FillRecord(record, usable[found]);
      service.m_changes.push_back({AdapterChange::Kind::Back, index});
    } else if (record.operStatus != adapter.operStatus || record.description != adapter.description ||
               record.interfaceName != adapter.name) {
      FillRecord(record, usable[found]);
      service.m_changes.push_back({AdapterChange::Kind::Status, index});
    }
  }

  service.m_skipped.clear();
  for (std::size_t i = 0; i < usable.size(); ++i) {
    if (taken[i]) continue;
    if (!usable[i].admitted || service.m_nRecordCount == kMaxAdapters) {
      service.m_skipped.push_back(Skipped(usable[i]));
      continue;
    }
    const int index = service.m_nRecordCount++;
    FillRecord(service.m_adapters[index], usable[i]);
    service.m_changes.push_back({AdapterChange::Kind::Added, index});
  }
}

std::vector<AdapterChange> TakeAdapterChanges(CKeloRemoteService& service) {
  return std::exchange(service.m_changes, {});
}

const std::vector<SkippedAddress>& GetSkippedAddresses(const CKeloRemoteService& service) {
  return service.m_skipped;
}

std::string GetAdapterDescription(const CKeloRemoteService& service, int index) {
  return service.m_adapters[index].description;
}

void CloseAdapterListener(CKeloRemoteService& service, int index) {
  AdapterRecord& record = service.m_adapters[index];
  if (record.socketHandle >= 0) close(record.socketHandle);
  record.socketHandle = -1;
  record.startupResult = -1;
  record.pending.Clear();
}

int OpenAdapterListener(CKeloRemoteService& service, int index) {
  CloseAdapterListener(service, index);
  AdapterRecord& record = service.m_adapters[index];
  record.droppedCount = 0;
  record.kernelDropped = 0;
  record.queueDropped = 0;

  record.localAddress = ListenerLocalAddress();
  record.membership = ListenerMembership(record.ifindex, record.ipAddress);
  const int fd = OpenGroupListenerSocket(record.ifindex, record.ipAddress);
  if (fd < 0) return 1;
  record.socketHandle = fd;
  record.startupResult = 0;
  return 0;
}

int OpenGroupListenerSocket(int ifindex, std::uint32_t interfaceAddress) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in local = ListenerLocalAddress();
  const ip_mreqn membership = ListenerMembership(ifindex, interfaceAddress);

  RaiseReceiveBuffer(fd);
  // Each received message then carries the address it was sent to.
  SetIntOption(fd, IPPROTO_IP, IP_PKTINFO, 1);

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

int GetAdapterSocket(const CKeloRemoteService& service, int index) {
  const AdapterRecord& record = service.m_adapters[index];
  return record.startupResult == 0 ? record.socketHandle : -1;
}

namespace {

bool IsHostAddress(const CKeloRemoteService& service, std::uint32_t address) {
  return std::find(service.m_hostAddresses.begin(), service.m_hostAddresses.end(), address) !=
         service.m_hostAddresses.end();
}

// Whether a received datagram was sent to the group (not to this host alone, nor as a broadcast, which
// reach one or every socket on the port whichever adapter they came through).
bool SentToGroup(msghdr& header, const AdapterRecord& record) {
  bool toGroup = false;
  for (cmsghdr* cmsg = CMSG_FIRSTHDR(&header); cmsg != nullptr; cmsg = CMSG_NXTHDR(&header, cmsg)) {
    if (cmsg->cmsg_level == IPPROTO_IP && cmsg->cmsg_type == IP_PKTINFO) {
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(cmsg), sizeof info);
      toGroup = info.ipi_addr.s_addr == record.membership.imr_multiaddr.s_addr;
    }
  }
  return toGroup;
}

}  // namespace

int DrainAdapterListener(CKeloRemoteService& service, int index) {
  AdapterRecord& record = service.m_adapters[index];
  if (record.startupResult != 0) return 0;
  // A record whose address has just left its link must not read what is still queued for it.
  FollowHostChanges(service);
  if (!service.m_receiveArea) service.m_receiveArea = std::make_unique<CKeloRemoteService::ReceiveArea>();
  CKeloRemoteService::ReceiveArea& area = *service.m_receiveArea;

  int queued = 0;
  for (int read = 0; read < kMaxDrainDatagrams;) {
    area.Prepare();
    const unsigned int slots = std::min<unsigned int>(kBatchSlots, kMaxDrainDatagrams - read);
    const int received = recvmmsg(record.socketHandle, area.messages.data(), slots, MSG_DONTWAIT, nullptr);
    if (received <= 0) break;  // EAGAIN once the socket is empty; any other error ends the drain too
    read += received;
    const ReceiveTime now = ReadClocks();  // once per batch: the batch was waiting together
    for (int i = 0; i < received; ++i) {
      const bool toGroup = SentToGroup(area.messages[i].msg_hdr, record);
      record.localAddress = area.senders[i];  // the receive reports the sender where the bind address was
      if (!toGroup || record.addressRemoved || IsHostAddress(service, area.senders[i].sin_addr.s_addr))
        continue;
      if (QueueReceivedDatagram(service, index, area.Datagram(static_cast<std::size_t>(i)), now)) ++queued;
    }
    if (static_cast<unsigned int>(received) < slots) break;  // the socket is empty now
  }
  return queued;
}

std::uint64_t ReadDroppedCount(CKeloRemoteService& service, int index) {
  AdapterRecord& record = service.m_adapters[index];
  if (record.startupResult == 0) {
    // The kernel's running count, asked directly: current even when nothing has arrived since the drops.
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (getsockopt(record.socketHandle, SOL_SOCKET, SO_MEMINFO, info, &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof info[0])
      record.kernelDropped = info[SK_MEMINFO_DROPS];
  }
  record.droppedCount = record.kernelDropped + record.queueDropped;
  return record.droppedCount;
}

bool QueueBacklogged(const CKeloRemoteService& service, int index) {
  return service.m_adapters[index].pending.HalfFull();
}

bool QueueReceivedDatagram(CKeloRemoteService& service, int index, std::span<const std::uint8_t> datagram,
                           ReceiveTime received) {
  AdapterRecord& record = service.m_adapters[index];
  if (!IsAnnouncement(datagram)) {
    record.pending.PushLengthOnly(datagram.size());
    return true;
  }
  if (record.pending.Push(datagram, received)) return true;
  ++record.queueDropped;
  record.droppedCount = record.kernelDropped + record.queueDropped;
  return false;
}

ReceiveOutcome ReceiveAnnouncement(CKeloRemoteService& service, int index, Announcement& out) {
  AdapterRecord& record = service.m_adapters[index];
  if (record.startupResult != 0 || record.pending.QueuedBytes() <= kPendingThreshold)
    return ReceiveOutcome::NothingLeft;
  const bool decoded = record.pending.FrontHeld() && DecodeAnnouncement(record.pending.Front(), out);
  out.received = record.pending.FrontReceived();
  record.pending.Pop();
  return decoded ? ReceiveOutcome::Decoded : ReceiveOutcome::NotAnnouncement;
}

// The forms over g_pRemoteService.

int EnumerateAdapters() {
  return EnumerateAdapters(*g_pRemoteService);
}

void SetAdapterFilter(AdapterFilter filter) {
  SetAdapterFilter(*g_pRemoteService, std::move(filter));
}

int GetAdapterWatchSocket() {
  return GetAdapterWatchSocket(*g_pRemoteService);
}

void FollowHostChanges() {
  FollowHostChanges(*g_pRemoteService);
}

std::vector<AdapterChange> TakeAdapterChanges() {
  return TakeAdapterChanges(*g_pRemoteService);
}

const std::vector<SkippedAddress>& GetSkippedAddresses() {
  return GetSkippedAddresses(*g_pRemoteService);
}

std::string GetAdapterDescription(int index) {
  return GetAdapterDescription(*g_pRemoteService, index);
}

int OpenAdapterListener(int index) {
  return OpenAdapterListener(*g_pRemoteService, index);
}

void CloseAdapterListener(int index) {
  CloseAdapterListener(*g_pRemoteService, index);
}

int GetAdapterSocket(int index) {
  return GetAdapterSocket(*g_pRemoteService, index);
}

int DrainAdapterListener(int index) {
  return DrainAdapterListener(*g_pRemoteService, index);
}

bool QueueReceivedDatagram(int index, std::span<const std::uint8_t> datagram, ReceiveTime received) {
  return QueueReceivedDatagram(*g_pRemoteService, index, datagram, received);
}

ReceiveOutcome ReceiveAnnouncement(int index, Announcement& out) {
  return ReceiveAnnouncement(*g_pRemoteService, index, out);
}
