// Listener tests over real sockets. They run only inside the private network namespace that main()
// enters, each on a scanner host of its own that the lab builds (veth adapters lab<k> 198.18.k.1/24
// whose unit host sends announcements to the group).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "announcement_bytes.h"
#include "child_process.h"
#include "group_listener_socket.h"
#include "host_adapter_table.h"
#include "lab.h"
#include "multicast_listeners.h"
#include "private_namespace.h"
#include "process_usage.h"
#include "receive_time.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::Lab;

// An announcement of exactly `size` bytes (at least 24): text "Woohoo A:xx...x:" padded to length,
// then the 13-byte block with unit address 192.0.2.77, the serial number and the unit id.
Bytes MakeAnnouncement(std::uint8_t unitId, std::uint16_t serial, std::size_t size = 31) {
  std::string text = "Woohoo A:";
  text.append(size - 13 - text.size() - 1, 'x');
  text.push_back(':');
  return AnnouncementBytes(text, UnitAddress(77), serial, unitId);
}

std::string AddressText(std::uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &networkOrder, text, sizeof text);
  return text;
}

class ListenerSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
    m_lab.emplace();
    m_table = std::make_unique<HostAdapterTable>();
    m_listeners = std::make_unique<MulticastListeners>(*m_table);
  }

  void TearDown() override {
    if (!m_lab) return;
    std::uint64_t dropped = 0;
    for (int index = 0; index < kMaxAdapters; ++index) dropped += m_listeners->ReadDroppedCount(index);
    RecordProperty("datagrams_sent", std::to_string(m_lab->DatagramsSent()));
    RecordProperty("datagrams_received", std::to_string(m_received));
    RecordProperty("datagrams_dropped", std::to_string(dropped));
    std::cout << "[ figures  ] sent " << m_lab->DatagramsSent() << ", received " << m_received
              << ", dropped by the kernel " << dropped << '\n';
    m_listeners.reset();
    m_table.reset();
    m_lab.reset();
  }

  // What a scan restart does: enumerate, then open a listener per record.
  int Restart() {
    const int count = m_table->EnumerateAdapters();
    for (int index = 0; index < count; ++index)
      EXPECT_EQ(m_listeners->OpenAdapterListener(index), 0) << "record " << index;
    return count;
  }

  // Waits until record `index`'s socket has something to read, then drains it.
  int DrainWhenReadable(int index) {
    pollfd ready = {m_listeners->GetAdapterSocket(index), POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 2000), 1) << "nothing arrived on record " << index;
    return Drain(index);
  }

  int Drain(int index) {
    const int queued = m_listeners->DrainAdapterListener(index);
    m_received += static_cast<std::size_t>(queued);
    return queued;
  }

  // Unit ids of every announcement queued on record `index`, oldest first.
  std::vector<int> TakeUnitIds(int index) {
    std::vector<int> ids;
    Announcement announcement;
    for (ReceiveOutcome outcome;
         (outcome = m_listeners->ReceiveAnnouncement(index, announcement)) != ReceiveOutcome::NothingLeft;)
      if (outcome == ReceiveOutcome::Decoded) ids.push_back(announcement.unitId);
    return ids;
  }

  std::optional<Lab> m_lab;
  std::unique_ptr<HostAdapterTable> m_table;
  std::unique_ptr<MulticastListeners> m_listeners;
  std::size_t m_received = 0;
};

TEST_F(ListenerSocketTest, EachRecordHearsOnlyItsOwnAdapter) {
  m_lab->AddAdapter();
  m_lab->AddAdapter();
  const std::string secondAddress = m_lab->AddScannerAddress(1);
  ASSERT_EQ(Restart(), 3);

  const struct {
    const char* address;
    const char* name;
  } expected[] = {{"198.18.0.1", "lab0"}, {"198.18.1.1", "lab1"}, {secondAddress.c_str(), "lab1"}};
  for (int index = 0; index < 3; ++index) {
    const AdapterRecord& record = m_table->Record(index);
    EXPECT_EQ(AddressText(record.ipAddress), expected[index].address);
    EXPECT_EQ(record.friendlyName, expected[index].name);
    EXPECT_EQ(m_table->GetAdapterDescription(index), std::string(expected[index].name) + " (veth)");
    EXPECT_EQ(record.operStatus, 1);
  }

  m_lab->UnitSender(0).Send(MakeAnnouncement(10, 1));
  m_lab->UnitSender(1).Send(MakeAnnouncement(11, 1));
  for (int index = 0; index < 3; ++index) DrainWhenReadable(index);
  EXPECT_EQ(TakeUnitIds(0), std::vector<int>{10});
  EXPECT_EQ(TakeUnitIds(1), std::vector<int>{11});
  EXPECT_EQ(TakeUnitIds(2), std::vector<int>{11});
}

