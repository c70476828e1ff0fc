/*
 * Drives HostAdapterTable with adapter lists built in memory, so the results do not depend on the
 * network setup of the machine. The list sits behind a shared pointer held by the test and handed
 * to the fake source, which lets a test change it between two enumerations. An enumeration turns
 * the list into at most 16 records, and the tests also check which addresses it remembers as the
 * host's own or as skipped. The status conversion and the filter patterns are tested separately,
 * without a table.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if.h>

#include <string>
#include <vector>

#include "fake_adapter_source.h"
#include "host_adapter_table.h"

namespace {

// The value is already in network byte order, as inet_ntop expects, so it must not be swapped
// first.
std::string AddressText(std::uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &networkOrder, text, sizeof text);
  return text;
}

// What one filled record must hold.
struct ExpectedRecord {
  std::string address;
  std::string friendlyName;
  int operStatus;
  // The default lets the rows for wired adapters leave this out.
  int isWireless = 0;
};

// `records` follows the order of the adapters and, within each, the order of its addresses,
// because the test compares them index by index.
struct EnumerationCase {
  const char* name;
  std::vector<HostAdapter> adapters;
  std::vector<ExpectedRecord> records;
};

void PrintTo(const EnumerationCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<HostAddress> Numbered(const char* prefix, int first, int count) {
  std::vector<HostAddress> addresses;
  for (int i = first; i < first + count; ++i) addresses.push_back(V4((prefix + std::to_string(i)).c_str()));
  return addresses;
}

// The counterpart of Numbered: the same prefix, first and count describe the records those
// addresses should produce, with status 1 and not wireless.
std::vector<ExpectedRecord> NumberedRecords(const char* prefix, int first, int count, const char* adapter) {
  std::vector<ExpectedRecord> records;
  for (int i = first; i < first + count; ++i) records.push_back({prefix + std::to_string(i), adapter, 1});
  return records;
}

std::vector<ExpectedRecord> operator+(std::vector<ExpectedRecord> head,
                                      const std::vector<ExpectedRecord>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class EnumerateAdaptersTest : public testing::TestWithParam<EnumerationCase> {};

TEST_P(EnumerateAdaptersTest, FillsOneRecordPerUsableAddress) {
  const EnumerationCase& c = GetParam();
  auto table = std::make_shared<std::vector<HostAdapter>>(c.adapters);
  HostAdapterTable adapters(std::make_unique<FakeAdapterSource>(table));

  const int count = adapters.EnumerateAdapters();

  // A wrong count has to stop the test here, since the loop below uses it to index the expected
  // records and could run past their end.
  ASSERT_EQ(count, static_cast<int>(c.records.size()));
  EXPECT_EQ(adapters.RecordCount(), count);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    const AdapterRecord& record = adapters.Record(i);
    const ExpectedRecord& expected = c.records[i];
    EXPECT_EQ(AddressText(record.ipAddress), expected.address);
    EXPECT_EQ(record.friendlyName, expected.friendlyName);
    // The suffix makes the description differ from the friendly name, so returning one for the
    // other would fail.
    EXPECT_EQ(adapters.GetAdapterDescription(i), expected.friendlyName + " (fake)");
    EXPECT_EQ(record.operStatus, expected.operStatus);
    EXPECT_EQ(record.isWireless, expected.isWireless);
  }
  // Every IPv4 address of the host counts as the host's own, filtered or not.
  std::size_t ipv4Count = 0;
  // Duplicates and loopback addresses count too. SameAddressTwiceOnOneLinkTakesOneRecord expects
  // two host addresses but one record, and the case with twenty addresses expects all 20 beside
  // its 16 records.
  for (const HostAdapter& adapter : c.adapters)
    for (const HostAddress& address : adapter.addresses) ipv4Count += address.family == AF_INET;
  EXPECT_EQ(adapters.HostAddresses().size(), ipv4Count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnumerateAdaptersTest,
    testing::Values(
        EnumerationCase{"NoAdapters", {}, {}},
        EnumerationCase{"LoopbackOnly", {Adapter("lo", 1, {V4("127.0.0.1"), V6()})}, {}},
        EnumerationCase{"Other127AddressesSkipped",
                        {Adapter("lo", 1, {V4("127.0.0.1"), V4("127.0.1.1")}),
                         Adapter("eth0", 1, {V4("127.255.255.254"), V4("192.0.2.10")})},
                        {{"192.0.2.10", "eth0", 1}}},
        EnumerationCase{"Ipv6OnlyAdapterContributesNothing",
                        {Adapter("v6", 1, {V6(), V6()}), Adapter("eth0", 1, {V6(), V4("198.51.100.7")})},
                        {{"198.51.100.7", "eth0", 1}}},
        EnumerationCase{"TwoAddressesOnOneAdapter",
                        {Adapter("eth0", 1, {V4("192.0.2.1"), V4("192.0.2.2")}),
                         Adapter("wlan0", 5, {V4("203.0.113.9")}, true)},
                        {{"192.0.2.1", "eth0", 1}, {"192.0.2.2", "eth0", 1}, {"203.0.113.9", "wlan0", 5, 1}}},
        EnumerationCase{
            "TwentyAddressesKeepTheFirst16",
            {Adapter("eth0", 1, Numbered("192.0.2.", 1, 12)),
             Adapter("eth1", 1, Numbered("198.51.100.", 1, 8))},
            NumberedRecords("192.0.2.", 1, 12, "eth0") + NumberedRecords("198.51.100.", 1, 4, "eth1")},
        EnumerationCase{
            "LoopbackDoesNotTakeASlot",
            {Adapter("lo", 1, {V4("127.0.0.1")}), Adapter("eth0", 1, Numbered("192.0.2.", 1, 17))},
            NumberedRecords("192.0.2.", 1, 16, "eth0")},
        EnumerationCase{
            "SameAddressOnTwoLinks",
            {Adapter("eth0", 1, {V4("192.0.2.1")}), Adapter("eth1", 2, {V4("192.0.2.2"), V4("192.0.2.1")})},
            {{"192.0.2.1", "eth0", 1}, {"192.0.2.2", "eth1", 2}, {"192.0.2.1", "eth1", 2}}},
        EnumerationCase{"SameAddressTwiceOnOneLinkTakesOneRecord",
                        {Adapter("eth0", 1, {V4("192.0.2.1"), V4("192.0.2.1")})},
                        {{"192.0.2.1", "eth0", 1}}},
        EnumerationCase{"DownAdapterListedWithStatus2",
                        {Adapter("eth0", 2, {V4("192.0.2.1")}), Adapter("eth1", 7, {V4("192.0.2.129")})},
                        {{"192.0.2.1", "eth0", 2}, {"192.0.2.129", "eth1", 7}}}),
    [](const testing::TestParamInfo<EnumerationCase>& param) { return std::string(param.param.name); });

// A new, shorter enumeration overwrites only the records up to its count.
TEST(EnumerateAdaptersRefillTest, RecordsBeyondTheNewCountAreNotCleared) {
  auto table = std::make_shared<std::vector<HostAdapter>>(
      std::vector{Adapter("eth0", 1, {V4("192.0.2.1")}), Adapter("eth1", 1, {V4("192.0.2.2")})});
  HostAdapterTable adapters(std::make_unique<FakeAdapterSource>(table));
  ASSERT_EQ(adapters.EnumerateAdapters(), 2);

  *table = {Adapter("eth9", 2, {V4("203.0.113.1")})};
  // The list was replaced through the shared pointer, so the same table object picks up the new
  // adapters.
  ASSERT_EQ(adapters.EnumerateAdapters(), 1);
  EXPECT_EQ(AddressText(adapters.Record(0).ipAddress), "203.0.113.1");
  EXPECT_EQ(adapters.Record(0).friendlyName, "eth9");
  // Index 1 is now outside the count but still holds the record from the first enumeration. Code
  // that walks the records must therefore stop at the count and not look for an empty record.
  EXPECT_EQ(AddressText(adapters.Record(1).ipAddress), "192.0.2.2");
  EXPECT_EQ(adapters.Record(1).friendlyName, "eth1");
  // Unlike the records, the host addresses are replaced as a whole: one remains, not the earlier
  // two or a total of three.
  EXPECT_EQ(adapters.HostAddresses().size(), 1u);
}

struct OperStatusCase {
  std::uint8_t kernelState;
  unsigned int flags;
  int expected;
};

// The flags decide in two places. An unknown kernel state becomes 1 only when both IFF_UP and
// IFF_RUNNING are set and otherwise 4, while IF_OPER_UP with neither flag becomes 2. Values past
// the last kernel state, such as 7 and 255, are treated as 4 even with both flags set.
TEST(ToOperStatusTest, ConvertsEveryKernelState) {
  constexpr unsigned int kUpRunning = IFF_UP | IFF_RUNNING;
  const OperStatusCase cases[] = {
      {IF_OPER_UNKNOWN, 0, 4},
      {IF_OPER_UNKNOWN, IFF_UP, 4},
      {IF_OPER_UNKNOWN, IFF_RUNNING, 4},
      {IF_OPER_UNKNOWN, kUpRunning, 1},
      {IF_OPER_NOTPRESENT, kUpRunning, 6},
      {IF_OPER_DOWN, kUpRunning, 2},
      {IF_OPER_DOWN, 0, 2},
      {IF_OPER_LOWERLAYERDOWN, IFF_UP, 7},
      {IF_OPER_TESTING, kUpRunning, 3},
      {IF_OPER_DORMANT, IFF_UP, 5},
      {IF_OPER_UP, kUpRunning, 1},
      {IF_OPER_UP, 0, 2},  // set down, not yet caught up by the kernel's link watch
      {7, kUpRunning, 4},
      {255, kUpRunning, 4},
  };
  for (const OperStatusCase& c : cases) {
    // The state is widened to int for the message because a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(ToOperStatus(c.kernelState, c.flags), c.expected)
        << "kernel state " << int{c.kernelState} << ", flags " << std::hex << c.flags;
  }
}

}  // namespace

TEST(AdapterFilterTest, PatternsAdmitAndSkipAddresses) {
  struct Case {
    std::vector<std::string> only;
    std::vector<std::string> skip;
    std::string name;
    const char* address;
    bool admitted;
  };
  const Case cases[] = {
      {{}, {}, "eth0", "192.0.2.1", true},
      {{}, {"docker*"}, "docker0", "172.17.0.1", false},
      {{}, {"docker*"}, "eth0", "172.17.0.1", true},
      {{}, {"198.18.0.0/15"}, "lab0", "198.19.255.1", false},
      {{}, {"198.18.0.0/15"}, "lab0", "198.20.0.1", true},
      {{}, {"192.0.2.7"}, "eth0", "192.0.2.7", false},
      {{}, {"192.0.2.7"}, "eth0", "192.0.2.8", true},
      {{"eth*"}, {}, "wlan0", "192.0.2.1", false},
      {{"eth*", "203.0.113.0/24"}, {}, "wlan0", "203.0.113.5", true},
      {{"eth*"}, {"192.0.2.1"}, "eth0", "192.0.2.1", false},
      {{"0.0.0.0/0"}, {}, "any", "198.51.100.1", true},
  };
  for (const Case& c : cases) {
    AdapterFilter filter;
    // The result is dereferenced directly, so each pattern in the table above has to be one that
    // parses.
    for (const std::string& text : c.only) filter.only.push_back(*ParseAdapterPattern(text));
    for (const std::string& text : c.skip) filter.skip.push_back(*ParseAdapterPattern(text));
    EXPECT_EQ(filter.Admits(c.name, V4(c.address).ipv4), c.admitted) << c.name << " " << c.address;
  }
  // Text that looks like an address but is malformed must be refused and not taken as an adapter
  // name: too few parts, a part above 255, or a prefix length that is missing, not a number or
  // above 32.
  for (const char* bad : {"", "198.18.1", "198.18.0.0/33", "198.18.0.0/", "1.2.3.4/x", "eth 0", "300.1.1.1"})
    EXPECT_FALSE(ParseAdapterPattern(bad)) << bad;
}

// Addresses the filter leaves out and those beyond the 16 records take no record and are kept, in
// the host's order, for the not-scanned notice; a copy of an address on a second link is one of them.
TEST(AdapterFilterTest, SkippedAddressesAreKeptForTheNotice) {
  auto table = std::make_shared<std::vector<HostAdapter>>();
  std::vector<HostAddress> many;
  for (int i = 1; i <= 17; ++i) many.push_back(V4(("198.18.0." + std::to_string(i)).c_str()));
  table->push_back(Adapter("docker0", 1, {V4("172.17.0.1")}));
  table->push_back(Adapter("lab0", 1, many));
  table->push_back(Adapter("lab1", 1, {V4("198.18.0.1")}));
  // Both name fields are made equal, so the names expected below hold whichever of the two is
  // read.
  for (HostAdapter& adapter : *table) adapter.name = adapter.friendlyName;
  HostAdapterTable adapters(std::make_unique<FakeAdapterSource>(table));
  AdapterFilter filter;
  filter.skip.push_back(*ParseAdapterPattern("docker*"));
  // The filter has to be in place before the enumeration that is meant to apply it.
  adapters.SetAdapterFilter(filter);
  EXPECT_EQ(adapters.EnumerateAdapters(), 16);
  EXPECT_EQ(adapters.GetSkippedAddresses(), (std::vector<SkippedAddress>{{V4("172.17.0.1").ipv4, "docker0"},
                                                                         {V4("198.18.0.17").ipv4, "lab0"},
                                                                         {V4("198.18.0.1").ipv4, "lab1"}}));
}
