// The program with --http on a test network: the server listens before the scan starts, or the run ends
// at once when it cannot; units heard show in /api/units and reach an open event stream within a tick.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "announcement_bytes.h"
#include "broker_lab.h"
#include "child_process.h"
#include "http_client.h"
#include "lab.h"
#include "private_namespace.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::BrokerLab;
using kelo::netns::ChildProcess;
using kelo::netns::Lab;

// A fixed number will do because the tests run in a network namespace of their own, where no other
// program holds it. The tests here share it one after another, so a program left running from one
// would take it from the next.
constexpr quint16 kPort = 18080;
// The high byte is the first octet: C0, 00, 02, 14 read as 192, 0, 2, 20, the text the JSON checks
// search for.
constexpr std::uint32_t kUnit = 0xC0000214;  // 192.0.2.20
// Long enough that a lone datagram passes the listener's 30-byte pending threshold.
constexpr std::string_view kText = "Woohoo KELO-3000:unit A:";

// Serves both as the value of --http and as the Host header of the requests, so the two agree on
// address and port.
const QByteArray kHost = "127.0.0.1:" + QByteArray::number(kPort);

class WebProgramTest : public testing::Test {
 protected:
  // GTEST_SKIP returns from here, so without the namespace no lab is built and the test body does
  // not run. TearDown still runs and then resets an empty pointer, which does nothing.
  void SetUp() override {
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // The requests below carry no token and expect 200, so a value left in the caller's shell must
    // not reach the programs started here.
    unsetenv("KELO_HTTP_TOKEN");
    m_lab = std::make_unique<Lab>();
    m_lab->AddAdapter();
  }
  void TearDown() override { m_lab.reset(); }

  std::unique_ptr<ChildProcess> Run(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {KELOSCANNER_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(argv);
  }

  // The TCP sockets listening on the scanner host, one `ss` line each.
  static std::string ListeningTcpSockets() { return kelo::netns::RunCommand({"ss", "-Hltn"}); }

  std::unique_ptr<Lab> m_lab;
};

// Each of the scan and the fleet view: one line naming the address, status 1, nothing scanned or read.
TEST_F(WebProgramTest, EndsWithStatus1WhenThePortIsInUse) {
  // Held until the test ends, so both runs below meet the same occupied port.
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, kPort));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--json", "--duration", "5", "--http", kHost.toStdString()},
        std::vector<std::string>{"--fleet", "mqtt://127.0.0.1/plant", "--duration", "5", "--http",
                                 kHost.toStdString()}}) {
    auto program = Run(options);
    const std::optional<int> status = program->Wait(5s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(program->Output(), "");
    const std::string& error = program->ErrorOutput();
    EXPECT_TRUE(error.starts_with("keloscanner: cannot listen on " + kHost.toStdString() + ": ")) << error;
    // The first newline must be the last character, which makes it exactly one line. For empty
    // text both sides would be npos and match, so it is the prefix check above that rules out
    // silence.
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
  }
  EXPECT_EQ(m_lab->CountScannerUdpSockets(kelo::netns::kAnnouncePort), 0);
}

TEST_F(WebProgramTest, ListensOnlyWithHttp) {
  for (const bool http : {false, true}) {
    std::vector<std::string> options = {"--json", "--duration", "10", "--no-inventory"};
    if (http) options.insert(options.end(), {"--http", kHost.toStdString()});
    auto program = Run(options);
    // The adapters event shows the scan has begun. The server has to listen before that, so the
    // socket list can be read once, without polling.
    ASSERT_TRUE(program->WaitForOutput("\"event\":\"adapters\"", 5s)) << program->ErrorOutput();
    const std::string listening = ListeningTcpSockets();
    if (http)
      EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(kPort)), std::string::npos) << listening;
    else
      EXPECT_EQ(listening, "");
    program->Stop();
  }
}

