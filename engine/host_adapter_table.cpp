#include "host_adapter_table.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace {

// One IPv4 address of the host that is not loopback, with its adapter.
struct UsableAddress {
  std::uint32_t ipv4 = 0;
  const HostAdapter* adapter = nullptr;
  bool admitted = false;  // by the adapter filter
};

// The usable addresses in the host's order; `hostAddresses` is refilled with every IPv4 address.
std::vector<UsableAddress> UsableAddresses(const std::vector<HostAdapter>& adapters,
                                           const AdapterFilter& filter,
                                           std::vector<std::uint32_t>& hostAddresses) {
  hostAddresses.clear();
  std::vector<UsableAddress> usable;
  for (const HostAdapter& adapter : adapters) {
    for (const HostAddress& address : adapter.addresses) {
      if (address.family != AF_INET) continue;
      hostAddresses.push_back(address.ipv4);
      const auto firstOctet = reinterpret_cast<const std::uint8_t*>(&address.ipv4)[0];
      if (firstOctet == 127) continue;
      // One record per (link, address) pair: the same address on a second link hears that link, but
      // the same address twice on one link (with two prefix lengths) would only hear it twice.
      if (std::any_of(usable.begin(), usable.end(), [&](const UsableAddress& u) {
            return u.adapter == &adapter && u.ipv4 == address.ipv4;
          }))
        continue;
      usable.push_back({address.ipv4, &adapter, filter.Admits(adapter.name, address.ipv4)});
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

// The first pair not yet taken that holds `record`'s address: on the record's own link when `sameLink`
// (whether the filter admits it or not: a record the user's choice leaves out keeps its pair, skipped),
// else an admitted one on any link. usable.size() when there is none.
std::size_t FindPair(const std::vector<UsableAddress>& usable, const std::vector<bool>& taken,
                     const AdapterRecord& record, bool sameLink) {
  for (std::size_t i = 0; i < usable.size(); ++i) {
    if (taken[i] || usable[i].ipv4 != record.ipAddress) continue;
    if (sameLink ? usable[i].adapter->ifindex == record.ifindex : usable[i].admitted) return i;
  }
  return usable.size();
}

}  // namespace

HostAdapterTable::HostAdapterTable() : HostAdapterTable(MakeNetlinkAdapterSource()) {}

HostAdapterTable::HostAdapterTable(std::unique_ptr<AdapterSource> source) : m_source(std::move(source)) {}

int HostAdapterTable::EnumerateAdapters() {
  const std::vector<HostAdapter> adapters = m_source->ListAdapters();

  m_changes.clear();
  m_skipped.clear();
  int count = 0;
  for (const UsableAddress& usable : UsableAddresses(adapters, m_filter, m_hostAddresses)) {
    if (!usable.admitted || count == kMaxAdapters) {
      m_skipped.push_back(Skipped(usable));
      continue;
    }
    FillRecord(m_records[count++], usable);
  }
  m_recordCount = count;
  m_enumerated = true;
  return count;
}

void HostAdapterTable::SetAdapterFilter(const AdapterFilter& filter) {
  m_filter = filter;
  if (m_enumerated && m_source) FollowHost(m_source->FollowedAdapters());
}

int HostAdapterTable::GetAdapterWatchSocket() const {
  return m_source ? m_source->WatchSocket() : -1;
}

void HostAdapterTable::FollowHostChanges() {
  if (!m_source || !m_source->ReadChanges()) return;
  FollowHost(m_source->FollowedAdapters());
}

void HostAdapterTable::FollowHost(const std::vector<HostAdapter>& adapters) {
  const std::vector<UsableAddress> usable = UsableAddresses(adapters, m_filter, m_hostAddresses);
  std::vector<bool> taken(usable.size(), false);

  // A record keeps its own (link, address) pair. Only then may a record whose pair is no more take its
  // address on another link (the address moved, or its link was made anew), so that a record never
  // takes the pair of another record that holds the same address.
  std::vector<std::size_t> held(static_cast<std::size_t>(m_recordCount), usable.size());
  for (const bool sameLink : {true, false}) {
    for (int index = 0; index < m_recordCount; ++index) {
      std::size_t& found = held[static_cast<std::size_t>(index)];
      if (found != usable.size()) continue;
      found = FindPair(usable, taken, m_records[index], sameLink);
      if (found != usable.size()) taken[found] = true;
    }
  }

  for (int index = 0; index < m_recordCount; ++index) {
    AdapterRecord& record = m_records[index];
    const std::size_t found = held[static_cast<std::size_t>(index)];
    if (found == usable.size()) {
      if (!record.addressRemoved) {
        record.addressRemoved = true;
        m_changes.push_back({AdapterChange::Kind::Gone, index});
      }
      continue;
    }
    const HostAdapter& adapter = *usable[found].adapter;
    // On another link the group membership must be taken again, as for an address that came back.
    if (record.addressRemoved || record.ifindex != adapter.ifindex) {
      FillRecord(record, usable[found]);
      m_changes.push_back({AdapterChange::Kind::Back, index});
    } else if (record.operStatus != adapter.operStatus || record.description != adapter.description ||
               record.interfaceName != adapter.name) {
      FillRecord(record, usable[found]);
      m_changes.push_back({AdapterChange::Kind::Status, index});
    }
  }

  m_skipped.clear();
  for (std::size_t i = 0; i < usable.size(); ++i) {
    if (taken[i]) continue;
    if (!usable[i].admitted || m_recordCount == kMaxAdapters) {
      m_skipped.push_back(Skipped(usable[i]));
      continue;
    }
    const int index = m_recordCount++;
    FillRecord(m_records[index], usable[i]);
    m_changes.push_back({AdapterChange::Kind::Added, index});
  }
}

std::vector<AdapterChange> HostAdapterTable::TakeAdapterChanges() {
  return std::exchange(m_changes, {});
}

bool HostAdapterTable::IsHostAddress(std::uint32_t address) const {
  return std::find(m_hostAddresses.begin(), m_hostAddresses.end(), address) != m_hostAddresses.end();
}
