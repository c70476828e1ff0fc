#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapter_filter.h"
#include "adapter_source.h"
#include "adapter_table.h"
#include "engine_reports.h"

// One usable IPv4 address of the host on one of its links. The same address on two links makes two
// records.
struct AdapterRecord {
  std::uint32_t ipAddress = 0;  // network byte order
  int isWireless = 0;
  int ifindex = 0;            // the link that holds the address; the group is joined on it
  std::string interfaceName;  // that link's name
  std::string friendlyName;
  std::string description;
  std::uint8_t operStatus = 0;  // RFC 2863 ifOperStatus
  bool addressRemoved = false;  // the address left its link: read nothing until it comes back
};

// The scanner's model of the host's network side: a fixed table of adapter records, refilled at every
// scan restart from an adapter source, and kept in line with the host's changes in between.
class HostAdapterTable final : public AdapterTable {
 public:
  HostAdapterTable();  // reads the host over rtnetlink
  explicit HostAdapterTable(std::unique_ptr<AdapterSource> source);

  // One record per (link, address) pair in the host's order. Pairs the filter leaves out or that find
  // no free record are kept for GetSkippedAddresses. Records at and beyond the count keep what they held.
  int EnumerateAdapters() override;
  std::uint32_t AdapterAddress(int index) const override { return m_records[index].ipAddress; }
  std::string GetAdapterDescription(int index) const override { return m_records[index].description; }
  std::uint8_t AdapterStatus(int index) const override { return m_records[index].operStatus; }
  std::string AdapterName(int index) const override { return m_records[index].interfaceName; }
  bool AdapterGone(int index) const override { return m_records[index].addressRemoved; }

  // Which addresses the next enumerations give a record. After an enumeration it also takes effect at
  // once, as following the host does: records keep their pairs (a record the filter now leaves out is
  // the caller's to skip), and admitted pairs without a record take the next free ones.
  void SetAdapterFilter(const AdapterFilter& filter) override;
  int GetAdapterWatchSocket() const override;
  // Reads the host's link and address notifications and brings the table in line without renumbering
  // it: a record's status follows its link, a record whose address left its link is gone (it reads
  // nothing) unless the address is now on another link that no record holds it on (then the record is
  // back on that link), a gone record whose address came back is back, a new usable (link, address)
  // pair takes the next free record. What it did is queued for TakeAdapterChanges; the skipped pairs
  // follow too. Never waits.
  void FollowHostChanges() override;
  std::vector<AdapterChange> TakeAdapterChanges() override;
  std::vector<SkippedAddress> GetSkippedAddresses() const override { return m_skipped; }

  const AdapterRecord& Record(int index) const { return m_records[index]; }
  // Records filled by the last enumeration and those following the host added since.
  int RecordCount() const { return m_recordCount; }
  // Every IPv4 address of the host at the last reading (network byte order), loopback and filtered
  // ones included.
  const std::vector<std::uint32_t>& HostAddresses() const { return m_hostAddresses; }
  bool IsHostAddress(std::uint32_t address) const;

 private:
  // Brings the table in line with `adapters`, the host as followed (see FollowHostChanges).
  void FollowHost(const std::vector<HostAdapter>& adapters);

  std::array<AdapterRecord, kMaxAdapters> m_records;
  int m_recordCount = 0;
  bool m_enumerated = false;
  std::vector<std::uint32_t> m_hostAddresses;
  AdapterFilter m_filter;
  std::vector<SkippedAddress> m_skipped;  // usable pairs without a record, in the host's order
  std::vector<AdapterChange> m_changes;   // what following the host did, not yet taken
  std::unique_ptr<AdapterSource> m_source;
};
