// Messages on the broker in steady state: 1,000 units each announcing once a second, their states
// published by one scanner, counted by a subscriber; once from synthetic unit states handed to a
// publisher in this process, once through the program itself, whose units announce through a lab.
// Runs a private broker in network namespaces of its own (needs root), like the tests. Also the cost
// of handing a tick's units to the publisher.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <iostream>
#include <thread>

#include "announcement_bytes.h"
#include "broker_lab.h"
#include "fleet_publisher.h"
#include "fleet_unit_feed.h"
#include "mqtt_client.h"
#include "private_namespace.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::BrokerLab;
using kelo::netns::ChildProcess;
using kelo::netns::Lab;
using Clock = std::chrono::steady_clock;

constexpr int kUnits = 1000;
constexpr auto kWarmUp = 6s;
constexpr auto kMeasured = 20s;

MqttSettings LabBroker(const QString& host = QStringLiteral("127.0.0.1")) {
  MqttSettings settings;
  settings.broker.host = host;
  settings.broker.port = 1883;
  settings.broker.userName = BrokerLab::kUser;
  settings.broker.password = BrokerLab::kPassword;
  return settings;
}

void SpinFor(std::chrono::milliseconds period) {
  const auto until = Clock::now() + period;
  while (Clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(2ms);
  }
}

