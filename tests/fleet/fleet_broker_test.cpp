// Publishing and the fleet view against a real broker, in private network namespaces: refusals,
// TLS, two scanners' units merged, and the broker going away and coming back.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "announcement_bytes.h"
#include "broker_lab.h"
#include "child_process.h"
#include "fleet_publisher.h"
#include "lab.h"
#include "mqtt_client.h"
#include "private_namespace.h"
#include "scan_state_rig.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::BrokerLab;
using kelo::netns::ChildProcess;
using kelo::netns::Lab;
using Clock = std::chrono::steady_clock;

const std::string kPlainUrl = std::string("mqtt://") + BrokerLab::kUser + "@127.0.0.1/kelo";
const std::string kTlsUrl = std::string("mqtts://") + BrokerLab::kUser + "@127.0.0.1/kelo";

std::vector<std::string> Program(std::vector<std::string> options,
                                 const std::string& password = BrokerLab::kPassword) {
  std::vector<std::string> argv = {"env", "KELO_MQTT_PASSWORD=" + password, KELOSCANNER_PATH};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

std::vector<QJsonObject> JsonLines(const std::string& output) {
  std::vector<QJsonObject> events;
  for (const QByteArray& line : QByteArray::fromStdString(output).split('\n')) {
    if (line.isEmpty()) continue;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    EXPECT_TRUE(document.isObject()) << line.toStdString();
    events.push_back(document.object());
  }
  return events;
}

// The test broker's plain port at `host`, logged in as the lab's user.
MqttSettings TestBrokerSettings(const std::string& host = "127.0.0.1") {
  MqttSettings settings;
  settings.broker.host = QString::fromStdString(host);
  settings.broker.port = 1883;
  settings.broker.userName = BrokerLab::kUser;
  settings.broker.password = BrokerLab::kPassword;
  return settings;
}

// Runs the Qt event loop of this process (for in-process publishers) until `done` or the deadline.
template <typename Predicate>
bool SpinUntil(Predicate done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A scanner's publishing side in this process, over a scan state that hears its units from a fake
// engine: many units at once without a program, for the broker's restart.
class SyntheticScanner {
 public:
  SyntheticScanner(const std::string& host, const QString& name) {
    MqttSettings settings = TestBrokerSettings(host);
    settings.broker.prefix = QStringLiteral("kelo");
    publisher_ = std::make_unique<FleetPublisher>(
        rig_.State(), QStringLiteral("kelo"), name, false,
        [this](const QByteArray& topic, const QByteArray& payload, bool retain) {
          return client_->Publish(topic, payload, retain, 100000);
        });
    settings.will = MqttSettings::Will{publisher_->StatusTopicName(), publisher_->OfflinePayload()};
    client_ = std::make_unique<MqttClient>(settings);
    QObject::connect(client_.get(), &MqttClient::connected, publisher_.get(), &FleetPublisher::OnConnected);
    QString error;
    if (!client_->Start(&error)) ADD_FAILURE() << error.toStdString();
  }
  ~SyntheticScanner() { client_->Stop(); }

  // `count` units from `firstAddress` on announce once, now, in one tick; each is published.
  void PublishUnits(std::uint32_t firstAddress, int count) {
    const ReceiveTime now{QDateTime::currentMSecsSinceEpoch(), rig_.NowMs()};
    std::vector<std::pair<int, Announcement>> announcements;
    for (int i = 0; i < count; ++i)
      announcements.emplace_back(
          0, Announcement{"Woohoo KELO-3000:synthetic:", firstAddress + static_cast<std::uint32_t>(i), i,
                          i % 256, now});
    for (const AcceptedAnnouncement& accepted : rig_.Hear(announcements))
      publisher_->PublishUnit(accepted.unit);
  }
  bool Drained() const { return client_->IsConnected() && client_->OutstandingMessages() == 0; }

 private:
  std::unique_ptr<MqttClient> client_;
  ScanStateRig rig_{{{0x010012C6, "lab0", 1}}};
  std::unique_ptr<FleetPublisher> publisher_;
};

class FleetBrokerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    broker_ = std::make_unique<BrokerLab>();
  }
  void TearDown() override {
    labs_.clear();  // built after the broker: destroyed first
    broker_.reset();
  }

  std::unique_ptr<BrokerLab> broker_;
  std::vector<std::unique_ptr<Lab>> labs_;
};

TEST_F(FleetBrokerTest, RefusalsEndTheRunWithOneClearLineAndStatusOneWithinFiveSeconds) {
  broker_->Start();
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string password;
    std::string expected;
  };
  const Case cases[] = {
      {"publish, wrong password",
       {"--headless", "--publish", kPlainUrl},
       "wrong-password",
       "refused the connection"},
      {"fleet, wrong password", {"--fleet", kPlainUrl}, "wrong-password", "refused the connection"},
      {"publish, untrusted CA",
       {"--headless", "--publish", kTlsUrl, "--mqtt-ca", broker_->OtherCaFile()},
       BrokerLab::kPassword,
       "TLS connection"},
      {"fleet, untrusted CA",
       {"--fleet", kTlsUrl, "--mqtt-ca", broker_->OtherCaFile()},
       BrokerLab::kPassword,
       "TLS connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    ChildProcess program(broker_->InNamespace(Program(c.options, c.password)));
    const auto status = program.Wait(5s);
    ASSERT_TRUE(status) << "still running after 5 s: " << program.ErrorOutput();
    EXPECT_EQ(*status, 1);
    EXPECT_LT(Clock::now() - start, 5s);
    const std::string& error = program.ErrorOutput();
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(error.find(c.password), std::string::npos) << "the password was printed";
  }
}

