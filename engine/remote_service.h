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
#include "engine_reports.h"

inline constexpr char ANNOUNCE_GROUP[] = "225.0.0.88";
inline constexpr std::uint16_t ANNOUNCE_PORT = 8642;

// One usable IPv4 address of the host on one of its links, and the listener that hears the group through
// that link. The same address on two links makes two records.
struct AdapterRecord {
  std::uint32_t ipAddress = 0;  // network byte order
  int isWireless = 0;
  int ifindex = 0;            // the link that holds the address; the group is joined on it
  std::string interfaceName;  // that link's name
  std::string friendlyName;
  std::string description;
  int startupResult = -1;  // 0 while the record's listener is open, -1 otherwise
  int socketHandle = -1;
  sockaddr_in localAddress{};
  ip_mreqn membership{};
  std::uint8_t operStatus = 0;      // RFC 2863 ifOperStatus
  DatagramQueue pending;            // datagrams read from the socket, not yet decoded
  bool addressRemoved = false;      // the address left its link: read nothing until it comes back
  std::uint64_t droppedCount = 0;   // announcements lost: kernelDropped + queueDropped
  std::uint64_t kernelDropped = 0;  // datagrams the kernel dropped on this socket for want of buffer
  std::uint64_t queueDropped = 0;   // announcements read but not queued: the queue was at its cap
};

// The scanner's model of the host's network side: a fixed table of adapter records, refilled at every
// scan restart. The engine functions below take it as their first argument; their forms without it
// reach it through g_pRemoteService.
class CKeloRemoteService {
 public:
  CKeloRemoteService();  // reads the host over rtnetlink
  explicit CKeloRemoteService(std::unique_ptr<AdapterSource> source);
  CKeloRemoteService(const CKeloRemoteService&) = delete;
  CKeloRemoteService& operator=(const CKeloRemoteService&) = delete;
  virtual ~CKeloRemoteService();  // closes every open listener

  std::array<AdapterRecord, kMaxAdapters> m_adapters;
  int m_nRecordCount = 0;                      // records filled by the last enumeration
  std::vector<std::uint32_t> m_hostAddresses;  // every IPv4 address of the host (network byte order)
  AdapterFilter m_filter;                      // which addresses may take a record
  std::vector<SkippedAddress> m_skipped;       // usable pairs without a record, in the host's order
  std::vector<AdapterChange> m_changes;        // what following the host did, not yet taken
  std::unique_ptr<AdapterSource> m_source;

  // Where the listeners' batched reads land; shared by all records, made on the first read.
  struct ReceiveArea;
  std::unique_ptr<ReceiveArea> m_receiveArea;
};

// The service of the running scanner, set by the session that owns it (see ScannerSession) for code
// that has no other way to reach it; null when no session exists.
extern CKeloRemoteService* g_pRemoteService;

// Refills the adapter table from a fresh reading of the host, one record per (link, address) pair in
// the host's order, and returns the number of records filled (0-16). Listeners of records at and
// beyond the new count are closed. Pairs the filter leaves out or that find no free record are kept in
// m_skipped.
int EnumerateAdapters(CKeloRemoteService& service);
int EnumerateAdapters();
// Which addresses the next enumerations give a record.
void SetAdapterFilter(CKeloRemoteService& service, AdapterFilter filter);
void SetAdapterFilter(AdapterFilter filter);
// A descriptor that becomes readable when the host's links or addresses change; -1 when there is none.
int GetAdapterWatchSocket(const CKeloRemoteService& service);
int GetAdapterWatchSocket();
// Reads the host's link and address notifications and brings the table in line without renumbering
// it: a record's status follows its link, a record whose address left its link is gone (it reads
// nothing) unless the address is now on another link that no record holds it on (then the record is
// back on that link), a gone record whose address came back is back, a new usable (link, address)
// pair takes the next free record. What it did is queued for TakeAdapterChanges; m_skipped follows
// too. Never waits.
void FollowHostChanges(CKeloRemoteService& service);
void FollowHostChanges();
std::vector<AdapterChange> TakeAdapterChanges(CKeloRemoteService& service);
std::vector<AdapterChange> TakeAdapterChanges();
const std::vector<SkippedAddress>& GetSkippedAddresses(const CKeloRemoteService& service);
const std::vector<SkippedAddress>& GetSkippedAddresses();
std::string GetAdapterDescription(const CKeloRemoteService& service, int index);
std::string GetAdapterDescription(int index);

// Opens (or reopens) record `index`'s listener: 0 when bound and joined, 1 when any step failed.
int OpenAdapterListener(CKeloRemoteService& service, int index);
int OpenAdapterListener(int index);
// The socket of every record's listener, open for the link with index `ifindex` and its IPv4 address
// `interfaceAddress` (network byte order): non-blocking, the receive buffer raised, IP_PKTINFO on,
// address reuse, IP_MULTICAST_ALL and IP_MULTICAST_LOOP off, bound to ANNOUNCE_PORT on any address,
// ANNOUNCE_GROUP joined on that link (an `ifindex` of 0 joins on the first link that holds the
// address). Returns the descriptor, or -1 (errno set) when a step failed. The benchmarks' bare receive
// loops open theirs with it too, so that they measure the listeners' very sockets.
int OpenGroupListenerSocket(int ifindex, std::uint32_t interfaceAddress);
// Closes record `index`'s listener and drops what it had queued.
void CloseAdapterListener(CKeloRemoteService& service, int index);
void CloseAdapterListener(int index);
// The listener's socket descriptor, for readiness notification; -1 when it is not open.
int GetAdapterSocket(const CKeloRemoteService& service, int index);
int GetAdapterSocket(int index);
// Datagrams one DrainAdapterListener call reads at most, so that a flood faster than the reads cannot
// hold the caller inside one call; what is left keeps the socket readable for the next call.
inline constexpr int kMaxDrainDatagrams = 4096;
// Reads the datagrams pending on record `index`'s socket into its queue, at most kMaxDrainDatagrams
// of them, and returns how many were queued. Discarded: datagrams not sent to the group (unicast or
// broadcast to the port), those sent by this host itself, and everything a record reads once its
// address has left its link (the kernel keeps delivering what arrives on the link): such a record
// yields nothing more until the next enumeration.
int DrainAdapterListener(CKeloRemoteService& service, int index);
int DrainAdapterListener(int index);

// Reads the kernel's count of datagrams it dropped on record `index`'s socket for want of buffer space
// (one system call, so callers ask on their tick rather than after every drain) and returns the
// record's droppedCount: those drops and the announcements the queue's cap refused.
std::uint64_t ReadDroppedCount(CKeloRemoteService& service, int index);

// Whether record `index`'s queue holds half its cap or more: reading more than it can take only to
// drop it at the cap would cost the time its announcements need.
bool QueueBacklogged(const CKeloRemoteService& service, int index);

// Queues one datagram read from record `index`'s socket: whole when it is an announcement, else as its
// length alone. Returns false when the queue is at its cap and the announcement was dropped (counted
// in queueDropped and droppedCount).
bool QueueReceivedDatagram(CKeloRemoteService& service, int index, std::span<const std::uint8_t> datagram,
                           ReceiveTime received = {});
bool QueueReceivedDatagram(int index, std::span<const std::uint8_t> datagram, ReceiveTime received = {});

// Takes the oldest queued datagram of record `index` and decodes it, while the queue holds more than
// 30 bytes in all.
ReceiveOutcome ReceiveAnnouncement(CKeloRemoteService& service, int index, Announcement& out);
ReceiveOutcome ReceiveAnnouncement(int index, Announcement& out);
