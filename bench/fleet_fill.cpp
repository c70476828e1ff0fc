// Fills a broker with a made-up fleet for the web benchmark: SCANNERS scanners, each with its status
// "online" and UNITS unit states, all retained, as the scanners themselves would have left them. With
// --silent S:U it republishes only unit U of scanner S, silent, and prints when it handed it over (wall
// clock), so that the time until a page shows it can be taken. One process instead of a scanner per
// name: the fleet view reads the same topics either way.
#include <QCoreApplication>
#include <QDateTime>
#include <QUuid>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "event_schema.h"
#include "fleet_topics.h"
#include "fleet_unit.h"
#include "json_encoder.h"
#include "mqtt_client.h"

namespace {

using namespace std::chrono_literals;

struct Options {
  QString host = QStringLiteral("127.0.0.1");
  int port = 1883;
  QString prefix = QStringLiteral("kelo");
  int scanners = 100;
  int unitsPerScanner = 100;
  std::optional<std::pair<int, int>> silent;  // scanner, unit
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "kelo_fleet_fill: %s\n", message.c_str());
  std::exit(2);
}

Options Parse(const QStringList& args) {
  Options options;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& name = args[i];
    if (i + 1 >= args.size()) Fail("missing value after " + name.toStdString());
    const QString value = args[++i];
    bool ok = true;
    if (name == QLatin1String("--host")) {
      options.host = value;
    } else if (name == QLatin1String("--port")) {
      options.port = value.toInt(&ok);
    } else if (name == QLatin1String("--prefix")) {
      options.prefix = value;
    } else if (name == QLatin1String("--scanners")) {
      options.scanners = value.toInt(&ok);
    } else if (name == QLatin1String("--units")) {
      options.unitsPerScanner = value.toInt(&ok);
    } else if (name == QLatin1String("--silent")) {
      const QStringList parts = value.split(QLatin1Char(':'));
      bool unitOk = false;
      if (parts.size() == 2) options.silent = {{parts[0].toInt(&ok), parts[1].toInt(&unitOk)}};
      ok = ok && unitOk;
    } else {
      Fail("unknown option " + name.toStdString());
    }
    if (!ok) Fail("bad value for " + name.toStdString() + ": " + value.toStdString());
  }
  // Units get 10.S.U/16-style addresses: at most 250 of each keeps every address a plain host address.
  if (options.scanners < 1 || options.scanners > 250 || options.unitsPerScanner < 1 ||
      options.unitsPerScanner > 250) {
    Fail("--scanners and --units take 1 to 250");
  }
  return options;
}

QString ScannerName(int scanner) {
  return QStringLiteral("bench-%1").arg(scanner, 3, 10, QLatin1Char('0'));
}

QByteArray StatusPayload(const QString& name, const QDateTime& runStarted) {
  using namespace field;
  std::string payload;
  JsonEncoder json(payload);
  json.StartObject();
  json.Attr(kInstance, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
  json.Attr(kRunStarted, Timestamp{runStarted.toMSecsSinceEpoch()});
  json.Attr(kScanner, name.toStdString());
  json.Attr(kState, "online");
  json.Attr(kTime, Timestamp{QDateTime::currentMSecsSinceEpoch()});
  json.End();
  return QByteArray(payload.data(), static_cast<qsizetype>(payload.size()));
}

FleetUnit MadeUpUnit(int scanner, int unit, const QDateTime& heard, bool silent) {
  FleetUnit state;
  state.unitAddress = (10u << 24) | (static_cast<std::uint32_t>(scanner + 1) << 16) |
                      (static_cast<std::uint32_t>(unit / 250) << 8) |
                      static_cast<std::uint32_t>(unit % 250 + 1);
  // Serial numbers are 16 bits: numbered through the fleet, from 1.
  const int serial = scanner * 250 + unit + 1;
  state.text = "Bench unit " + std::to_string(serial);
  state.serialNumber = serial;
  state.unitId = unit % 200 + 1;
  state.firstHeard = heard.addSecs(-30);
  state.lastHeard = heard;
  state.announcements = 30;
  state.adapters = {0};
  state.silent = silent;
  state.units = {UnitKey{static_cast<std::uint16_t>(serial), static_cast<std::uint8_t>(state.unitId)}};
  return state;
}

// Hands a message over, waiting while the client's queue is full.
void PublishRetained(MqttClient& client, const QByteArray& topic, const QByteArray& payload) {
  constexpr int kQueueLimit = 5000;
  while (!client.Publish(topic, payload, true, kQueueLimit)) {
    if (!client.IsConnected()) Fail("the broker connection was lost");
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const Options options = Parse(QCoreApplication::arguments());

  MqttSettings settings;
  settings.broker.host = options.host;
  settings.broker.port = options.port;
  MqttClient client(settings);
  QString error;
  if (!client.Start(&error)) Fail(error.toStdString());
  if (!client.WaitConnected(std::chrono::steady_clock::now() + 10s)) Fail("no connection to the broker");

  const QDateTime now = QDateTime::currentDateTime();
  std::int64_t handedOverMs = 0;
  int messages = 0;
  if (options.silent) {
    const auto [scanner, unit] = *options.silent;
    const FleetUnit state = MadeUpUnit(scanner, unit, now.addSecs(-10), true);
    handedOverMs = QDateTime::currentMSecsSinceEpoch();
    PublishRetained(client, UnitTopic(options.prefix, ScannerName(scanner), state.unitAddress),
                    UnitStatePayload(state));
    ++messages;
  } else {
    for (int scanner = 0; scanner < options.scanners; ++scanner) {
      const QString name = ScannerName(scanner);
      PublishRetained(client, StatusTopic(options.prefix, name), StatusPayload(name, now.addSecs(-60)));
      ++messages;
      for (int unit = 0; unit < options.unitsPerScanner; ++unit) {
        const FleetUnit state = MadeUpUnit(scanner, unit, now, false);
        PublishRetained(client, UnitTopic(options.prefix, name, state.unitAddress), UnitStatePayload(state));
        ++messages;
      }
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (client.OutstandingMessages() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  const int unsent = client.OutstandingMessages();
  client.Stop();

  std::string line;
  JsonEncoder json(line);
  json.StartObject();
  json.Attr("messages", messages);
  json.Attr("unsent", unsent);
  if (options.silent) json.Attr("handed_over_ms", handedOverMs);
  json.End();
  std::printf("%s\n", line.c_str());
  return unsent == 0 ? 0 : 1;
}
