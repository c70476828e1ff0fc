#include "receive_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Compared with a plain deque over a long run of pushes and pops, so that every compaction of the
// shared buffer is crossed with datagrams still queued on both sides of it.
TEST(DatagramQueueTest, KeepsOrderAndBytesAcrossCompactions) {
  DatagramQueue queue;
  std::deque<Bytes> expected;
  std::size_t expectedBytes = 0;
  std::uint8_t next = 0;
  for (int round = 0; round < 2000; ++round) {
    const int pushes = round % 3 == 0 ? 3 : 1;
    for (int i = 0; i < pushes; ++i) {
      Bytes datagram(static_cast<std::size_t>(round % 17), next++);
      queue.Push(datagram);
      expectedBytes += datagram.size();
      expected.push_back(std::move(datagram));
    }
    const auto front = queue.Front();
    ASSERT_EQ(Bytes(front.begin(), front.end()), expected.front()) << "round " << round;
    expectedBytes -= expected.front().size();
    expected.pop_front();
    queue.Pop();
    ASSERT_EQ(queue.Count(), expected.size());
    ASSERT_EQ(queue.QueuedBytes(), expectedBytes);
  }
  while (!expected.empty()) {
    const auto front = queue.Front();
    ASSERT_EQ(Bytes(front.begin(), front.end()), expected.front());
    expected.pop_front();
    queue.Pop();
  }
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.QueuedBytes(), 0u);
}

TEST(DatagramQueueTest, ClearEmptiesTheQueue) {
  DatagramQueue queue;
  queue.Push(Bytes(40, 1));
  queue.Push(Bytes(2, 2));
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.QueuedBytes(), 0u);
  queue.Push(Bytes(3, 3));
  EXPECT_EQ(queue.Front().size(), 3u);
}

// A 31-byte announcement with unit id `unitId`.
Bytes Announcement31(std::uint8_t unitId) {
  const std::string_view text = "Woohoo A:B:";
  Bytes bytes(text.begin(), text.end());
  bytes.resize(31, 0);
  bytes[11 + 12] = unitId;
  return bytes;
}

struct ThresholdCase {
  const char* name;
  std::vector<Bytes> queued;
  std::vector<ReceiveOutcome> outcomes;  // of successive calls; the last is always NothingLeft
  std::vector<int> decodedIds;           // unit ids of the Decoded outcomes, in order
};

void PrintTo(const ThresholdCase& c, std::ostream* os) {
  *os << c.name;
}

class ReceiveThresholdTest : public testing::TestWithParam<ThresholdCase> {};

using enum ReceiveOutcome;

