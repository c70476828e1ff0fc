#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One pattern of the user's adapter choice: an interface name glob ("docker*"), an IPv4 address
// ("198.18.2.1") or an IPv4 prefix in CIDR form ("198.18.0.0/16").
struct AdapterPattern {
  std::string glob;           // the interface name glob; empty for an address or a prefix
  std::uint32_t network = 0;  // host order, first octet in bits 24-31
  std::uint32_t mask = 0;     // host order; all ones for a single address

  bool Matches(const std::string& interfaceName, std::uint32_t ipv4) const;  // `ipv4` in network order
};

// The pattern `text` stands for, or nothing when it is none of the three forms (an empty text, a
// malformed address or prefix, a prefix length above 32, a name glob with spaces or '/').
std::optional<AdapterPattern> ParseAdapterPattern(std::string_view text);

// Which host addresses may take an adapter record: with `only` patterns, just those that match one of
// them; never those that match a `skip` pattern.
struct AdapterFilter {
  std::vector<AdapterPattern> only;
  std::vector<AdapterPattern> skip;

  bool Admits(const std::string& interfaceName, std::uint32_t ipv4) const;  // `ipv4` in network order
};