TEST_F(FleetBrokerTest, BadFleetCommandLinesEndWithOneLineAndStatusTwoBeforeAnyConnection) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--publish", "mqtt://127.0.0.1"}, "topic prefix"},
      {{"--publish", "http://127.0.0.1/kelo"}, "mqtt://"},
      {{"--publish", "mqtt://u:pw@127.0.0.1/kelo", "--fleet", "mqtt://127.0.0.1/kelo"}, "exclude"},
      {{"--publish", "mqtt://127.0.0.1/kelo", "--name", "a+b"}, "--name"},
      {{"--publish", "mqtt://127.0.0.1/kelo", "--name", "$SYS"}, "--name"},
      {{"--name", "x"}, "need --publish"},
      {{"--ha-discovery"}, "need --publish"},
      {{"--publish", "mqtt://127.0.0.1/kelo", "--name", "n", "--ha-discovery=ha/+"}, "--ha-discovery"},
      {{"--fleet", "mqtt://127.0.0.1/kelo", "--mqtt-ca", "ca.crt"}, "mqtts://"},
      {{"--fleet", "mqtts://127.0.0.1/kelo", "--mqtt-cert", "c.crt"}, "go together"},
      {{"--fleet", "mqtt://u:hidden-pw@127.0.0.1/a#b"}, "prefix"},
  };
  for (const auto& [options, expected] : cases) {
    std::vector<std::string> argv = {KELOSCANNER_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    SCOPED_TRACE(options.back());
    ChildProcess program(argv);
    EXPECT_EQ(program.Wait(5s), 2);
    const std::string& error = program.ErrorOutput();
    EXPECT_NE(error.find(expected), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(error.find("hidden-pw"), std::string::npos) << error;
    EXPECT_EQ(program.Output(), "");
  }
}

TEST_F(FleetBrokerTest, EachTlsFailureEndsTheRunAtOnceAndNamesItsCause) {
  broker_->Start();
  const auto url = [](int port) {
    return std::string("mqtts://") + BrokerLab::kUser + "@127.0.0.1:" + std::to_string(port) + "/kelo";
  };
  const std::vector<std::string> clientCertificate = {"--mqtt-cert", broker_->ClientCertFile(), "--mqtt-key",
                                                      broker_->ClientKeyFile()};
  struct Case {
    const char* name;
    int port;
    std::vector<std::string> options;
    std::string expected;
  };
  const Case cases[] = {
      {"untrusted", 8883, {"--mqtt-ca", broker_->OtherCaFile()}, "certificate is not trusted"},
      {"expired", BrokerLab::kExpiredCertificatePort, {"--mqtt-ca", broker_->CaFile()}, "has expired"},
      {"another host", BrokerLab::kOtherHostPort, {"--mqtt-ca", broker_->CaFile()}, "for another host name"},
      {"no TLS there", 1883, {"--mqtt-ca", broker_->CaFile()}, "no TLS on that port"},
      {"client certificate required",
       BrokerLab::kClientCertificatePort,
       {"--mqtt-ca", broker_->CaFile()},
       "requires a client certificate"},
      {"key with a password",
       BrokerLab::kClientCertificatePort,
       {"--mqtt-ca", broker_->CaFile(), "--mqtt-cert", broker_->ClientCertFile(), "--mqtt-key",
        broker_->EncryptedClientKeyFile()},
       "protected by a password"},
      {"not a CA file", 8883, {"--mqtt-ca", broker_->NotACertificateFile()}, "no usable CA certificate"},
      {"not a key",
       BrokerLab::kClientCertificatePort,
       {"--mqtt-ca", broker_->CaFile(), "--mqtt-cert", broker_->ClientCertFile(), "--mqtt-key",
        broker_->CaFile()},
       "--mqtt-key"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"--publish", "--fleet"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      std::vector<std::string> options = {mode, url(c.port)};
      if (std::string(mode) == "--publish") options.insert(options.begin(), "--headless");
      options.insert(options.end(), c.options.begin(), c.options.end());
      ChildProcess program(broker_->InNamespace(Program(options)));
      const auto status = program.Wait(5s);
      ASSERT_TRUE(status) << "still running after 5 s: " << program.ErrorOutput();
      EXPECT_EQ(*status, 1);
      const std::string& error = program.ErrorOutput();
      EXPECT_NE(error.find(c.expected), std::string::npos) << error;
      EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    }
  }

  // The same broker with a client certificate: accepted.
  std::vector<std::string> options = {"--headless", "--publish", url(BrokerLab::kClientCertificatePort),
                                      "--mqtt-ca", broker_->CaFile()};
  options.insert(options.end(), clientCertificate.begin(), clientCertificate.end());
  ChildProcess accepted(broker_->InNamespace(Program(options)));
  EXPECT_TRUE(
      SpinUntil([&] { return accepted.ErrorOutput().find("publishing to") != std::string::npos; }, 5s))
      << accepted.ErrorOutput();
  EXPECT_EQ(accepted.Stop(), 0) << accepted.ErrorOutput();
}

TEST_F(FleetBrokerTest, TlsScannerStatusReachesTheFleetViewOnlineThenOffline) {
  broker_->Start();
  ChildProcess fleet(
      broker_->InNamespace(Program({"--fleet", kTlsUrl, "--mqtt-ca", broker_->CaFile(), "--json"})));
  ChildProcess scanner(broker_->InNamespace(Program(
      {"--headless", "--json", "--publish", kTlsUrl, "--mqtt-ca", broker_->CaFile(), "--name", "hall-3"})));
  ASSERT_TRUE(fleet.WaitForOutput(R"("event":"scannerOnline")", 5s))
      << fleet.ErrorOutput() << scanner.ErrorOutput();
  EXPECT_EQ(scanner.Stop(), 0) << scanner.ErrorOutput();
  ASSERT_TRUE(fleet.WaitForOutput(R"("event":"scannerOffline")", 5s)) << fleet.Output();
  EXPECT_EQ(fleet.Stop(), 0);

  const std::vector<QJsonObject> events = JsonLines(fleet.Output());
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].value("scanner"), "hall-3");
  EXPECT_EQ(events.back().value("event"), "fleetSummary");
  EXPECT_EQ(events.back().value("scanners"), 1);
  EXPECT_EQ(events.back().value("scannersOnline"), 0);
  EXPECT_NE(scanner.ErrorOutput().find("publishing to mqtts://kelo@127.0.0.1:8883/kelo as hall-3"),
            std::string::npos)
      << scanner.ErrorOutput();
}

// Everything under the prefix (or `filters`), as a subscriber in this process sees it.
class Recorder {
 public:
  explicit Recorder(const std::string& host, const QStringList& filters = {QStringLiteral("kelo/#")}) {
    client_ = std::make_unique<MqttClient>(TestBrokerSettings(host));
    client_->SetSubscriptions(filters);
    QObject::connect(client_.get(), &MqttClient::messageReceived,
                     [this](const QByteArray& topic, const QByteArray& payload) {
                       messages.emplace_back(topic, payload);
                     });
    QString error;
    if (!client_->Start(&error)) ADD_FAILURE() << error.toStdString();
  }
  ~Recorder() { client_->Stop(); }
  std::vector<QByteArray> Payloads(const QByteArray& topic) const {
    std::vector<QByteArray> payloads;
    for (const auto& [t, payload] : messages)
      if (t == topic) payloads.push_back(payload);
    return payloads;
  }
  std::vector<QJsonObject> PayloadsOf(const QByteArray& topic) const {
    std::vector<QJsonObject> objects;
    for (const QByteArray& payload : Payloads(topic))
      objects.push_back(QJsonDocument::fromJson(payload).object());
    return objects;
  }
  std::vector<std::pair<QByteArray, QByteArray>> messages;

 private:
  std::unique_ptr<MqttClient> client_;
};