void BM_SteadyStateUnitMessages(benchmark::State& state) {
  if (!kelo::netns::InPrivateNamespace()) {
    state.SkipWithError(kelo::netns::SkipMessage().c_str());
    return;
  }
  for (auto _ : state) {
    BrokerLab broker;
    broker.Start();
    std::int64_t unitMessages = 0;
    MqttClient subscriber(LabBroker());
    subscriber.SetSubscriptions({QStringLiteral("kelo/+/units/+")});
    QObject::connect(&subscriber, &MqttClient::messageReceived,
                     [&](const QByteArray&, const QByteArray&) { ++unitMessages; });
    MqttClient client(LabBroker());
    const ScanState scan;  // no scan: the units are made up
    FleetPublisher publisher(scan, QStringLiteral("kelo"), QStringLiteral("bench"), false,
                             [&](const QByteArray& topic, const QByteArray& payload, bool retain) {
                               return client.Publish(topic, payload, retain, 100000);
                             });
    QObject::connect(&client, &MqttClient::connected, &publisher, &FleetPublisher::OnConnected);
    QString error;
    if (!subscriber.Start(&error) || !client.Start(&error)) {
      state.SkipWithError(error.toStdString().c_str());
      return;
    }
    while (!client.IsConnected() || !subscriber.IsConnected()) SpinFor(10ms);

    std::vector<FleetUnit> units(kUnits);
    const QDateTime start = QDateTime::currentDateTime();
    for (int i = 0; i < kUnits; ++i) {
      units[i].unitAddress = 0xC6120000 + static_cast<std::uint32_t>(i);
      units[i].text = "Woohoo KELO-3000:bench:";
      units[i].serialNumber = i;
      units[i].firstHeard = start;
      units[i].adapters = {0};
    }
    // Each unit announces once a second, the announcements spread over the second.
    const auto announceFor = [&](std::chrono::seconds period) {
      const auto begin = Clock::now();
      for (std::int64_t second = 0; Clock::now() - begin < period; ++second) {
        for (int slice = 0; slice < 10; ++slice) {
          for (int i = slice; i < kUnits; i += 10) {
            units[i].lastHeard = QDateTime::currentDateTime();
            ++units[i].announcements;
            publisher.PublishUnit(units[i]);
          }
          SpinFor(100ms);
        }
      }
    };
    announceFor(kWarmUp);
    const std::int64_t before = unitMessages;
    const auto measuredStart = Clock::now();
    announceFor(kMeasured);
    SpinFor(200ms);
    const double seconds = std::chrono::duration<double>(Clock::now() - measuredStart).count();
    const double perUnitPer5s = static_cast<double>(unitMessages - before) / kUnits / (seconds / 5.0);
    state.counters["units"] = kUnits;
    state.counters["unit_msgs_per_s"] = static_cast<double>(unitMessages - before) / seconds;
    state.counters["msgs_per_unit_per_5s"] = perUnitPer5s;
    subscriber.Stop();
    client.Stop();
  }
}
BENCHMARK(BM_SteadyStateUnitMessages)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same through the program: a scanner in a lab publishes what it hears from 1,000 units that
// each announce once a second.
void BM_SteadyStateUnitMessagesFromScanner(benchmark::State& state) {
  if (!kelo::netns::InPrivateNamespace()) {
    state.SkipWithError(kelo::netns::SkipMessage().c_str());
    return;
  }
  for (auto _ : state) {
    BrokerLab broker;
    Lab lab;  // this thread now runs on the lab's scanner host
    lab.AddAdapter();
    const std::string address = broker.Link(lab);
    broker.Start();
    std::int64_t unitMessages = 0;
    MqttClient subscriber(LabBroker(QString::fromStdString(address)));
    subscriber.SetSubscriptions({QStringLiteral("kelo/+/units/+")});
    QObject::connect(&subscriber, &MqttClient::messageReceived,
                     [&](const QByteArray&, const QByteArray&) { ++unitMessages; });
    QString error;
    if (!subscriber.Start(&error)) {
      state.SkipWithError(error.toStdString().c_str());
      return;
    }
    const std::string url = std::string("mqtt://") + BrokerLab::kUser + "@" + address + "/kelo";
    ChildProcess scanner({"ip", "netns", "exec", lab.ScannerNamespace(), "env",
                          std::string("KELO_MQTT_PASSWORD=") + BrokerLab::kPassword, KELOSCANNER_PATH,
                          "--headless", "--publish", url, "--name", "bench"});
    while (!subscriber.IsConnected()) SpinFor(10ms);
    if (!scanner.WaitForOutput("Adapters:", 5s)) {
      state.SkipWithError(("the scanner did not start: " + scanner.ErrorOutput()).c_str());
      return;
    }
    kelo::netns::Sender units = lab.UnitSender(0);
    std::vector<Bytes> datagrams;
    for (int i = 0; i < kUnits; ++i)
      datagrams.push_back(
          AnnouncementBytes("Woohoo KELO-3000:bench:", 0xC6120000 + static_cast<std::uint32_t>(i),
                            static_cast<std::uint16_t>(i), 1));
    const auto announceFor = [&](std::chrono::seconds period) {
      const auto begin = Clock::now();
      while (Clock::now() - begin < period) {
        for (int slice = 0; slice < 10; ++slice) {
          for (int i = slice; i < kUnits; i += 10) units.Send(datagrams[static_cast<std::size_t>(i)]);
          scanner.Output();  // its text lines must not fill the pipe
          SpinFor(100ms);
        }
      }
    };
    announceFor(kWarmUp);
    const std::int64_t before = unitMessages;
    const auto measuredStart = Clock::now();
    announceFor(kMeasured);
    SpinFor(200ms);
    const double seconds = std::chrono::duration<double>(Clock::now() - measuredStart).count();
    state.counters["units"] = kUnits;
    state.counters["unit_msgs_per_s"] = static_cast<double>(unitMessages - before) / seconds;
    state.counters["msgs_per_unit_per_5s"] =
        static_cast<double>(unitMessages - before) / kUnits / (seconds / 5.0);
    scanner.Stop();
    subscriber.Stop();
  }
}
BENCHMARK(BM_SteadyStateUnitMessagesFromScanner)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A tick that heard 500 of 10,000 known units (1,000 units announcing once a second, two ticks a
// second), handed to a publisher whose connection takes everything: the rate limit keeps most states
// back, so this is the cost the scan pays per tick.
void BM_FeedTick(benchmark::State& state) {
  constexpr int kKnown = 10'000;
  constexpr int kHeard = 500;
  const ScanState scan;  // no scan: the units are made up
  FleetPublisher publisher(scan, QStringLiteral("kelo"), QStringLiteral("bench"), false,
                           [](const QByteArray&, const QByteArray&, bool) { return true; });
  FleetUnitFeed feed(publisher);
  UnitRegistry units;
  Announcement announcement{"Woohoo KELO-3000:bench:", 0, 1, 1, {}};
  QList<AcceptedAnnouncement> batch;
  std::int64_t ms = 1'000;
  for (int i = 0; i < kKnown; ++i) {
    announcement.unitAddress = 0xC6120000 + static_cast<std::uint32_t>(i);
    announcement.received = {1'700'000'000'000 + ms, ms};
    units.Hear(0, announcement);
  }
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    batch.clear();
    ms += 500;
    for (int j = 0; j < kHeard; ++j, next = (next + 1) % kKnown) {
      announcement.unitAddress = 0xC6120000 + static_cast<std::uint32_t>(next);
      announcement.received = {1'700'000'000'000 + ms, ms};
      const UnitRegistry::Heard heard = units.Hear(0, announcement);
      const std::uint32_t textId = units.Unit(heard.unit).latestTextId;
      batch.append(AcceptedAnnouncement{0, announcement.unitAddress, announcement.serialNumber,
                                        announcement.unitId, announcement.received, units.Text(textId),
                                        textId, heard.unit, false, kKnown});
    }
    state.ResumeTiming();
    feed.Heard(units, batch);
  }
  state.counters["per_unit_ns"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kHeard,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FeedTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!kelo::netns::EnterPrivateNamespace()) std::cerr << kelo::netns::SkipMessage() << '\n';
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