// The same address on a second link is a record of its own, and each record hears only its own link:
// joined by the address alone, both would be joined on whichever link the kernel found first.
TEST_F(ListenerSocketTest, SameAddressOnTwoLinksHearsEachLinkOnItsOwnRecord) {
  m_lab->AddAdapter();
  m_lab->AddAdapter();
  kelo::netns::RunCommand({"ip", "address", "add", "198.18.0.1/24", "dev", "lab1"});
  ASSERT_EQ(Restart(), 3);

  const struct {
    const char* address;
    const char* name;
    std::vector<int> heard;
  } expected[] = {{"198.18.0.1", "lab0", {10}}, {"198.18.1.1", "lab1", {11}}, {"198.18.0.1", "lab1", {11}}};
  for (int index = 0; index < 3; ++index) {
    const AdapterRecord& record = m_table->Record(index);
    EXPECT_EQ(AddressText(record.ipAddress), expected[index].address) << "record " << index;
    EXPECT_EQ(record.interfaceName, expected[index].name) << "record " << index;
  }
  EXPECT_TRUE(m_table->GetSkippedAddresses().empty());

  m_lab->UnitSender(0).Send(MakeAnnouncement(10, 1));
  m_lab->UnitSender(1).Send(MakeAnnouncement(11, 1));
  for (int index = 0; index < 3; ++index) DrainWhenReadable(index);
  for (int index = 0; index < 3; ++index)
    EXPECT_EQ(TakeUnitIds(index), expected[index].heard) << "record " << index;
}

// Names, description and status as the kernel reports them: the alias names the link when set, the
// description names the driver, and loopback (whose driver never sets a state) counts as up.
TEST_F(ListenerSocketTest, DescribesEachLinkFromTheKernel) {
  m_lab->AddAdapter();
  kelo::netns::RunCommand({"ip", "link", "set", "lab0", "alias", "Bench LAN"});
  kelo::netns::RunCommand({"ip", "address", "add", "198.18.250.1/32", "dev", "lo"});
  ASSERT_EQ(m_table->EnumerateAdapters(), 2);

  const AdapterRecord& loopback = m_table->Record(0);
  EXPECT_EQ(AddressText(loopback.ipAddress), "198.18.250.1");
  EXPECT_EQ(loopback.friendlyName, "lo");
  EXPECT_EQ(loopback.description, "lo");
  EXPECT_EQ(loopback.operStatus, 1);
  const AdapterRecord& lab = m_table->Record(1);
  EXPECT_EQ(AddressText(lab.ipAddress), "198.18.0.1");
  EXPECT_EQ(lab.friendlyName, "Bench LAN");
  EXPECT_EQ(lab.description, "lab0 (veth)");
  EXPECT_EQ(lab.isWireless, 0);
  EXPECT_EQ(lab.operStatus, 1);
}

TEST_F(ListenerSocketTest, IgnoresDatagramsTheScannerHostSendsItself) {
  m_lab->AddAdapter();
  ASSERT_EQ(Restart(), 1);
  kelo::netns::Sender self = m_lab->ScannerSender(0);
  self.Send(MakeAnnouncement(20, 1));
  m_lab->UnitSender(0).Send(MakeAnnouncement(21, 1));
  DrainWhenReadable(0);
  EXPECT_EQ(TakeUnitIds(0), std::vector<int>{21});

  // The kernel does hand the host's own datagrams to the listener (its socket becomes readable): only
  // the source filter keeps them out.
  self.Send(MakeAnnouncement(22, 1));
  EXPECT_EQ(DrainWhenReadable(0), 0);
  EXPECT_EQ(TakeUnitIds(0), std::vector<int>{});
}