// The fleet view's output failures end the run by themselves: a full disk with status 1 and one line
// naming the cause, a reader that leaves as SIGPIPE would (status 141), quietly. Every program runs
// under a hard timeout of its own.
TEST_F(FleetBrokerTest, FleetViewOutputFailuresEndTheRun) {
  broker_->Start();
  SyntheticScanner synthetic("127.0.0.1", QStringLiteral("hall-3"));  // its status and units are retained
  ASSERT_TRUE(SpinUntil([&] { return synthetic.Drained(); }, 5s));
  synthetic.PublishUnits(0xCB007100, 3);
  Recorder recorder("127.0.0.1");
  ASSERT_TRUE(SpinUntil(
      [&] {
        std::set<QByteArray> topics;
        for (const auto& [topic, payload] : recorder.messages) topics.insert(topic);
        return topics.size() == 4;  // the status and three units
      },
      5s));
  const std::string run = "KELO_MQTT_PASSWORD=" + std::string(BrokerLab::kPassword) +
                          " timeout -s KILL 20 \"$0\" --fleet " + kPlainUrl;
  struct Case {
    const char* name;
    std::string command;
    std::string output;  // how the standard output starts
    std::string status;
    std::string error;
  };
  const std::string full = "cannot write to standard output: No space left on device\n";
  const std::string head = "; echo \"status ${PIPESTATUS[0]}\"";
  const Case cases[] = {
      {"json to a full disk", run + " --json --duration 5 > /dev/full; echo \"status $?\"", "", "1", full},
      {"text to a full disk", run + " --duration 5 > /dev/full; echo \"status $?\"", "", "1", full},
      {"json, reader leaves", run + " --json | head -1" + head, "{\"event\":", "141", ""},
      {"text, reader leaves", run + " | head -1" + head, "scanner hall-3 online", "141", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess program(broker_->InNamespace({"bash", "-c", c.command, KELOSCANNER_PATH}));
    const auto start = Clock::now();
    ASSERT_EQ(program.Wait(25s), 0) << program.ErrorOutput();
    EXPECT_LT(Clock::now() - start, 4s) << "the run did not end by itself";
    EXPECT_TRUE(program.Output().starts_with(c.output)) << program.Output();
    EXPECT_TRUE(program.Output().ends_with("status " + c.status + "\n")) << program.Output();
    const std::string& error = program.ErrorOutput();
    if (c.error.empty())
      EXPECT_EQ(error.find("cannot write"), std::string::npos) << error;
    else
      EXPECT_TRUE(error.ends_with("keloscanner: " + c.error)) << error;
  }
}

TEST_F(FleetBrokerTest, AScannerThatVanishesIsMarkedOfflineByItsLastWill) {
  broker_->Start();
  ChildProcess fleet(broker_->InNamespace(Program({"--fleet", kPlainUrl, "--json"})));
  ChildProcess scanner(
      broker_->InNamespace(Program({"--headless", "--publish", kPlainUrl, "--name", "doomed"})));
  ASSERT_TRUE(fleet.WaitForOutput(R"("event":"scannerOnline")", 5s)) << fleet.ErrorOutput();
  kill(scanner.Pid(), SIGKILL);  // the connection ends without a goodbye: the broker publishes the will
  EXPECT_TRUE(fleet.WaitForOutput(R"("event":"scannerOffline")", 10s)) << fleet.Output();
  EXPECT_EQ(fleet.Stop(), 0);
}

// A clean stop leaves the last status the client published, never its will, even while the broker is
// still sending it messages: a socket closed with data unread resets the connection, and the broker
// takes a reset for a lost client and publishes the will over the clean status.
TEST_F(FleetBrokerTest, AClientStoppedWhileMessagesArriveLeavesItsLastStatusNotItsWill) {
  broker_->Start();
  MqttClient flood(TestBrokerSettings());
  QString error;
  ASSERT_TRUE(flood.Start(&error)) << error.toStdString();
  ASSERT_TRUE(SpinUntil([&] { return flood.IsConnected(); }, 5s));
  std::atomic<bool> flooding = true;
  std::thread sender([&] {
    const QByteArray payload(200, 'x');
    while (flooding) {
      if (!flood.Publish("kelo/flood", payload, false, 1000)) std::this_thread::sleep_for(1ms);
    }
  });

  constexpr int kStops = 8;
  for (int stop = 0; stop < kStops; ++stop) {
    SCOPED_TRACE(stop);
    const QByteArray status = "kelo/stopping-" + QByteArray::number(stop) + "/status";
    MqttSettings settings = TestBrokerSettings();
    settings.will = MqttSettings::Will{status, "will"};
    MqttClient client(settings);
    client.SetSubscriptions({QStringLiteral("kelo/flood"), QString::fromUtf8(status)});
    ASSERT_TRUE(client.Start(&error)) << error.toStdString();
    ASSERT_TRUE(SpinUntil([&] { return client.IsConnected(); }, 5s));
    SpinUntil([] { return false; }, 100ms);  // the stream is coming in
    ASSERT_TRUE(client.Publish(status, "clean", true, 100));
    client.Stop(1s);

    Recorder recorder("127.0.0.1");
    ASSERT_TRUE(SpinUntil([&] { return !recorder.Payloads(status).empty(); }, 3s));
    SpinUntil([] { return false; }, 300ms);  // a will the broker was still to publish
    EXPECT_EQ(recorder.Payloads(status).back().toStdString(), "clean");
  }
  flooding = false;
  sender.join();
  flood.Stop();
}

TEST_F(FleetBrokerTest, ScannerPublishesItsAdaptersAndAnnouncementsUnderItsName) {
  labs_.push_back(std::make_unique<Lab>());
  labs_.back()->AddAdapter();
  const std::string address = broker_->Link(*labs_.back());
  broker_->Start();
  Recorder recorder(address);
  const std::string url = std::string("mqtt://") + BrokerLab::kUser + "@" + address + "/kelo";
  ChildProcess badName(Program({"--headless", "--publish", url, "--name", "a/b"}));
  EXPECT_EQ(badName.Wait(5s), 2);
  EXPECT_NE(badName.ErrorOutput().find("--name"), std::string::npos) << badName.ErrorOutput();

  ChildProcess scanner(
      Program({"--headless", "--json", "--publish", url, "--name", "segX", "--publish-announcements"}));
  ASSERT_TRUE(scanner.WaitForOutput(R"("event":"adapters")", 5s)) << scanner.ErrorOutput();
  auto unit = labs_.back()->UnitSender(0);
  for (int i = 0; i < 3; ++i)
    unit.Send(
        AnnouncementBytes("Woohoo KELO-3000:unit A:", 0xC0000214, static_cast<std::uint16_t>(100 + i), 1));
  EXPECT_TRUE(SpinUntil([&] { return recorder.PayloadsOf("kelo/segX/announcements").size() == 3; }, 5s));
  EXPECT_EQ(scanner.Stop(), 0);
  EXPECT_TRUE(SpinUntil(
      [&] {
        return !recorder.PayloadsOf("kelo/segX/status").empty() &&
               recorder.PayloadsOf("kelo/segX/status").back().value("state") == "offline";
      },
      5s));

  const auto announcements = recorder.PayloadsOf("kelo/segX/announcements");
  ASSERT_EQ(announcements.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(announcements[i].value("unitAddress"), "192.0.2.20");
    EXPECT_EQ(announcements[i].value("serialNumber"), 100 + i);
    EXPECT_EQ(announcements[i].value("adapter"), 0);
    EXPECT_EQ(announcements[i].value("adapterAddress"), "198.18.0.1");
  }
  const auto adapters = recorder.PayloadsOf("kelo/segX/adapters");
  ASSERT_FALSE(adapters.empty());
  const QJsonArray records = adapters.back().value("adapters").toArray();
  ASSERT_FALSE(records.isEmpty());
  EXPECT_EQ(records[0].toObject().value("address"), "198.18.0.1");
  EXPECT_EQ(recorder.PayloadsOf("kelo/segX/status").front().value("state"), "online");
}

TEST_F(FleetBrokerTest, AnAdapterAddedWhileScanningReachesTheAdaptersTopicAndTheAnnouncements) {
  labs_.push_back(std::make_unique<Lab>());
  Lab& lab = *labs_.back();
  lab.AddAdapter();
  const std::string address = broker_->Link(lab);
  broker_->Start();
  Recorder recorder(address);
  const std::string url = std::string("mqtt://") + BrokerLab::kUser + "@" + address + "/kelo";
  ChildProcess scanner(
      Program({"--headless", "--json", "--publish", url, "--name", "growing", "--publish-announcements"}));
  ASSERT_TRUE(scanner.WaitForOutput(R"("event":"adapters")", 5s)) << scanner.ErrorOutput();
  lab.AddAdapter();  // lab1, 198.18.1.1: a new record while scanning
  ASSERT_TRUE(scanner.WaitForOutput(R"("event":"adapterAdded")", 5s)) << scanner.Output();
  auto unit = lab.UnitSender(1);
  const auto heardOnNewAdapter = [&] {
    for (const QJsonObject& announcement : recorder.PayloadsOf("kelo/growing/announcements"))
      if (announcement.value("adapterAddress") == "198.18.1.1") return true;
    return false;
  };
  EXPECT_TRUE(SpinUntil(
      [&] {
        unit.Send(AnnouncementBytes("Woohoo KELO-3000:late unit:", 0xC0000216, 7, 1));
        return heardOnNewAdapter();
      },
      5s))
      << scanner.Output();
  const auto adapters = recorder.PayloadsOf("kelo/growing/adapters");
  ASSERT_FALSE(adapters.empty());
  std::set<QString> listed;
  for (const QJsonValue& record : adapters.back().value("adapters").toArray())
    listed.insert(record.toObject().value("address").toString());
  EXPECT_TRUE(listed.contains("198.18.0.1"));
  EXPECT_TRUE(listed.contains("198.18.1.1"));
  EXPECT_EQ(scanner.Stop(), 0);
}

// The retained messages under <prefix>/<name>/, as a subscriber that comes afterwards finds them:
// the latest payload of each topic, by the topic's last levels ("status", "units/192.0.2.20").
std::map<std::string, QJsonObject> RetainedOf(const std::string& host, const std::string& name) {
  Recorder recorder(host);
  const QByteArray status = QByteArray::fromStdString("kelo/" + name + "/status");
  SpinUntil([&] { return !recorder.PayloadsOf(status).empty(); }, 3s);
  SpinUntil([] { return false; }, 300ms);  // the rest of the retained messages follow at once
  std::map<std::string, QJsonObject> retained;
  const std::string start = "kelo/" + name + "/";
  for (const auto& [topic, payload] : recorder.messages)
    if (topic.startsWith(start.c_str()) && !payload.isEmpty())
      retained[topic.toStdString().substr(start.size())] = QJsonDocument::fromJson(payload).object();
  return retained;
}

// `argv` as one shell word each, for a pipeline run by bash.
std::string ShellWords(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& word : argv) line += "'" + word + "' ";
  return line;
}

