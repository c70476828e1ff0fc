/*
 * Parses adapter patterns and decides which interfaces a scan may use. A pattern is either a
 * network with a mask, a single address being a full-length mask, or a shell-style glob on the
 * interface name. A non-empty glob decides how Matches compares.
 */
#include "adapter_filter.h"

#include <arpa/inet.h>
#include <fnmatch.h>

#include <algorithm>
#include <charconv>

namespace {

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  in_addr address{};
  if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

bool LooksNumeric(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

bool AdapterPattern::Matches(const std::string& interfaceName, std::uint32_t ipv4) const {
  if (!glob.empty()) return fnmatch(glob.c_str(), interfaceName.c_str(), 0) == 0;
  // The address arrives in network byte order, while mask and network are kept in host order.
  return (ntohl(ipv4) & mask) == network;
}

std::optional<AdapterPattern> ParseAdapterPattern(std::string_view text) {
  if (text.empty()) return std::nullopt;
  AdapterPattern pattern;
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    const std::optional<std::uint32_t> address = ParseIpv4(text.substr(0, slash));
    const std::string_view lengthText = text.substr(slash + 1);
    int length = -1;
    const auto [end, error] =
        std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
    // The number must use up the whole text, so "24x" is refused as "33" is.
    if (!address || lengthText.empty() || error != std::errc() ||
        end != lengthText.data() + lengthText.size() || length < 0 || length > 32)
      return std::nullopt;
    // /24 shifts by 8 and gives 0xFFFFFF00. /0 is set apart because shifting 32 bits by 32 is
    // undefined.
    pattern.mask = length == 0 ? 0 : ~std::uint32_t{0} << (32 - length);
    pattern.network = *address & pattern.mask;
    return pattern;
  }
  if (const std::optional<std::uint32_t> address = ParseIpv4(text)) {
    pattern.network = *address;
    pattern.mask = ~std::uint32_t{0};
    return pattern;
  }
  // Digits and dots that are no address are a mistyped address, not an interface name.
  if (LooksNumeric(text)) return std::nullopt;
  if (std::any_of(text.begin(), text.end(), [](char c) { return c <= ' ' || c == 0x7F; }))
    return std::nullopt;
  pattern.glob = std::string(text);
  return pattern;
}

bool AdapterFilter::Admits(const std::string& interfaceName, std::uint32_t ipv4) const {
  const auto matches = [&](const AdapterPattern& pattern) { return pattern.Matches(interfaceName, ipv4); };
  // An empty `only` list admits everything, and a `skip` match wins over an `only` match.
  if (!only.empty() && std::none_of(only.begin(), only.end(), matches)) return false;
  return std::none_of(skip.begin(), skip.end(), matches);
}
