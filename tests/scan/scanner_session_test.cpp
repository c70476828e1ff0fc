// The session's table, listeners and core working together over real sockets. main() enters a private
// network namespace first; each test builds its scanner host there (veth adapters lab<k> 198.18.k.1/24).
#include "scanner_session.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "announcement_bytes.h"
#include "child_process.h"
#include "fake_scan_timers.h"
#include "lab.h"
#include "private_namespace.h"
#include "process_usage.h"

namespace {

using kelo::netns::Lab;

class ScannerSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
    m_lab.emplace();
  }

  // The session over the lab's adapters, restarted once, polling on timers that never fire by
  // themselves.
  ScannerSession& StartSession() {
    m_session = std::make_unique<ScannerSession>(nullptr, std::make_unique<FakeScanTimers>());
    m_session->Core().OnBnClickedRestart();
    return *m_session;
  }

  bool WaitReadable(int index) {
    pollfd ready = {m_session->Listeners().GetAdapterSocket(index), POLLIN, 0};
    return poll(&ready, 1, 2000) == 1;
  }

  std::optional<Lab> m_lab;
  std::unique_ptr<ScannerSession> m_session;
};

// A restart that finds fewer records closes the listeners beyond them: they would go on taking in what
// their old adapters hear.
TEST_F(ScannerSessionTest, RestartClosesTheListenersBeyondTheNewCount) {
  for (int k = 0; k < 3; ++k) m_lab->AddAdapter();
  ScannerSession& session = StartSession();
  ASSERT_EQ(session.Core().State().AdapterCount(), 3);
  const int withThree = CountOpenDescriptors();

  m_lab->DeleteAdapter(2);
  m_lab->DeleteAdapter(1);
  session.Core().OnBnClickedRestart();
  ASSERT_EQ(session.Core().State().AdapterCount(), 1);
  EXPECT_EQ(CountOpenDescriptors(), withThree - 2);
  EXPECT_GE(session.Listeners().GetAdapterSocket(0), 0);
  for (int index : {1, 2}) EXPECT_EQ(session.Listeners().GetAdapterSocket(index), -1) << "record " << index;
}

// Two adapters hear announcements in turn, closer together than the listeners rest after a read. In
// whichever order the sockets are read, the core accepts them in the order they were sent: when a
// burst waits on both sockets at once, and when they trickle in one by one while the core runs (the
// socket that woke it rests while the other one gets the next announcement). Round after round, so
// that an order that holds only by chance does not pass.
TEST_F(ScannerSessionTest, AnnouncementsHeardOnTwoAdaptersAreAcceptedInTheOrderSent) {
  using namespace std::chrono_literals;
  m_lab->AddAdapter();
  m_lab->AddAdapter();
  ScannerSession& session = StartSession();
  ASSERT_EQ(session.Core().State().AdapterCount(), 2);
  std::vector<int> acceptedSerials;
  QObject::connect(&session.Core(), &CKeloScanCore::announcementsAccepted, &session.Core(),
                   [&](const QList<AcceptedAnnouncement>& batch) {
                     for (const AcceptedAnnouncement& row : batch)
                       acceptedSerials.push_back(row.serialNumber);
                   });
  kelo::netns::Sender units[] = {m_lab->UnitSender(0), m_lab->UnitSender(1)};
  constexpr int kRounds = 6;
  constexpr int kPerRound = 40;
  int serial = 0;
  const auto sendInTurn = [&](std::chrono::microseconds gap) {
    for (int i = 0; i < kPerRound; ++i, ++serial) {
      units[serial % 2].Send(AnnouncementBytes(
          "Woohoo lab unit:in turn:", UnitAddress(static_cast<std::uint8_t>(10 + serial % 2)),
          static_cast<std::uint16_t>(serial), 1));
      std::this_thread::sleep_for(gap);
    }
  };
  const auto runEventLoop = [](std::chrono::milliseconds span) {
    for (const auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };

  for (int round = 0; round < kRounds; ++round) {
    sendInTurn(0us);  // a burst: both sockets hold it when the core wakes
    ASSERT_TRUE(WaitReadable(0) && WaitReadable(1));
    runEventLoop(50ms);
    std::thread trickle(sendInTurn, 300us);  // one by one, while the core reads and rests
    runEventLoop(50ms);
    trickle.join();
    runEventLoop(50ms);
  }
  session.Core().PollAnnouncements();  // reports what the reads between ticks accepted

  std::vector<int> sent(static_cast<std::size_t>(serial));
  std::iota(sent.begin(), sent.end(), 0);
  EXPECT_EQ(acceptedSerials, sent);
}

struct DrainPath {
  const char* name;
  std::function<void(CKeloScanCore&)> drain;
};

void PrintTo(const DrainPath& path, std::ostream* os) {
  *os << path.name;
}

class FollowBeforeDrainTest : public ScannerSessionTest, public testing::WithParamInterface<DrainPath> {};

// An announcement waits on record 0's socket when its address leaves the link. Whichever way the core
// reads the socket next, it follows the host first: the record is gone and what waited is not
// accepted, neither then nor by the tick after, which applies the change.
TEST_P(FollowBeforeDrainTest, AddressThatLeftIsNotReadByTheNextDrain) {
  m_lab->AddAdapter();
  ScannerSession& session = StartSession();
  ASSERT_TRUE(session.Core().IsPolling());
  QSignalSpy accepted(&session.Core(), &CKeloScanCore::announcementsAccepted);
  QSignalSpy changed(&session.Core(), &CKeloScanCore::adapterChanged);
  m_lab->UnitSender(0).Send(AnnouncementBytes("Woohoo lab unit:waiting:", UnitAddress(10), 1, 1));
  ASSERT_TRUE(WaitReadable(0));
  kelo::netns::RunCommand({"ip", "address", "del", "198.18.0.1/24", "dev", "lab0"});

  GetParam().drain(session.Core());
  session.Core().PollAnnouncements();

  EXPECT_EQ(accepted.count(), 0);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toInt(), 0);
  EXPECT_TRUE(session.Core().State().Adapters()[0].gone);
  EXPECT_EQ(session.Listeners().GetAdapterSocket(0), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FollowBeforeDrainTest,
    testing::Values(DrainPath{"Tick", [](CKeloScanCore& core) { core.PollAnnouncements(); }},
                    DrainPath{
                        "Readiness",
                        [](CKeloScanCore&) { QCoreApplication::processEvents(QEventLoop::AllEvents, 100); }}),
    [](const testing::TestParamInfo<DrainPath>& param) { return std::string(param.param.name); });

}  // namespace

// The namespace is entered while the process is still single-threaded; the core's socket notifiers need
// a QCoreApplication.
int main(int argc, char** argv) {
  if (!kelo::netns::EnterPrivateNamespace()) std::cerr << "[ netns ] " << kelo::netns::SkipMessage() << '\n';
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