TEST_F(FleetBrokerTest, EveryWayOfEndingLeavesStatusOfflineAndEveryUnitsFinalState) {
  labs_.push_back(std::make_unique<Lab>());
  labs_.back()->AddAdapter();
  const std::string address = broker_->Link(*labs_.back());
  broker_->Start();
  const std::string url = std::string("mqtt://") + BrokerLab::kUser + "@" + address + "/kelo";
  constexpr int kAnnouncements = 14;  // a tenth of a second apart: all within the 5 s throttle

  enum class End { ByItself, Signal };
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string pipeline;  // the program's command line is put before it; empty: run directly
    End end;
    int status;
    int heard;  // announcements the program hears before it ends
  };
  // A reader that passes every line on and goes away after the last announcement.
  const std::string reader = R"(| while IFS= read -r line; do printf '%s\n' "$line";
      case $line in *'"event":"announcement"'*) n=$((n + 1)); [ $n -eq 14 ] && exit;; esac; done)";
  const Case cases[] = {
      {"duration", {"--duration", "4"}, "", End::ByItself, 0, kAnnouncements},
      {"count", {"--count", "14"}, "", End::ByItself, 0, kAnnouncements},
      {"signal", {}, "", End::Signal, 0, kAnnouncements},
      {"reader gone", {}, reader, End::ByItself, 128 + SIGPIPE, kAnnouncements},
      {"output error", {}, ">/dev/full", End::ByItself, 1, 0},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "ending-" + std::to_string(run++);
    std::vector<std::string> options = {"--headless", "--json", "--publish", url, "--name", name};
    options.insert(options.end(), c.options.begin(), c.options.end());
    std::vector<std::string> argv = Program(options);
    if (!c.pipeline.empty()) argv = {"bash", "-o", "pipefail", "-c", ShellWords(argv) + c.pipeline};
    ChildProcess program(argv);
    if (c.heard > 0) {
      ASSERT_TRUE(program.WaitForOutput(R"("event":"adapters")", 5s)) << program.ErrorOutput();
      ASSERT_TRUE(
          SpinUntil([&] { return program.ErrorOutput().find("publishing to") != std::string::npos; }, 5s))
          << program.ErrorOutput();
      auto unit = labs_.back()->UnitSender(0);
      for (int i = 0; i < c.heard; ++i) {
        unit.Send(
            AnnouncementBytes("Woohoo KELO-3000:pump:", 0xC0000214, 1234, 1));  // only lastHeard changes
        std::this_thread::sleep_for(100ms);
      }
    }
    if (c.end == End::Signal) {
      ASSERT_TRUE(SpinUntil(
          [&] {
            const std::string& output = program.Output();
            std::size_t heard = 0;
            for (std::size_t at = 0; (at = output.find(R"("event":"announcement")", at)) != std::string::npos;
                 ++at)
              ++heard;
            return heard == static_cast<std::size_t>(c.heard);
          },
          3s));
      EXPECT_EQ(program.Stop(), c.status) << program.ErrorOutput();
    } else {
      EXPECT_EQ(program.Wait(8s), c.status) << program.ErrorOutput();
    }

    const auto retained = RetainedOf(address, name);
    ASSERT_TRUE(retained.contains("status"));
    const QJsonObject& status = retained.at("status");
    EXPECT_EQ(status.value("state"), "offline");
    EXPECT_TRUE(status.value("time").isString());
    EXPECT_FALSE(status.value("instance").toString().isEmpty());
    if (c.heard > 0) {
      ASSERT_TRUE(retained.contains("units/192.0.2.20"));
      EXPECT_EQ(retained.at("units/192.0.2.20").value("announcements"), c.heard);
    } else {
      EXPECT_FALSE(retained.contains("units/192.0.2.20"));
    }
  }
}

// An instance id comes from whoever may publish on the scanner's status topic: the notice that names
// it must not carry its control characters to the terminal.
TEST_F(FleetBrokerTest, AnotherInstancesIdIsEscapedInTheNotice) {
  broker_->Start();
  MqttClient client(TestBrokerSettings());
  QString error;
  ASSERT_TRUE(client.Start(&error)) << error.toStdString();
  ASSERT_TRUE(SpinUntil([&] { return client.IsConnected(); }, 5s));
  client.Publish("kelo/twin/status",
                 "{\"state\":\"online\",\"scanner\":\"twin\",\"instance\":\"\\u001b]0;x\\u0007\"}", true,
                 100);
  ASSERT_TRUE(SpinUntil([&] { return client.OutstandingMessages() == 0; }, 5s));
  client.Stop();

  ChildProcess scanner(
      broker_->InNamespace(Program({"--headless", "--publish", kPlainUrl, "--name", "twin"})));
  ASSERT_TRUE(SpinUntil(
      [&] {
        return scanner.ErrorOutput().find("another scanner is publishing as twin") != std::string::npos;
      },
      5s))
      << scanner.ErrorOutput();
  EXPECT_EQ(scanner.Stop(), 0);
  const std::string& notices = scanner.ErrorOutput();
  EXPECT_EQ(notices.find('\x1b'), std::string::npos) << notices;
  EXPECT_EQ(notices.find('\x07'), std::string::npos) << notices;
  EXPECT_NE(notices.find(R"(instance \x1b]0;x\x07)"), std::string::npos) << notices;
}

// The fleet view's unit events in `output` (complete lines only), by scanner and unit address: the
// latest of each.
std::map<std::pair<QString, QString>, QJsonObject> FleetUnits(const std::string& output) {
  std::map<std::pair<QString, QString>, QJsonObject> units;
  const std::size_t complete = output.rfind('\n');
  if (complete == std::string::npos) return units;
  for (const QByteArray& line : QByteArray::fromStdString(output.substr(0, complete)).split('\n')) {
    if (!line.contains(R"("event":"fleetUnit")")) continue;
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    units[{event.value("scanner").toString(), event.value("unitAddress").toString()}] = event;
  }
  return units;
}