// Only the group's datagrams are announcements heard through an adapter: a datagram sent to the port
// as unicast reaches one of the port's sockets, and a broadcast every one of them, whichever adapter it
// came through, so taking it would mark it with records that did not hear it.
TEST_F(ListenerSocketTest, IgnoresDatagramsNotSentToTheGroup) {
  m_lab->AddAdapter();
  m_lab->AddAdapter();
  ASSERT_EQ(Restart(), 2);
  for (const char* destination : {"198.18.1.1", "198.18.1.255"}) {
    kelo::netns::RunCommand(
        {"ip", "netns", "exec", m_lab->UnitNamespace(), "sh", "-c",
         "printf 'Woohoo not to the group:unicast:0123456789abcdef' | socat -u - UDP4-SENDTO:" +
             std::string(destination) + ":8642,broadcast"});
  }
  m_lab->UnitSender(1).Send(MakeAnnouncement(80, 1));
  DrainWhenReadable(1);
  Drain(0);
  EXPECT_EQ(TakeUnitIds(0), std::vector<int>{});
  EXPECT_EQ(TakeUnitIds(1), std::vector<int>{80});
}

TEST_F(ListenerSocketTest, SharesThePortWithAnotherProgram) {
  m_lab->AddAdapter();
  kelo::netns::ChildProcess other(
      {"socat", "-u", "UDP4-RECV:8642,reuseaddr,ip-add-membership=225.0.0.88:198.18.0.1", "/dev/null"});
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (m_lab->CountScannerUdpSockets(ANNOUNCE_PORT) == 0 && std::chrono::steady_clock::now() < deadline &&
         !other.Wait(20ms))
    ;
  ASSERT_EQ(m_lab->CountScannerUdpSockets(ANNOUNCE_PORT), 1) << "socat did not bind: " << other.ErrorOutput();

  ASSERT_EQ(Restart(), 1);
  m_lab->UnitSender(0).Send(MakeAnnouncement(30, 1));
  DrainWhenReadable(0);
  EXPECT_EQ(TakeUnitIds(0), std::vector<int>{30});
  EXPECT_FALSE(other.Wait(0ms)) << "socat ended: " << other.ErrorOutput();
}

TEST_F(ListenerSocketTest, ShortDatagramWaitsAndIsReadAfterTheNext) {
  m_lab->AddAdapter();
  ASSERT_EQ(Restart(), 1);
  kelo::netns::Sender unit = m_lab->UnitSender(0);
  Announcement announcement;

  unit.Send(Bytes(20, 'x'));
  EXPECT_EQ(DrainWhenReadable(0), 1);
  EXPECT_EQ(m_listeners->ReceiveAnnouncement(0, announcement), ReceiveOutcome::NothingLeft);

  unit.Send(MakeAnnouncement(40, 1));
  EXPECT_EQ(DrainWhenReadable(0), 1);
  EXPECT_EQ(m_listeners->ReceiveAnnouncement(0, announcement), ReceiveOutcome::NotAnnouncement);
  ASSERT_EQ(m_listeners->ReceiveAnnouncement(0, announcement), ReceiveOutcome::Decoded);
  EXPECT_EQ(announcement.unitId, 40);
  EXPECT_EQ(m_listeners->ReceiveAnnouncement(0, announcement), ReceiveOutcome::NothingLeft);
}

TEST_F(ListenerSocketTest, DrainsAThousandQueuedAnnouncementsInOneCall) {
  constexpr int kCount = 1000;
  m_lab->AddAdapter();
  ASSERT_EQ(Restart(), 1);
  kelo::netns::Sender unit = m_lab->UnitSender(0);
  for (int serial = 0; serial < kCount; ++serial)
    unit.Send(MakeAnnouncement(1, static_cast<std::uint16_t>(serial)));

  ASSERT_EQ(DrainWhenReadable(0), kCount);
  Announcement announcement;
  for (int serial = 0; serial < kCount; ++serial) {
    ASSERT_EQ(m_listeners->ReceiveAnnouncement(0, announcement), ReceiveOutcome::Decoded)
        << "serial " << serial;
    ASSERT_EQ(announcement.serialNumber, serial);
  }
  EXPECT_EQ(m_listeners->ReceiveAnnouncement(0, announcement), ReceiveOutcome::NothingLeft);
  EXPECT_EQ(m_listeners->ReadDroppedCount(0), 0u);
}