TEST_P(ReceiveThresholdTest, DecodesOnlyWhileMoreThan30BytesAreQueued) {
  const ThresholdCase& c = GetParam();
  ReceiveQueue queue;
  for (const Bytes& datagram : c.queued) queue.QueueReceivedDatagram(datagram);

  std::vector<ReceiveOutcome> outcomes;
  std::vector<int> ids;
  Announcement out;
  for (ReceiveOutcome outcome = Decoded; outcome != NothingLeft && outcomes.size() < 10;) {
    outcome = queue.ReceiveAnnouncement(out);
    outcomes.push_back(outcome);
    if (outcome == Decoded) ids.push_back(out.unitId);
  }
  EXPECT_EQ(outcomes, c.outcomes);
  EXPECT_EQ(ids, c.decodedIds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveThresholdTest,
    testing::Values(ThresholdCase{"Empty", {}, {NothingLeft}, {}},
                    ThresholdCase{"Lone20ByteDatagramWaits", {Bytes(20, 'x')}, {NothingLeft}, {}},
                    ThresholdCase{"Exactly30BytesWait", {Bytes(30, 'x')}, {NothingLeft}, {}},
                    ThresholdCase{"Announcement31Bytes", {Announcement31(7)}, {Decoded, NothingLeft}, {7}},
                    ThresholdCase{"ShortHeadDoesNotBlockTheNext",
                                  {Bytes(20, 'x'), Announcement31(7)},
                                  {NotAnnouncement, Decoded, NothingLeft},
                                  {7}},
                    ThresholdCase{"ShortTailWaitsForMore",
                                  {Announcement31(7), Bytes(20, 'x')},
                                  {Decoded, NothingLeft},
                                  {7}},
                    ThresholdCase{"SmallDatagramsCountTogether",
                                  {Bytes(10, 'x'), Bytes(10, 'y'), Bytes(11, 'z')},
                                  {NotAnnouncement, NothingLeft},
                                  {}},
                    ThresholdCase{"InArrivalOrder",
                                  {Announcement31(1), Announcement31(0), Announcement31(3)},
                                  {Decoded, Decoded, Decoded, NothingLeft},
                                  {1, 0, 3}}),
    [](const testing::TestParamInfo<ThresholdCase>& param) { return std::string(param.param.name); });

// What NextArrival says is what ReceiveAnnouncement does next: a length-only head goes first (arrival 0,
// it yields nothing), then each announcement at its own arrival, and nothing while 30 bytes or fewer
// are queued.
TEST(ReceiveQueueTest, NextArrivalIsWhatReceiveTakesNext) {
  ReceiveQueue queue;
  queue.QueueReceivedDatagram(Bytes(20, 'x'), {}, 5);
  queue.QueueReceivedDatagram(Announcement31(7), {}, 10);
  queue.QueueReceivedDatagram(Announcement31(8), {}, 20);
  queue.QueueReceivedDatagram(Bytes(10, 'y'), {}, 30);
  Announcement out;

  EXPECT_EQ(queue.NextArrival(), std::optional<std::int64_t>(0));
  EXPECT_EQ(queue.ReceiveAnnouncement(out), NotAnnouncement);
  for (const auto& [arrival, id] : {std::pair{10, 7}, std::pair{20, 8}}) {
    EXPECT_EQ(queue.NextArrival(), std::optional<std::int64_t>(arrival));
    ASSERT_EQ(queue.ReceiveAnnouncement(out), Decoded);
    EXPECT_EQ(out.unitId, id);
  }
  EXPECT_EQ(queue.NextArrival(), std::nullopt);
  EXPECT_EQ(queue.ReceiveAnnouncement(out), NothingLeft);
}

// A stream of empty and large junk datagrams costs one length-only entry between announcements, so the
// cap is left whole to real announcements: a full tick of them fits, the next one is dropped and counted,
// and every held one is still decoded in order.
TEST(ReceiveAnnouncementTest, JunkCostsNoRoomAndTheCapDropsAndCounts) {
  ReceiveQueue queue;
  const DatagramQueue& pending = queue.Pending();
  const Bytes empty;
  const Bytes junk(60000, 'j');
  for (int i = 0; i < 1'000'000; ++i) EXPECT_TRUE(queue.QueueReceivedDatagram(empty));
  EXPECT_TRUE(queue.QueueReceivedDatagram(junk));
  EXPECT_EQ(pending.Count(), 1u);
  EXPECT_EQ(pending.HeldBytes(), 0u);

  for (std::size_t i = 0; i < kMaxHeldDatagrams; ++i) {
    // Half the cap in count makes the queue backlogged; junk never does.
    ASSERT_EQ(queue.Backlogged(), i >= kMaxHeldDatagrams / 2) << i;
    ASSERT_TRUE(queue.QueueReceivedDatagram(Announcement31(static_cast<std::uint8_t>(i))));
    queue.QueueReceivedDatagram(empty);
  }
  EXPECT_TRUE(queue.Backlogged());
  EXPECT_FALSE(queue.QueueReceivedDatagram(Announcement31(1)));
  EXPECT_TRUE(queue.QueueReceivedDatagram(junk));
  EXPECT_EQ(queue.Dropped(), 1u);
  EXPECT_EQ(pending.HeldCount(), kMaxHeldDatagrams);
  EXPECT_EQ(pending.QueuedBytes(), 2 * junk.size() + kMaxHeldDatagrams * 31);

  std::size_t decoded = 0;
  Announcement out;
  for (ReceiveOutcome outcome = NotAnnouncement; outcome != NothingLeft;) {
    outcome = queue.ReceiveAnnouncement(out);
    if (outcome != Decoded) continue;
    ASSERT_EQ(out.unitId, static_cast<int>(decoded % 256));
    ++decoded;
  }
  EXPECT_EQ(decoded, kMaxHeldDatagrams);
  EXPECT_TRUE(pending.Empty());
}

}  // namespace