TEST_F(FleetBrokerTest, ARestartedScannerClearsTheUnitsItsEarlierRunLeftAndKeepsTheOnesItHears) {
  labs_.push_back(std::make_unique<Lab>());
  labs_.back()->AddAdapter();
  const std::string address = broker_->Link(*labs_.back());
  broker_->Start();
  const std::string url = std::string("mqtt://") + BrokerLab::kUser + "@" + address + "/kelo";
  auto unit = labs_.back()->UnitSender(0);
  const auto run = [&](const std::vector<std::uint32_t>& heard) {
    ChildProcess scanner(Program({"--headless", "--json", "--publish", url, "--name", "reborn"}));
    if (!scanner.WaitForOutput(R"("event":"adapters")", 5s)) ADD_FAILURE() << scanner.ErrorOutput();
    for (const std::uint32_t unitAddress : heard)
      unit.Send(AnnouncementBytes("Woohoo KELO-3000:unit:", unitAddress, 1, 1));
    const std::string found = R"("foundCount":)" + std::to_string(heard.size()) + "}";
    if (!scanner.WaitForOutput(found, 5s)) ADD_FAILURE() << scanner.Output();
    SpinUntil([] { return false; }, 4s);  // the few seconds a scanner looks for what its earlier run left
    EXPECT_EQ(scanner.Stop(), 0) << scanner.ErrorOutput();
    EXPECT_EQ(scanner.ErrorOutput().find("refused"), std::string::npos) << scanner.ErrorOutput();
  };
  const auto retainedUnits = [&] {
    std::set<std::string> units;
    for (const auto& [leaf, payload] : RetainedOf(address, "reborn"))
      if (leaf.starts_with("units/")) units.insert(leaf.substr(6));
    return units;
  };

  run({0xC0000214, 0xC0000215});
  EXPECT_EQ(retainedUnits(), (std::set<std::string>{"192.0.2.20", "192.0.2.21"}));
  run({0xC0000215});  // 192.0.2.20 is gone
  EXPECT_EQ(retainedUnits(), std::set<std::string>{"192.0.2.21"});

  // A fleet view that starts afterwards lists the one unit of the last run, as heard in it.
  ChildProcess fleet(Program({"--fleet", url, "--json", "--duration", "2"}));
  ASSERT_EQ(fleet.Wait(8s), 0) << fleet.ErrorOutput();
  const auto units = FleetUnits(fleet.Output());
  ASSERT_EQ(units.size(), 1u) << fleet.Output();
  EXPECT_EQ(units.begin()->first, (std::pair<QString, QString>{"reborn", "192.0.2.21"}));
  EXPECT_EQ(units.begin()->second.value("stale"), false);
  EXPECT_EQ(units.begin()->second.value("silent"), false);
}

TEST_F(FleetBrokerTest, TwoScannersWithOneNameAreToldAndTheOneLeftStaysOnline) {
  broker_->Start();
  const auto scanner = [&] {
    return std::make_unique<ChildProcess>(
        broker_->InNamespace(Program({"--headless", "--publish", kPlainUrl, "--name", "twin"})));
  };
  const auto told = [](ChildProcess& program) {
    return program.ErrorOutput().find("another scanner is publishing as twin") != std::string::npos;
  };
  auto first = scanner();
  ASSERT_TRUE(SpinUntil([&] { return first->ErrorOutput().find("publishing to") != std::string::npos; }, 5s))
      << first->ErrorOutput();
  auto second = scanner();
  EXPECT_TRUE(SpinUntil([&] { return told(*first) && told(*second); }, 5s))
      << first->ErrorOutput() << second->ErrorOutput();
  EXPECT_EQ(first->Stop(), 0);
  SpinUntil([] { return false; }, 500ms);  // the second sees the first's goodbye and answers it
  const auto status = RetainedOf("127.0.0.1", "twin").at("status");
  EXPECT_EQ(status.value("state"), "online");
  EXPECT_EQ(second->Stop(), 0);
  const std::string& notices = second->ErrorOutput();
  EXPECT_EQ(notices.find("another scanner"), notices.rfind("another scanner")) << "told more than once";
}

// Two segments, each a lab with its own scanner program that publishes to the broker; the test sends
// the units' announcements through the labs.
class TwoSegments {
 public:
  TwoSegments(BrokerLab& broker, std::vector<std::unique_ptr<Lab>>& labs,
              const std::vector<std::string>& extraOptions = {}) {
    for (int k = 0; k < 2; ++k) {
      labs.push_back(std::make_unique<Lab>());
      labs.back()->AddAdapter();
      addresses.push_back(broker.Link(*labs.back()));
      labs_.push_back(labs.back().get());
    }
    broker.Start();
    for (int k = 0; k < 2; ++k) {
      const std::string url = std::string("mqtt://") + BrokerLab::kUser + "@" + addresses[k] + "/kelo";
      std::vector<std::string> argv = {"ip", "netns", "exec", labs_[k]->ScannerNamespace()};
      std::vector<std::string> options = {"--headless", "--json", "--publish", url, "--name", Name(k)};
      options.insert(options.end(), extraOptions.begin(), extraOptions.end());
      const auto program = Program(options);
      argv.insert(argv.end(), program.begin(), program.end());
      scanners.push_back(std::make_unique<ChildProcess>(argv));
    }
    for (int k = 0; k < 2; ++k) {
      if (!scanners[k]->WaitForOutput(R"("event":"adapters")", 5s))
        ADD_FAILURE() << "scanner " << k << " did not start: " << scanners[k]->ErrorOutput();
      units.push_back(labs_[k]->UnitSender(0));
    }
  }
  static std::string Name(int k) { return "segment-" + std::string(1, static_cast<char>('a' + k)); }
  // Reads what the scanners wrote, so that their output never blocks them.
  void ReadOutput() {
    for (auto& scanner : scanners) scanner->Output();
  }

  std::vector<std::string> addresses;  // the broker's, as each lab's scanner host reaches it; this
                                       // thread runs on the last lab's
  std::vector<std::unique_ptr<ChildProcess>> scanners;
  std::vector<kelo::netns::Sender> units;  // by segment: sends through its lab

 private:
  std::vector<Lab*> labs_;
};

// How soon the fleet view lists them all (the goal: within two seconds) is checked by scripts/bench.sh
// (part "fleet") from the time this test records.
TEST_F(FleetBrokerTest, TwoScannersWithAThousandUnitsEachAreListedWithTheRightScanner) {
  TwoSegments segments(*broker_, labs_, {"--silence", "60"});   // no unit falls silent meanwhile
  constexpr std::uint32_t kFirst[] = {0xC6120000, 0xC6130000};  // 198.18.0.0 and 198.19.0.0 onwards
  constexpr int kUnits = 1000;
  // Every unit announces once on its segment, paced so that no socket overflows; a second round only
  // for what a scanner did not hear.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kUnits; ++i) {
      for (int k = 0; k < 2; ++k)
        segments.units[k].Send(
            AnnouncementBytes("Woohoo KELO-3000:unit:", kFirst[k] + static_cast<std::uint32_t>(i),
                              static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(i % 256)));
      if (i % 50 == 49) {
        segments.ReadOutput();
        std::this_thread::sleep_for(10ms);
      }
    }
    bool all = true;
    for (int k = 0; k < 2; ++k) all = segments.scanners[k]->WaitForOutput(R"("foundCount":1000})", 3s) && all;
    if (all) break;
  }
  for (int k = 0; k < 2; ++k)
    ASSERT_TRUE(segments.scanners[k]->WaitForOutput(R"("foundCount":1000})", 1s)) << "segment " << k;
  Recorder recorder(segments.addresses[1]);  // the units' retained states have reached the broker
  std::set<QByteArray> topics;
  ASSERT_TRUE(SpinUntil(
      [&] {
        topics.clear();
        for (const auto& [topic, payload] : recorder.messages)
          if (topic.contains("/units/")) topics.insert(topic);
        return topics.size() == 2 * kUnits;
      },
      10s))
      << topics.size() << " unit topics; " << segments.scanners[0]->ErrorOutput()
      << segments.scanners[1]->ErrorOutput();

  const auto start = Clock::now();
  ChildProcess fleet(broker_->InNamespace(Program({"--fleet", kPlainUrl, "--json"})));
  std::map<std::pair<QString, QString>, QJsonObject> listed;
  while (listed.size() < 2 * kUnits && Clock::now() - start < 10s) {
    std::this_thread::sleep_for(50ms);
    listed = FleetUnits(fleet.Output());
  }
  const auto elapsed = Clock::now() - start;
  ASSERT_EQ(listed.size(), 2u * kUnits);
  RecordProperty("listed_ms",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  for (const auto& [key, unit] : listed) {
    const auto& [scanner, address] = key;
    EXPECT_EQ(scanner.toStdString(), TwoSegments::Name(address.startsWith("198.18.") ? 0 : 1))
        << address.toStdString();
    EXPECT_EQ(unit.value("announcements").toInteger(), 1) << address.toStdString();
    EXPECT_EQ(unit.value("adapters").toArray(), QJsonArray{0});
    EXPECT_FALSE(unit.value("silent").toBool());
  }
  EXPECT_EQ(fleet.Stop(), 0);
}