// One call reads at most kMaxDrainDatagrams, so a flood cannot hold the event loop inside it; the rest
// stays readable and the following calls take it, nothing lost and nothing reordered. A call stopped at
// the bound has read only until its last datagram's arrival; one that emptied the socket, until it began.
TEST_F(ListenerSocketTest, DrainsAFloodLargerThanOneCallsBoundOverSuccessiveCalls) {
  constexpr int kCount = 2 * kMaxDrainDatagrams + 1000;
  m_lab->AddAdapter();
  ASSERT_EQ(Restart(), 1);
  kelo::netns::Sender unit = m_lab->UnitSender(0);
  for (int serial = 0; serial < kCount; ++serial)
    unit.Send(MakeAnnouncement(1, static_cast<std::uint16_t>(serial)));

  const std::int64_t beforeFirst = ReadClocksNs().wallNs;
  std::vector<int> perCall = {DrainWhenReadable(0)};
  EXPECT_EQ(perCall[0], kMaxDrainDatagrams);
  const std::int64_t firstReadUntil = m_listeners->ReadUntil(0);
  EXPECT_LT(firstReadUntil, beforeFirst);
  EXPECT_LE(m_listeners->NextArrival(0).value_or(0), firstReadUntil);
  pollfd stillReadable = {m_listeners->GetAdapterSocket(0), POLLIN, 0};
  EXPECT_EQ(poll(&stillReadable, 1, 0), 1) << "the rest of the flood must keep the socket readable";
  for (int total = perCall[0]; total < kCount && perCall.size() < 10; total += perCall.back())
    perCall.push_back(Drain(0));
  EXPECT_EQ(perCall, (std::vector<int>{kMaxDrainDatagrams, kMaxDrainDatagrams, 1000}));
  const std::int64_t beforeLast = ReadClocksNs().wallNs;
  EXPECT_EQ(Drain(0), 0);
  EXPECT_GE(m_listeners->ReadUntil(0), beforeLast);

  Announcement announcement;
  for (int serial = 0; serial < kCount; ++serial) {
    ASSERT_EQ(m_listeners->ReceiveAnnouncement(0, announcement), ReceiveOutcome::Decoded)
        << "serial " << serial;
    ASSERT_EQ(announcement.serialNumber, serial);
  }
  EXPECT_EQ(m_listeners->ReceiveAnnouncement(0, announcement), ReceiveOutcome::NothingLeft);
  EXPECT_EQ(m_listeners->ReadDroppedCount(0), 0u);
}

// Each datagram carries the kernel's receive time, not the time it was read: what waited on one socket
// while another was read first still shows it arrived earlier, on both clocks.
TEST_F(ListenerSocketTest, EachDatagramCarriesItsKernelReceiveTime) {
  m_lab->AddAdapter();
  m_lab->AddAdapter();
  ASSERT_EQ(Restart(), 2);
  const ReceiveTime beforeFirst = ReadClocks();
  m_lab->UnitSender(1).Send(MakeAnnouncement(1, 1));
  std::this_thread::sleep_for(40ms);
  const ReceiveTime beforeSecond = ReadClocks();
  m_lab->UnitSender(0).Send(MakeAnnouncement(2, 2));
  std::this_thread::sleep_for(40ms);

  const ReceiveTime read = ReadClocks();
  ASSERT_EQ(DrainWhenReadable(0), 1);
  ASSERT_EQ(DrainWhenReadable(1), 1);
  const std::optional<std::int64_t> first = m_listeners->NextArrival(1);
  const std::optional<std::int64_t> second = m_listeners->NextArrival(0);
  ASSERT_TRUE(first && second);
  EXPECT_GE(*second - *first, 35'000'000) << "nanoseconds between the two arrivals";
  for (int index : {0, 1}) EXPECT_LE(*m_listeners->NextArrival(index), m_listeners->ReadUntil(index));

  Announcement announcement;
  ASSERT_EQ(m_listeners->ReceiveAnnouncement(1, announcement), ReceiveOutcome::Decoded);
  EXPECT_EQ(announcement.received.wallMs, *first / 1'000'000);
  EXPECT_GE(announcement.received.monotonicMs, beforeFirst.monotonicMs);
  EXPECT_LT(announcement.received.monotonicMs, beforeSecond.monotonicMs);
  ASSERT_EQ(m_listeners->ReceiveAnnouncement(0, announcement), ReceiveOutcome::Decoded);
  EXPECT_GE(announcement.received.monotonicMs, beforeSecond.monotonicMs);
  EXPECT_LE(announcement.received.wallMs, read.wallMs - 35);
}