TEST_F(WebProgramTest, ServesTheUnitsHeardAndStreamsTheirChanges) {
  auto program = Run({"--json", "--duration", "20", "--no-inventory", "--http", kHost.toStdString()});
  ASSERT_TRUE(program->WaitForOutput("\"event\":\"adapters\"", 5s)) << program->ErrorOutput();
  // Opened before the datagram is sent, so the unit has to arrive as a pushed change while the
  // stream is already being read.
  HttpConnection stream(kPort);
  const HttpReply head = stream.Open(Request("GET", "/api/events", kHost));
  ASSERT_EQ(head.status, 200);
  ASSERT_EQ(head.Header("content-type"), "text/event-stream");

  auto unit = m_lab->UnitSender(0);
  QElapsedTimer sent;
  sent.start();
  unit.Send(AnnouncementBytes(kText, kUnit, 12345, 7));
  EXPECT_TRUE(stream.WaitForBody("\"unitAddress\":\"192.0.2.20\"", 1s)) << stream.StreamBody().toStdString();
  EXPECT_LE(sent.elapsed(), 1000);
  EXPECT_TRUE(stream.StreamBody().contains("event: units\ndata: ")) << stream.StreamBody().toStdString();

  const HttpReply units = Fetch(kPort, Request("GET", "/api/units", kHost));
  ASSERT_EQ(units.status, 200);
  EXPECT_TRUE(units.body.contains("\"unitAddress\":\"192.0.2.20\"")) << units.body.toStdString();
  EXPECT_TRUE(units.body.contains("\"serialNumber\":12345")) << units.body.toStdString();
  EXPECT_EQ(program->Stop(), 0) << program->ErrorOutput();
}

// The fleet view serves what the broker brings, its scanners among it.
TEST_F(WebProgramTest, TheFleetViewServesItsScanners) {
  BrokerLab broker;  // this thread now runs in the broker's namespace, and so do the programs
  broker.Start();
  const std::string url = std::string("mqtt://") + BrokerLab::kUser + "@127.0.0.1/kelo";
  const std::string password = std::string("KELO_MQTT_PASSWORD=") + BrokerLab::kPassword;
  ChildProcess fleet({"env", password, KELOSCANNER_PATH, "--fleet", url, "--json", "--no-inventory", "--http",
                      kHost.toStdString()});
  ChildProcess scanner({"env", password, KELOSCANNER_PATH, "--headless", "--no-inventory", "--publish", url,
                        "--name", "hall-3"});
  // Waiting for this event first keeps the time both programs need to start and reach the broker
  // out of the 3 s allowed below.
  ASSERT_TRUE(fleet.WaitForOutput(R"("event":"scannerOnline")", 5s)) << fleet.ErrorOutput();
  HttpReply scanners;
  EXPECT_TRUE(SpinUntil(
      [&] {
        // Each round overwrites the reply, so the checks after the loop and the failure text see
        // the last one fetched.
        scanners = Fetch(kPort, Request("GET", "/api/scanners", kHost));
        return scanners.body.contains(R"("scanner":"hall-3")");
      },
      3s))
      << scanners.body.toStdString();
  EXPECT_EQ(scanners.status, 200);
  EXPECT_TRUE(scanners.body.contains(R"("state":"online")")) << scanners.body.toStdString();
  // The scanner stops first, while the fleet view and the broker are still there to take its
  // goodbye.
  EXPECT_EQ(scanner.Stop(), 0) << scanner.ErrorOutput();
  EXPECT_EQ(fleet.Stop(), 0) << fleet.ErrorOutput();
}

}  // namespace

// The namespace is entered before any test opens a socket or starts a child. Failing to enter it
// is not an error: the message is printed and SetUp skips each test. InitGoogleTest takes its own
// flags out of argv before Qt sees the rest, and the application object must exist before Qt
// sockets can work.
int main(int argc, char** argv) {
  if (!kelo::netns::EnterPrivateNamespace()) std::cerr << "[ netns ] " << kelo::netns::SkipMessage() << '\n';
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