// How soon after its last announcement it shows silent (the goal: within its 2 s threshold and one
// second more) is checked by scripts/bench.sh (part "fleet") from the time this test records.
TEST_F(FleetBrokerTest, AUnitThatStopsAnnouncingShowsSilentInTheFleetView) {
  TwoSegments segments(*broker_, labs_, {"--silence", "2"});
  ChildProcess fleet(broker_->InNamespace(Program({"--fleet", kPlainUrl, "--json"})));
  ASSERT_TRUE(fleet.WaitForOutput(R"("event":"scannerOnline")", 5s)) << fleet.ErrorOutput();
  // On segment b a pump stops after a few announcements; a valve beside it goes on, and so does a
  // unit with the pump's address on segment a.
  const auto announce = [&](bool pump) {
    if (pump) segments.units[1].Send(AnnouncementBytes("Woohoo KELO-3000:pump:", 0xC0000214, 12, 3));
    segments.units[1].Send(AnnouncementBytes("Woohoo KELO-3000:valve:", 0xC0000215, 13, 3));
    segments.units[0].Send(AnnouncementBytes("Woohoo KELO-3000:other pump:", 0xC0000214, 14, 3));
  };
  for (int i = 0; i < 4; ++i) {
    announce(true);
    std::this_thread::sleep_for(250ms);
  }
  const auto stopped = Clock::now();
  const auto pumpSilent = [&] {
    const auto units = FleetUnits(fleet.Output());
    const auto pump = units.find({"segment-b", "192.0.2.20"});
    return pump != units.end() && pump->second.value("silent").toBool();
  };
  while (!pumpSilent() && Clock::now() - stopped < 6s) {
    announce(false);
    segments.ReadOutput();
    std::this_thread::sleep_for(100ms);
  }
  const auto elapsed = Clock::now() - stopped;
  ASSERT_TRUE(pumpSilent()) << fleet.Output();
  RecordProperty("silent_after_ms",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  for (int i = 0; i < 10; ++i) {  // one more threshold: the others stay heard
    announce(false);
    segments.ReadOutput();
    std::this_thread::sleep_for(250ms);
  }
  const auto units = FleetUnits(fleet.Output());
  ASSERT_EQ(units.size(), 3u);
  EXPECT_TRUE(units.at({"segment-b", "192.0.2.20"}).value("silent").toBool());
  EXPECT_EQ(units.at({"segment-b", "192.0.2.20"}).value("announcements"), 4);
  EXPECT_FALSE(units.at({"segment-b", "192.0.2.21"}).value("silent").toBool());
  EXPECT_FALSE(units.at({"segment-a", "192.0.2.20"}).value("silent").toBool());
  EXPECT_EQ(units.at({"segment-a", "192.0.2.20"}).value("text"), "Woohoo KELO-3000:other pump:");
  EXPECT_EQ(fleet.Stop(), 0);
  for (auto& scanner : segments.scanners) EXPECT_EQ(scanner->Stop(), 0) << scanner->ErrorOutput();
}

TEST_F(FleetBrokerTest, BrokerRestartedMidRunFleetCompleteAgainAndLocalOutputLostNothing) {
  std::vector<std::string> brokerAddresses;
  for (int k = 0; k < 2; ++k) {
    labs_.push_back(std::make_unique<Lab>());
    labs_.back()->AddAdapter();
    brokerAddresses.push_back(broker_->Link(*labs_.back()));
  }
  broker_->Start();

  std::vector<std::unique_ptr<ChildProcess>> scanners;
  for (int k = 0; k < 2; ++k) {
    const std::string url = std::string("mqtt://") + BrokerLab::kUser + "@" + brokerAddresses[k] + "/kelo";
    std::vector<std::string> argv = {"ip", "netns", "exec", labs_[k]->ScannerNamespace()};
    const auto program = Program({"--headless", "--json", "--publish", url, "--name",
                                  "seg" + std::to_string(k), "--publish-announcements"});
    argv.insert(argv.end(), program.begin(), program.end());
    scanners.push_back(std::make_unique<ChildProcess>(argv));
  }
  // This thread runs on the last lab's scanner host: the synthetic units reach the broker from there.
  SyntheticScanner synthetic(brokerAddresses[1], QStringLiteral("synthetic"));
  ASSERT_TRUE(SpinUntil([&] { return synthetic.Drained(); }, 5s));
  synthetic.PublishUnits(0xCB007100, 200);  // 203.0.113.0 onwards
  ChildProcess fleet(broker_->InNamespace(Program({"--fleet", kPlainUrl, "--json"})));
  const auto listedSynthetic = [&](std::size_t from) {
    std::set<QString> units;
    const std::string output = fleet.Output().substr(from);
    const std::size_t complete = output.rfind('\n');
    if (complete == std::string::npos) return units;
    for (const QJsonObject& event : JsonLines(output.substr(0, complete + 1)))
      if (event.value("event") == "fleetUnit" && event.value("scanner") == "synthetic")
        units.insert(event.value("unitAddress").toString());
    return units;
  };
  ASSERT_TRUE(SpinUntil([&] { return listedSynthetic(0).size() == 200; }, 5s)) << fleet.ErrorOutput();
  ASSERT_TRUE(SpinUntil([&] { return fleet.Output().find("\"seg1\"") != std::string::npos; }, 5s));

  // Units announce through both segments all along: every one must reach each scanner's output.
  for (const auto& scanner : scanners)
    ASSERT_TRUE(scanner->WaitForOutput(R"("event":"adapters")", 5s)) << scanner->ErrorOutput();
  std::vector<kelo::netns::Sender> units;
  for (int k = 0; k < 2; ++k) units.push_back(labs_[k]->UnitSender(0));
  int sent = 0;
  const auto announce = [&](std::chrono::milliseconds period) {
    const auto until = Clock::now() + period;
    while (Clock::now() < until) {
      for (int k = 0; k < 2; ++k)
        units[k].Send(
            AnnouncementBytes("Woohoo KELO-3000:segment unit:", 0xC0000214 + static_cast<std::uint32_t>(k),
                              static_cast<std::uint16_t>(sent), 1));
      ++sent;
      SpinUntil([] { return false; }, 50ms);
    }
  };
  announce(1s);
  broker_->Kill();
  announce(2s);
  const std::size_t before = fleet.Output().size();
  broker_->Start();
  EXPECT_TRUE(SpinUntil(
      [&] {
        announce(50ms);
        return listedSynthetic(before).size() == 200;
      },
      5s))
      << "the fleet view lists " << listedSynthetic(before).size() << " of 200 units again";
  announce(500ms);

  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(scanners[k]->Stop(), 0) << scanners[k]->ErrorOutput();
    int heard = 0;
    qint64 dropped = 0;
    for (const QJsonObject& event : JsonLines(scanners[k]->Output())) {
      heard += event.value("event") == "announcement";
      if (event.value("event") == "publishDropped") dropped = event.value("count").toInteger();
    }
    EXPECT_EQ(heard, sent);
    // What could not be published while the broker was away is counted, and only that.
    EXPECT_GT(dropped, 0);
    EXPECT_LT(dropped, sent);
    const std::string& notices = scanners[k]->ErrorOutput();
    std::size_t connections = 0;
    for (std::size_t at = 0; (at = notices.find("publishing to", at)) != std::string::npos; ++at)
      ++connections;
    EXPECT_EQ(connections, 2u) << notices;  // connected, lost, connected again
  }
  EXPECT_EQ(fleet.Stop(), 0);
}