// With a receive buffer far too small for a burst, the kernel drops datagrams; the count read after the
// drain accounts for every one of them, though nothing arrived after the burst.
TEST_F(ListenerSocketTest, CountsWhatTheKernelDropped) {
  constexpr int kCount = 200;
  m_lab->AddAdapter();
  ASSERT_EQ(Restart(), 1);
  const int tiny = 1;  // the kernel raises it to its minimum, a few datagrams' worth
  ASSERT_EQ(setsockopt(m_listeners->GetAdapterSocket(0), SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny), 0);
  kelo::netns::Sender unit = m_lab->UnitSender(0);
  for (int serial = 0; serial < kCount; ++serial)
    unit.Send(MakeAnnouncement(1, static_cast<std::uint16_t>(serial)));
  // The drops are known at once, without waiting for a later datagram to report them.
  const int read = DrainWhenReadable(0);

  const std::uint64_t dropped = m_listeners->ReadDroppedCount(0);
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(m_listeners->Record(0).droppedCount, dropped);
  EXPECT_EQ(static_cast<int>(dropped) + read, kCount);
}

// Sizes around the end of a slot's small buffer and the largest over IPv4, sent together so that one
// batch holds several datagrams that spill past their small buffers: each must come out whole.
TEST_F(ListenerSocketTest, ReadsLargeAnnouncementsWhole) {
  m_lab->AddAdapter();
  ASSERT_EQ(Restart(), 1);
  kelo::netns::Sender unit = m_lab->UnitSender(0);
  const std::size_t sizes[] = {2000, 2048, 2049, 65507, 3000, 65507};
  for (std::size_t i = 0; i < std::size(sizes); ++i)
    unit.Send(
        MakeAnnouncement(static_cast<std::uint8_t>(50 + i), static_cast<std::uint16_t>(4242 + i), sizes[i]));
  int read = 0;
  while (read < static_cast<int>(std::size(sizes))) {
    const int more = DrainWhenReadable(0);
    ASSERT_GT(more, 0);
    read += more;
  }
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(sizes[i]);
    Announcement announcement;
    ASSERT_EQ(m_listeners->ReceiveAnnouncement(0, announcement), ReceiveOutcome::Decoded);
    EXPECT_EQ(announcement.text.size(), sizes[i] - 13);
    EXPECT_EQ(announcement.serialNumber, static_cast<int>(4242 + i));
    EXPECT_EQ(announcement.unitId, static_cast<int>(50 + i));
  }
}

TEST_F(ListenerSocketTest, RestartsLeaveTheDescriptorCountUnchanged) {
  m_lab->AddAdapter();
  m_lab->AddAdapter();
  const int beforeFirst = CountOpenDescriptors();
  ASSERT_EQ(Restart(), 2);
  const int afterFirst = CountOpenDescriptors();
  EXPECT_EQ(afterFirst, beforeFirst + 2);
  for (int restart = 0; restart < 200; ++restart) ASSERT_EQ(Restart(), 2);
  EXPECT_EQ(CountOpenDescriptors(), afterFirst);

  // The restarted listeners still hear their adapters.
  m_lab->UnitSender(1).Send(MakeAnnouncement(60, 1));
  DrainWhenReadable(1);
  EXPECT_EQ(TakeUnitIds(1), std::vector<int>{60});

  m_listeners = std::make_unique<MulticastListeners>(*m_table);  // the old listeners close their sockets
  EXPECT_EQ(CountOpenDescriptors(), beforeFirst);
}

