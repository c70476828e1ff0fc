// Messages on the broker in steady state: 1,000 units each announcing once a second, their states
// published by one scanner's publisher (synthetic unit states), counted by a subscriber. Runs a private
// broker in network namespaces of its own (needs root), like the tests.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <iostream>
#include <thread>

#include "broker_lab.h"
#include "fleet_publisher.h"
#include "mqtt_client.h"
#include "private_namespace.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::BrokerLab;
using Clock = std::chrono::steady_clock;

constexpr int kUnits = 1000;
constexpr auto kWarmUp = 6s;
constexpr auto kMeasured = 20s;

MqttSettings LabBroker() {
  MqttSettings settings;
  settings.broker.host = QStringLiteral("127.0.0.1");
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
    FleetPublisher publisher(QStringLiteral("kelo"), QStringLiteral("bench"), false,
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

}  // namespace

int main(int argc, char** argv) {
  if (!kelo::netns::EnterPrivateNamespace()) std::cerr << kelo::netns::SkipMessage() << '\n';
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