// What a restarted scanner leaves on the broker before it has cleared its earlier run's units: its new
// status, a unit heard in this run and one retained from the last. The fleet view, started then, shows
// the old one stale and the new one heard; a second process under the name is a clash; an oversized
// retained message is counted as malformed.
TEST_F(FleetBrokerTest, FleetViewShowsUnitsOfAnEarlierRunStaleAndTellsAClash) {
  broker_->Start();
  MqttClient client(TestBrokerSettings());
  QString error;
  ASSERT_TRUE(client.Start(&error)) << error.toStdString();
  ASSERT_TRUE(SpinUntil([&] { return client.IsConnected(); }, 5s));
  const auto unit = [](const char* address, const char* lastHeard) {
    return QJsonDocument(QJsonObject{{"unitAddress", address},
                                     {"text", "Woohoo KELO-3000:unit:"},
                                     {"serialNumber", 1},
                                     {"unitId", 1},
                                     {"firstHeard", "2026-12-15T08:00:00.000+00:00"},
                                     {"lastHeard", lastHeard},
                                     {"announcements", 3},
                                     {"adapters", QJsonArray{0}},
                                     {"silent", false},
                                     {"conflict", false}})
        .toJson(QJsonDocument::Compact);
  };
  client.Publish(
      "kelo/hall-3/status",
      R"({"state":"online","scanner":"hall-3","runStarted":"2026-12-15T09:00:00.000+00:00","instance":"a1"})",
      true, 100);
  client.Publish("kelo/hall-3/units/192.0.2.20", unit("192.0.2.20", "2026-12-15T08:59:59.000+00:00"), true,
                 100);
  client.Publish("kelo/hall-3/units/192.0.2.21", unit("192.0.2.21", "2026-12-15T09:00:01.000+00:00"), true,
                 100);
  // A message far larger than any unit state: refused unread.
  QByteArray oversized = unit("192.0.2.22", "2026-12-15T09:00:01.000+00:00");
  oversized.replace("Woohoo KELO-3000:unit:", QByteArray(600 * 1024, 'x'));
  client.Publish("kelo/hall-3/units/192.0.2.22", oversized, true, 100);
  ASSERT_TRUE(SpinUntil([&] { return client.OutstandingMessages() == 0; }, 5s));

  ChildProcess fleet(broker_->InNamespace(Program({"--fleet", kPlainUrl, "--json"})));
  ASSERT_TRUE(SpinUntil([&] { return FleetUnits(fleet.Output()).size() == 2; }, 5s)) << fleet.ErrorOutput();
  client.Publish(
      "kelo/hall-3/status",
      R"({"state":"online","scanner":"hall-3","runStarted":"2026-12-15T09:00:00.500+00:00","instance":"b2"})",
      true, 100);
  ASSERT_TRUE(fleet.WaitForOutput(R"("event":"scannerClash")", 5s)) << fleet.Output();
  client.Stop();
  EXPECT_EQ(fleet.Stop(), 0);

  const auto units = FleetUnits(fleet.Output());
  EXPECT_EQ(units.at({"hall-3", "192.0.2.20"}).value("stale"), true);
  EXPECT_EQ(units.at({"hall-3", "192.0.2.21"}).value("stale"), false);
  const std::vector<QJsonObject> events = JsonLines(fleet.Output());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().value("scannersOnline"), 1);
  EXPECT_EQ(events.back().value("units"), 2);
  EXPECT_EQ(events.back().value("malformed"), 1);
}

// A fleet view with an inventory file: both units of a conflicted address one scanner publishes are
// new to it, once, and its --on-event command gets them; a second view on the same file knows them.
TEST_F(FleetBrokerTest, AFleetViewsInventoryTellsEveryUnitOfAPublishedStateNewOnce) {
  broker_->Start();
  MqttClient client(TestBrokerSettings());
  QString error;
  ASSERT_TRUE(client.Start(&error)) << error.toStdString();
  ASSERT_TRUE(SpinUntil([&] { return client.IsConnected(); }, 5s));
  const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
  const QJsonObject state{{"unitAddress", "192.0.2.20"},
                          {"text", "Woohoo KELO-3000:unit:"},
                          {"serialNumber", 44},
                          {"unitId", 5},
                          {"firstHeard", now},
                          {"lastHeard", now},
                          {"announcements", 3},
                          {"adapters", QJsonArray{0}},
                          {"silent", false},
                          {"conflict", true},
                          {"units", QJsonArray{QJsonObject{{"serialNumber", 12345}, {"unitId", 7}},
                                               QJsonObject{{"serialNumber", 44}, {"unitId", 5}}}}};
  client.Publish("kelo/hall-3/status", R"({"state":"online","scanner":"hall-3"})", true, 100);
  client.Publish("kelo/hall-3/units/192.0.2.20", QJsonDocument(state).toJson(QJsonDocument::Compact), true,
                 100);
  ASSERT_TRUE(SpinUntil([&] { return client.OutstandingMessages() == 0; }, 5s));

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string inventory = folder.filePath(QStringLiteral("fleet.sqlite")).toStdString();
  const std::string commandOutput = folder.filePath(QStringLiteral("events")).toStdString();
  const auto newUnits = [&] {
    ChildProcess fleet(
        broker_->InNamespace(Program({"--fleet", kPlainUrl, "--json", "--duration", "2", "--inventory",
                                      inventory, "--on-event", "sh -c 'cat >> \"$0\"' " + commandOutput})));
    EXPECT_EQ(fleet.Wait(8s), 0) << fleet.ErrorOutput();
    EXPECT_EQ(fleet.ErrorOutput().find("not kept"), std::string::npos) << fleet.ErrorOutput();
    std::set<std::pair<int, int>> units;
    const std::vector<QJsonObject> events = JsonLines(fleet.Output());
    // Nothing expected, nothing missing: the summary of a view with an inventory says so.
    EXPECT_TRUE(!events.empty() && events.back().value("missing") == QJsonArray{}) << fleet.Output();
    for (const QJsonObject& event : events) {
      if (event.value("event") != "unitNew") continue;
      EXPECT_EQ(event.value("unitAddress"), "192.0.2.20");
      units.insert({event.value("serialNumber").toInt(), event.value("unitId").toInt()});
    }
    return units;
  };
  EXPECT_EQ(newUnits(), (std::set<std::pair<int, int>>{{44, 5}, {12345, 7}}));
  QFile told(QString::fromStdString(commandOutput));
  ASSERT_TRUE(told.open(QIODevice::ReadOnly));
  const QByteArray lines = told.readAll();
  EXPECT_EQ(lines.count(R"("event":"unitNew")"), 2) << lines.toStdString();
  EXPECT_EQ(newUnits(), (std::set<std::pair<int, int>>{}));
  client.Stop();
}

