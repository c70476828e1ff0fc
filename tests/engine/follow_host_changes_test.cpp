// Following the host over a table of fake links: a record is one (link, address) pair, so the same
// address on two links is two records that come and go each with its own link.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_adapter_source.h"
#include "host_adapter_table.h"

namespace {

// Gives every link status 1 and uses one text for both its friendly name and its link name, so the
// cases differ only in links and addresses.
HostAdapter Link(int ifindex, std::string name, std::vector<HostAddress> addresses) {
  // The name is copied here because it is still needed for the link name below; only that last use
  // may move it.
  HostAdapter adapter = Adapter(name, 1, std::move(addresses));
  adapter.ifindex = ifindex;
  adapter.name = std::move(name);
  return adapter;
}

std::vector<HostAddress> Numbered(int count) {
  std::vector<HostAddress> addresses;
  for (int i = 1; i <= count; ++i) addresses.push_back(V4(("198.18.0." + std::to_string(i)).c_str()));
  return addresses;
}

// What a record holds after following: its link, its address, and whether it is gone.
struct ExpectedRecord {
  int ifindex;
  std::string address;
  bool gone = false;

  // Compares all three fields, so a record on the wrong link fails even when its address matches.
  bool operator==(const ExpectedRecord&) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it in failure messages, so it
// must stay in the same namespace as the type.
void PrintTo(const ExpectedRecord& record, std::ostream* os) {
  *os << "{link " << record.ifindex << ", " << record.address << (record.gone ? ", gone}" : "}");
}

using Change = std::pair<AdapterChange::Kind, int>;

struct FollowCase {
  const char* name;
  std::vector<HostAdapter> before;  // enumerated
  std::vector<HostAdapter> after;   // then followed
  // Kind and record index, in the order the table reports them.
  std::vector<Change> changes;
  std::vector<ExpectedRecord> records;  // the first ones of the table (all of them when it is small)
  std::vector<SkippedAddress> skipped;
};

void PrintTo(const FollowCase& c, std::ostream* os) {
  *os << c.name;
}

class FollowHostChangesTest : public testing::TestWithParam<FollowCase> {};

TEST_P(FollowHostChangesTest, EachLinkAndAddressPairIsOneRecord) {
  const FollowCase& c = GetParam();
  // The source shares this vector, so assigning to it later changes what the next ListAdapters
  // call returns.
  auto table = std::make_shared<std::vector<HostAdapter>>(c.before);
  HostAdapterTable adapters(std::make_unique<FakeAdapterSource>(table));
  // Sets the starting records. They are not reported as Added, so the expected changes hold only
  // what following finds.
  adapters.EnumerateAdapters();
  *table = c.after;

  adapters.FollowHostChanges();

  std::vector<Change> changes;
  for (const AdapterChange& change : adapters.TakeAdapterChanges())
    changes.emplace_back(change.kind, change.index);
  EXPECT_EQ(changes, c.changes);
  std::vector<ExpectedRecord> records;
  // Stopping at the shorter of the two lets a table with too few records fail the comparison below
  // instead of being read past its end.
  for (std::size_t i = 0; i < c.records.size() && static_cast<int>(i) < adapters.RecordCount(); ++i) {
    const AdapterRecord& record = adapters.Record(static_cast<int>(i));
    char text[INET_ADDRSTRLEN];
    // The address is already in network byte order, as inet_ntop expects, and the buffer fits the
    // longest IPv4 text.
    records.push_back(
        {record.ifindex, inet_ntop(AF_INET, &record.ipAddress, text, sizeof text), record.addressRemoved});
  }
  EXPECT_EQ(records, c.records);
  EXPECT_EQ(adapters.GetSkippedAddresses(), c.skipped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowHostChangesTest,
    testing::Values(FollowCase{"CopyOnASecondLinkTakesTheNextRecord",
                               {Link(1, "eth0", {V4("192.0.2.1")}), Link(2, "eth1", {V4("192.0.2.2")})},
                               {Link(1, "eth0", {V4("192.0.2.1")}),
                                Link(2, "eth1", {V4("192.0.2.2"), V4("192.0.2.1")})},
                               {{AdapterChange::Kind::Added, 2}},
                               {{1, "192.0.2.1"}, {2, "192.0.2.2"}, {2, "192.0.2.1"}},
                               {}},
                    FollowCase{"CopyLeavesItsLinkOnlyItsRecordIsGone",
                               {Link(1, "eth0", {V4("192.0.2.1")}), Link(2, "eth1", {V4("192.0.2.1")})},
                               {Link(1, "eth0", {V4("192.0.2.1")}), Link(2, "eth1", {})},
                               {{AdapterChange::Kind::Gone, 1}},
                               {{1, "192.0.2.1"}, {2, "192.0.2.1", true}},
                               {}},
                    FollowCase{"FirstCopyLeavesTheSecondStaysWhereItIs",
                               {Link(1, "eth0", {V4("192.0.2.1")}), Link(2, "eth1", {V4("192.0.2.1")})},
                               {Link(1, "eth0", {}), Link(2, "eth1", {V4("192.0.2.1")})},
                               {{AdapterChange::Kind::Gone, 0}},
                               {{1, "192.0.2.1", true}, {2, "192.0.2.1"}},
                               {}},
                    FollowCase{"AddressMovedToAnotherLinkKeepsItsRecord",
                               {Link(1, "eth0", {V4("192.0.2.1")}), Link(2, "eth1", {V4("192.0.2.2")})},
                               {Link(2, "eth1", {V4("192.0.2.2")}), Link(3, "eth2", {V4("192.0.2.1")})},
                               {{AdapterChange::Kind::Back, 0}},
                               {{3, "192.0.2.1"}, {2, "192.0.2.2"}},
                               {}},
                    FollowCase{"CopyBeyondTheSixteenRecordsIsSkippedWithItsLink",
                               {Link(1, "eth0", Numbered(16))},
                               {Link(1, "eth0", Numbered(16)), Link(2, "eth1", {V4("198.18.0.1")})},
                               {},
                               {{1, "198.18.0.1"}},
                               {{V4("198.18.0.1").ipv4, "eth1"}}}),
    [](const testing::TestParamInfo<FollowCase>& param) { return std::string(param.param.name); });

// The adapter choice changed after an enumeration takes effect at once, without renumbering: the records
// of a link it now leaves out keep their pairs (the caller skips them) through later changes, and
// addresses it now lets in take the next free records.
TEST(FollowHostChanges, ChoiceChangedAfterEnumerationKeepsRecordsAndGivesRecordsAtOnce) {
  auto table = std::make_shared<std::vector<HostAdapter>>(
      std::vector{Link(1, "eth0", {V4("192.0.2.1")}), Link(2, "eth1", {V4("192.0.2.2"), V4("192.0.2.3")}),
                  Link(3, "eth2", {V4("192.0.2.4")})});
  HostAdapterTable adapters(std::make_unique<FakeAdapterSource>(table));
  const auto skipping = [](const char* name) {
    AdapterFilter filter;
    // The parse result is dereferenced unchecked, so the name passed in must be a valid pattern.
    filter.skip.push_back(*ParseAdapterPattern(name));
    return filter;
  };
  // Reads the table anew at each call and includes records marked gone.
  const auto records = [&adapters] {
    std::vector<ExpectedRecord> held;
    for (int i = 0; i < adapters.RecordCount(); ++i) {
      const AdapterRecord& record = adapters.Record(i);
      char text[INET_ADDRSTRLEN];
      held.push_back(
          {record.ifindex, inet_ntop(AF_INET, &record.ipAddress, text, sizeof text), record.addressRemoved});
    }
    return held;
  };
  // Taking the changes also clears them, so each call sees only what happened since the previous
  // one.
  const auto changes = [&adapters] {
    std::vector<Change> taken;
    for (const AdapterChange& change : adapters.TakeAdapterChanges())
      taken.emplace_back(change.kind, change.index);
    return taken;
  };
  adapters.SetAdapterFilter(skipping("eth2"));  // before any enumeration: only kept for it
  EXPECT_EQ(changes(), std::vector<Change>{});
  // Three of the four addresses get records 0 to 2; the one on eth2 is left out.
  ASSERT_EQ(adapters.EnumerateAdapters(), 3);
  EXPECT_EQ(adapters.GetSkippedAddresses(), (std::vector<SkippedAddress>{{V4("192.0.2.4").ipv4, "eth2"}}));

  // This replaces the earlier choice: eth2 is let in and its address takes record 3, while eth1 is
  // now left out.
  adapters.SetAdapterFilter(skipping("eth1"));
  EXPECT_EQ(changes(), (std::vector<Change>{{AdapterChange::Kind::Added, 3}}));
  // No entry sets the gone flag, so records 1 and 2 on eth1 must stay unmarked although their link
  // is left out.
  const std::vector<ExpectedRecord> expected = {
      {1, "192.0.2.1"}, {2, "192.0.2.2"}, {2, "192.0.2.3"}, {3, "192.0.2.4"}};
  EXPECT_EQ(records(), expected);
  // The addresses on eth1 still hold records, so they are not listed as skipped.
  EXPECT_EQ(adapters.GetSkippedAddresses(), std::vector<SkippedAddress>{});

  (*table)[0].operStatus = 2;
  adapters.FollowHostChanges();
  // Only eth0 changed, so the left-out eth1 must not show up as Gone here.
  EXPECT_EQ(changes(), (std::vector<Change>{{AdapterChange::Kind::Status, 0}}));
  EXPECT_EQ(records(), expected);
}

}  // namespace
