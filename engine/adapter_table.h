#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adapter_filter.h"
#include "engine_reports.h"

// The host's adapters as a fixed table of records, addressed by index: what the scan core reads of it
// and asks of it. The real table is HostAdapterTable; tests script a fake one.
class AdapterTable {
 public:
  virtual ~AdapterTable() = default;

  // Refills the table from a fresh reading of the host and returns the number of records filled (0-16).
  virtual int EnumerateAdapters() = 0;
  // Which addresses the next enumerations give a record, and which addresses following the host may give
  // one (see HostAdapterTable::SetAdapterFilter).
  virtual void SetAdapterFilter(const AdapterFilter& filter) = 0;
  virtual std::uint32_t AdapterAddress(int index) const = 0;  // network byte order
  virtual std::string GetAdapterDescription(int index) const = 0;
  virtual std::uint8_t AdapterStatus(int index) const = 0;  // RFC 2863 ifOperStatus
  virtual std::string AdapterName(int index) const = 0;     // the interface name
  virtual bool AdapterGone(int index) const = 0;            // the record's address left the host

  // Following the host between a restart and Stop (see HostAdapterTable::FollowHostChanges).
  virtual int GetAdapterWatchSocket() const = 0;  // readable when the host changes; -1 for none
  virtual void FollowHostChanges() = 0;
  virtual std::vector<AdapterChange> TakeAdapterChanges() = 0;
  virtual std::vector<SkippedAddress> GetSkippedAddresses() const = 0;
};
