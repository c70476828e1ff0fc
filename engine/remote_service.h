#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "adapter_filter.h"
#include "adapter_source.h"
#include "announcement.h"
#include "datagram_queue.h"

inline constexpr int kMaxAdapters = 16;
inline constexpr char ANNOUNCE_GROUP[] = "225.0.0.88";
inline constexpr std::uint16_t ANNOUNCE_PORT = 8642;

// One usable IPv4 address of the host and the listener that hears the group through it.
struct AdapterRecord {
  std::uint32_t ipAddress = 0;  // network byte order; also the interface of the group join
  int isWireless = 0;
  int ifindex = 0;            // the link that holds the address
  std::string interfaceName;  // that link's name
  std::string friendlyName;
  std::string description;
  int startupResult = -1;  // 0 while the record's listener is open, -1 otherwise
  int socketHandle = -1;
  sockaddr_in localAddress{};
  ip_mreq membership{};
  std::uint8_t operStatus = 0;      // RFC 2863 ifOperStatus
  DatagramQueue pending;            // datagrams read from the socket, not yet decoded
  bool addressRemoved = false;      // the address left the host: read nothing until it comes back
  std::uint64_t droppedCount = 0;   // announcements lost: kernelDropped + queueDropped
  std::uint64_t kernelDropped = 0;  // datagrams the kernel dropped on this socket for want of buffer
  std::uint64_t queueDropped = 0;   // announcements read but not queued: the queue was at its cap
};

// A host address that took no record: beyond the 16 records, or left out by the adapter filter.
struct SkippedAddress {
  std::uint32_t ipAddress = 0;  // network byte order
  std::string interfaceName;

  bool operator==(const SkippedAddress&) const = default;
};

// What following the host did to one record.
struct AdapterChange {
  enum class Kind {
    Status,  // the link's status or description changed
    Gone,    // the address left the host: the record reads nothing
    Back,    // the address is on the host again (maybe on another link): the listener must be reopened
    Added,   // a new address took the next free record
  };
  Kind kind = Kind::Status;
  int index = 0;
};

// The scanner's model of the host's network side: a fixed table of adapter records, refilled at every
// scan restart. The engine functions below reach it through g_pRemoteService.
class CKeloRemoteService {
 public:
  CKeloRemoteService();  // reads the host over rtnetlink
  explicit CKeloRemoteService(std::unique_ptr<AdapterSource> source);
  CKeloRemoteService(const CKeloRemoteService&) = delete;
  CKeloRemoteService& operator=(const CKeloRemoteService&) = delete;
  virtual ~CKeloRemoteService();  // closes every open listener; clears g_pRemoteService if it points here

  std::array<AdapterRecord, kMaxAdapters> m_adapters;
  int m_nRecordCount = 0;                      // records filled by the last enumeration
  std::vector<std::uint32_t> m_hostAddresses;  // every IPv4 address of the host (network byte order)
  AdapterFilter m_filter;                      // which addresses may take a record
  std::vector<SkippedAddress> m_skipped;       // usable addresses without a record, in the host's order
  std::vector<AdapterChange> m_changes;        // what following the host did, not yet taken
  std::unique_ptr<AdapterSource> m_source;

  // Where the listeners' batched reads land; shared by all records, made on the first read.
  struct ReceiveArea;
  std::unique_ptr<ReceiveArea> m_receiveArea;
};

extern CKeloRemoteService* g_pRemoteService;

// Refills the adapter table from a fresh reading of the host and returns the number of records filled
// (0-16). Listeners of records at and beyond the new count are closed. Addresses the filter leaves out
// or that find no free record are kept in m_skipped.
int EnumerateAdapters();
// Which addresses the next enumerations give a record.
void SetAdapterFilter(AdapterFilter filter);
// A descriptor that becomes readable when the host's links or addresses change; -1 when there is none.
int GetAdapterWatchSocket();
// Reads the host's link and address notifications and brings the table in line without renumbering
// it: a record's status follows its link, a record whose address left the host is gone (it reads
// nothing), a gone record whose address came back is back, a new usable address takes the next free
// record. What it did is queued for TakeAdapterChanges; m_skipped follows too. Never waits.
void FollowHostChanges();
std::vector<AdapterChange> TakeAdapterChanges();
const std::vector<SkippedAddress>& GetSkippedAddresses();
std::string GetAdapterDescription(int index);

// Opens (or reopens) record `index`'s listener: 0 when bound and joined, 1 when any step failed.
int OpenAdapterListener(int index);
// The socket of every record's listener, open for the adapter with IPv4 address `interfaceAddress`
// (network byte order): non-blocking, the receive buffer raised, IP_PKTINFO on, address reuse,
// IP_MULTICAST_ALL and IP_MULTICAST_LOOP off, bound to ANNOUNCE_PORT on any address, ANNOUNCE_GROUP
// joined on that adapter. Returns the descriptor, or -1 (errno set) when a step failed. The benchmarks'
// bare receive loops open theirs with it too, so that they measure the listeners' very sockets.
int OpenGroupListenerSocket(std::uint32_t interfaceAddress);
// Closes record `index`'s listener and drops what it had queued.
void CloseAdapterListener(int index);
// The listener's socket descriptor, for readiness notification; -1 when it is not open.
int GetAdapterSocket(int index);
// Datagrams one DrainAdapterListener call reads at most, so that a flood faster than the reads cannot
// hold the caller inside one call; what is left keeps the socket readable for the next call.
inline constexpr int kMaxDrainDatagrams = 4096;
// Reads the datagrams pending on record `index`'s socket into its queue, at most kMaxDrainDatagrams
// of them, and returns how many were queued. Discarded: datagrams not sent to the group (unicast or
// broadcast to the port), those sent by this host itself, and everything a record reads once its
// address has left the host (the kernel keeps delivering what arrives on the link): such a record
// yields nothing more until the next enumeration.
int DrainAdapterListener(int index);

// Queues one datagram read from record `index`'s socket: whole when it is an announcement, else as its
// length alone. Returns false when the queue is at its cap and the announcement was dropped (counted
// in queueDropped and droppedCount).
bool QueueReceivedDatagram(int index, std::span<const std::uint8_t> datagram, ReceiveTime received = {});

enum class ReceiveOutcome {
  Decoded,          // `out` holds the next announcement
  NotAnnouncement,  // a datagram was taken from the queue but is not an announcement
  NothingLeft,      // the queue holds 30 bytes or fewer: nothing is taken
};
// Takes the oldest queued datagram of record `index` and decodes it, while the queue holds more than
// 30 bytes in all.
ReceiveOutcome ReceiveAnnouncement(int index, Announcement& out);