// While a listener is being opened, its socket must not hear group traffic that arrives through other
// adapters: a bound socket that still had IP_MULTICAST_ALL on would take every joined group from every
// interface until the option went off. Adapter 1 floods while record 0, whose adapter stays silent,
// is reopened over and over; record 0 must never queue anything.
TEST_F(ListenerSocketTest, ReopeningAListenerNeverHearsAnotherAdapter) {
  constexpr int kReopenings = 2000;
  m_lab->AddAdapter();
  m_lab->AddAdapter();
  ASSERT_EQ(Restart(), 2);
  std::atomic<bool> flooding = true;
  std::thread flood([&flooding, unit = m_lab->UnitSender(1)]() mutable {
    for (std::uint16_t serial = 0; flooding; ++serial) unit.Send(MakeAnnouncement(70, serial));
  });
  int heardOnRecord0 = 0;
  for (int reopening = 0; reopening < kReopenings; ++reopening) {
    ASSERT_EQ(m_listeners->OpenAdapterListener(0), 0);
    heardOnRecord0 += Drain(0);
  }
  flooding = false;
  flood.join();
  const int heardOnRecord1 = Drain(1);
  std::cout << "[ figures  ] " << kReopenings
            << " reopenings of record 0 during a flood on adapter 1: record 1 "
            << "queued " << heardOnRecord1 << ", record 0 " << heardOnRecord0 << '\n';
  EXPECT_GT(heardOnRecord1, 0);
  EXPECT_EQ(heardOnRecord0, 0);
}

TEST_F(ListenerSocketTest, DownLinkKeepsItsAddressWithStatus2) {
  m_lab->AddAdapter();
  m_lab->AddAdapter();
  m_lab->SetAdapterUp(1, false);
  ASSERT_EQ(m_table->EnumerateAdapters(), 2);
  EXPECT_EQ(m_table->Record(0).operStatus, 1);
  EXPECT_EQ(AddressText(m_table->Record(1).ipAddress), "198.18.1.1");
  EXPECT_EQ(m_table->Record(1).operStatus, 2);

  m_lab->SetAdapterUp(1, true);
  ASSERT_EQ(m_table->EnumerateAdapters(), 2);
  EXPECT_EQ(m_table->Record(1).operStatus, 1);
}

// A closed listener gives its socket back and drops what it had queued: reopened, it starts empty.
TEST_F(ListenerSocketTest, ClosingAListenerReleasesItsSocketAndQueue) {
  m_lab->AddAdapter();
  ASSERT_EQ(Restart(), 1);
  const int whileOpen = CountOpenDescriptors();
  m_lab->UnitSender(0).Send(MakeAnnouncement(90, 1));
  ASSERT_EQ(DrainWhenReadable(0), 1);

  m_listeners->CloseAdapterListener(0);
  EXPECT_EQ(CountOpenDescriptors(), whileOpen - 1);
  EXPECT_EQ(m_listeners->GetAdapterSocket(0), -1);
  EXPECT_EQ(m_listeners->Record(0).startupResult, -1);
  EXPECT_EQ(m_listeners->DrainAdapterListener(0), 0);
  EXPECT_EQ(TakeUnitIds(0), std::vector<int>{});
  // Nor does it hold back what the other records read.
  EXPECT_EQ(m_listeners->NextArrival(0), std::nullopt);
  EXPECT_EQ(m_listeners->ReadUntil(0), std::numeric_limits<std::int64_t>::max());

  ASSERT_EQ(m_listeners->OpenAdapterListener(0), 0);
  EXPECT_EQ(TakeUnitIds(0), std::vector<int>{});
}

// Once the table holds a record's address as gone, its listener queues nothing more, not even what
// waited on its socket before the address left.
TEST_F(ListenerSocketTest, RecordWhoseAddressLeftQueuesNothing) {
  m_lab->AddAdapter();
  m_lab->AddAdapter();
  ASSERT_EQ(Restart(), 2);
  m_lab->UnitSender(0).Send(MakeAnnouncement(91, 1));
  kelo::netns::RunCommand({"ip", "address", "del", "198.18.0.1/24", "dev", "lab0"});
  m_table->FollowHostChanges();
  ASSERT_TRUE(m_table->AdapterGone(0));
  ASSERT_FALSE(m_table->AdapterGone(1));

  EXPECT_EQ(DrainWhenReadable(0), 0);
  EXPECT_EQ(TakeUnitIds(0), std::vector<int>{});
  // Its neighbour still hears its own link.
  m_lab->UnitSender(1).Send(MakeAnnouncement(92, 1));
  DrainWhenReadable(1);
  EXPECT_EQ(TakeUnitIds(1), std::vector<int>{92});
}

}  // namespace
