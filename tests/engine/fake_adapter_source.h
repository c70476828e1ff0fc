#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "adapter_source.h"

// Adapter source over a table the test writes; the table stays reachable after the adapter table took
// ownership of the source.
class FakeAdapterSource final : public AdapterSource {
 public:
  explicit FakeAdapterSource(std::shared_ptr<std::vector<HostAdapter>> table) : m_table(std::move(table)) {}
  std::vector<HostAdapter> ListAdapters() override { return *m_table; }
  // The test may have changed the table at any time.
  bool ReadChanges() override { return true; }

 private:
  std::shared_ptr<std::vector<HostAdapter>> m_table;
};

inline HostAddress V4(const char* text) {
  HostAddress address{AF_INET, 0};
  inet_pton(AF_INET, text, &address.ipv4);
  return address;
}

inline HostAddress V6() {
  return HostAddress{AF_INET6, 0};
}

inline HostAdapter Adapter(std::string name, std::uint8_t operStatus, std::vector<HostAddress> addresses,
                           bool wireless = false) {
  HostAdapter adapter;
  adapter.friendlyName = name;
  adapter.description = name + " (fake)";
  adapter.isWireless = wireless;
  adapter.operStatus = operStatus;
  adapter.addresses = std::move(addresses);
  return adapter;
}