// An inventory file that cannot be kept (here one that is no inventory): the view goes on, says so once
// on standard error and once as an event, and leaves the file as it was.
TEST_F(FleetBrokerTest, AFleetViewWhoseInventoryCannotBeKeptGoesOnAndSaysSo) {
  broker_->Start();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("not-an-inventory.sqlite"));
  const QByteArray garbage(8192, 'x');
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(garbage), garbage.size());
  }
  ChildProcess fleet(broker_->InNamespace(
      Program({"--fleet", kPlainUrl, "--json", "--duration", "1", "--inventory", path.toStdString()})));
  ASSERT_EQ(fleet.Wait(8s), 0) << fleet.ErrorOutput();
  const std::string& notices = fleet.ErrorOutput();
  EXPECT_NE(notices.find("not kept"), notices.npos) << notices;
  EXPECT_EQ(notices.find("not kept"), notices.rfind("not kept")) << notices;
  const std::vector<QJsonObject> events = JsonLines(fleet.Output());
  const auto errors = std::count_if(events.begin(), events.end(), [&](const QJsonObject& event) {
    return event.value("event") == "inventoryError" && event.value("path") == path;
  });
  EXPECT_EQ(errors, 1) << fleet.Output();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().value("event"), "fleetSummary");
  EXPECT_FALSE(events.back().contains("missing")) << "no inventory kept, nothing known missing";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), garbage);
}

// Home Assistant's discovery through a real broker: the scanner and a unit appear retained, the unit's
// state follows its silence, the configs go out again on Home Assistant's birth message, and only a unit
// the inventory forgot loses its config at the next start. The unit's text is hostile.
TEST_F(FleetBrokerTest, HomeAssistantDiscoveryAppearsFollowsTheUnitsAndRemovesOnlyForgottenOnes) {
  labs_.push_back(std::make_unique<Lab>());
  labs_.back()->AddAdapter();
  const std::string address = broker_->Link(*labs_.back());
  broker_->Start();
  const std::string url = std::string("mqtt://") + BrokerLab::kUser + "@" + address + "/kelo";
  QTemporaryDir directory;
  ASSERT_TRUE(directory.isValid());
  const std::string inventory = directory.filePath("inventory.sqlite").toStdString();
  const std::vector<std::string> options = {"--headless",     "--json",      "--publish", url,
                                            "--name",         "hall.3",      "--silence", "2",
                                            "--ha-discovery", "--inventory", inventory};
  const QByteArray scannerConfig = "homeassistant/binary_sensor/hall_3/scanner/config";
  const QByteArray pumpConfig = "homeassistant/binary_sensor/hall_3/keloscanner_1234_7/config";
  const QByteArray pumpState = "kelo/hall.3/connectivity/1234_7";
  const QByteArray valveConfig = "homeassistant/binary_sensor/hall_3/keloscanner_55_2/config";
  const QByteArray valveState = "kelo/hall.3/connectivity/55_2";
  auto unit = labs_.back()->UnitSender(0);

  Recorder recorder(address, {QStringLiteral("kelo/#"), QStringLiteral("homeassistant/#")});
  {
    ChildProcess scanner(Program(options));
    ASSERT_TRUE(scanner.WaitForOutput(R"("event":"adapters")", 5s)) << scanner.ErrorOutput();
    unit.Send(AnnouncementBytes("Woohoo KELO-3000:pump\"},{\"unique_id\"=\"x\x1b[31m:", 0xC0000214, 1234, 7));
    unit.Send(AnnouncementBytes("Woohoo KELO-3000:valve:", 0xC0000215, 55, 2));
    ASSERT_TRUE(SpinUntil([&] { return recorder.Payloads(pumpState) == std::vector<QByteArray>{"ON"}; }, 5s))
        << scanner.Output();
    // Nothing more is heard: silent after 2 s.
    ASSERT_TRUE(SpinUntil(
        [&] {
          return recorder.Payloads(pumpState) == (std::vector<QByteArray>{"ON", "OFF"});
        },
        6s))
        << scanner.Output();

    // Home Assistant (re)starts: every config again.
    ASSERT_EQ(recorder.Payloads(pumpConfig).size(), 1u);
    MqttClient homeAssistant(TestBrokerSettings(address));
    QString error;
    ASSERT_TRUE(homeAssistant.Start(&error)) << error.toStdString();
    ASSERT_TRUE(homeAssistant.WaitConnected(Clock::now() + 5s));
    ASSERT_TRUE(homeAssistant.Publish("homeassistant/status", "online", false, 10));
    EXPECT_TRUE(SpinUntil(
        [&] {
          return recorder.Payloads(pumpConfig).size() == 2 && recorder.Payloads(valveConfig).size() == 2 &&
                 recorder.Payloads(scannerConfig).size() == 2;
        },
        5s));
    homeAssistant.Stop();
    EXPECT_EQ(scanner.Stop(), 0) << scanner.ErrorOutput();
  }

  // What a Home Assistant that starts now reads: the retained configs and states.
  const auto retained = [&] {
    Recorder late(address, {QStringLiteral("kelo/hall.3/connectivity/+"), QStringLiteral("homeassistant/#")});
    SpinUntil([&] { return !late.Payloads(scannerConfig).empty(); }, 3s);
    SpinUntil([] { return false; }, 300ms);  // the rest of the retained messages follow at once
    std::map<QByteArray, QByteArray> topics;
    for (const auto& [topic, payload] : late.messages) topics[topic] = payload;
    return topics;
  };
  std::map<QByteArray, QByteArray> kept = retained();
  ASSERT_TRUE(kept.contains(pumpConfig));
  const QJsonObject config = QJsonDocument::fromJson(kept.at(pumpConfig)).object();
  EXPECT_EQ(config.value("unique_id"), "keloscanner_hall_3_1234_7");
  EXPECT_EQ(config.value("state_topic"), QString::fromUtf8(pumpState));
  EXPECT_EQ(config.value("device_class"), "connectivity");
  EXPECT_EQ(config.value("availability").toArray().at(0).toObject().value("topic"), "kelo/hall.3/status");
  const QJsonObject device = config.value("device").toObject();
  EXPECT_EQ(device.value("identifiers"), QJsonArray{"keloscanner_1234_7"});
  EXPECT_EQ(device.value("configuration_url"), "http://192.0.2.20/");
  EXPECT_EQ(device.value("via_device"), "keloscanner_hall_3");
  EXPECT_EQ(device.value("name"), R"(Woohoo KELO-3000:pump"},{"unique_id"="x\x1b[31m:)");
  const QJsonObject scannerEntity = QJsonDocument::fromJson(kept.at(scannerConfig)).object();
  EXPECT_EQ(scannerEntity.value("device").toObject().value("identifiers"), QJsonArray{"keloscanner_hall_3"});
  EXPECT_EQ(kept[pumpState], "OFF");
  EXPECT_TRUE(kept.contains(valveConfig));

  // Another process forgets the pump; the next start removes its entity and keeps the valve's.
  ChildProcess forget({KELOSCANNER_PATH, "inventory", "forget", "1234/7", "--inventory", inventory});
  ASSERT_EQ(forget.Wait(5s), 0) << forget.ErrorOutput();
  {
    ChildProcess scanner(Program(options));
    ASSERT_TRUE(scanner.WaitForOutput(R"("event":"adapters")", 5s)) << scanner.ErrorOutput();
    EXPECT_TRUE(SpinUntil([&] { return recorder.Payloads(pumpConfig).back().isEmpty(); }, 5s))
        << scanner.ErrorOutput();
    EXPECT_EQ(scanner.Stop(), 0) << scanner.ErrorOutput();
  }
  kept = retained();
  EXPECT_FALSE(kept.contains(pumpConfig));
  EXPECT_FALSE(kept.contains(pumpState));
  EXPECT_TRUE(kept.contains(valveConfig));
  EXPECT_EQ(kept[valveState], "OFF");
  EXPECT_TRUE(kept.contains(scannerConfig));
}

}  // namespace

int main(int argc, char** argv) {
  if (!kelo::netns::EnterPrivateNamespace()) std::cerr << "[ netns ] " << kelo::netns::SkipMessage() << '\n';
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
