#include "fleet_mode.h"

#include <unistd.h>

#include <QTimer>
#include <memory>

#include "fleet_view.h"
#include "fleet_writer.h"
#include "mqtt_client.h"
#include "mqtt_settings.h"
#include "run_deadline.h"
#include "termination_signals.h"

namespace {

void Notice(const QString& text) {
  std::fprintf(stderr, "keloscanner: %s\n", qPrintable(text));
}

}  // namespace

int RunFleetView(const TerminalOptions& options, QCoreApplication& app) {
  const BrokerUrl& broker = *options.fleet;
  FleetView view(broker.prefix);
  std::unique_ptr<FleetWriter> writer;
  if (options.json)
    writer = std::make_unique<FleetJsonWriter>(stdout);
  else
    writer = std::make_unique<FleetTextWriter>(stdout, view, isatty(STDOUT_FILENO) != 0);

  std::int64_t updates = 0;
  QObject::connect(&view, &FleetView::unitChanged, &view, [&](const FleetRow& row) {
    if (options.count && updates >= *options.count) return;
    writer->UnitChanged(row);
    if (options.count && ++updates >= *options.count) app.exit(0);
  });
  QObject::connect(&view, &FleetView::unitCleared, &view, [&](const QString& scanner, std::uint32_t address) {
    writer->UnitCleared(scanner, address);
  });
  QObject::connect(&view, &FleetView::scannerOnline, &view,
                   [&](const QString& scanner) { writer->ScannerChanged(scanner, true); });
  QObject::connect(&view, &FleetView::scannerOffline, &view,
                   [&](const QString& scanner) { writer->ScannerChanged(scanner, false); });

  MqttClient client(MqttSettingsFrom(options, broker));
  client.SetSubscriptions(view.Subscriptions());
  QObject::connect(&client, &MqttClient::messageReceived, &view, &FleetView::OnMessage);
  bool reportedDown = false;
  QObject::connect(&client, &MqttClient::connected, &view, [&] {
    reportedDown = false;
    Notice(QStringLiteral("reading the fleet at %1").arg(broker.Display()));
    if (broker.SendsPasswordInClear())
      Notice(QStringLiteral(
          "warning: the password travels to the broker unencrypted; use mqtts:// beyond a trusted network"));
  });
  QObject::connect(&client, &MqttClient::disconnected, &view, [&](const QString& reason) {
    if (reportedDown) return;
    reportedDown = true;
    Notice(reason + QStringLiteral("; trying again"));
  });
  QObject::connect(&client, &MqttClient::failed, &view, [&](const QString& message) {
    Notice(message);
    app.exit(1);
  });
  QString error;
  if (!client.Start(&error)) {
    Notice(error);
    return 1;
  }

  TerminationSignals termination([&app](int) { app.exit(0); });
  std::unique_ptr<RunDeadline> deadline;
  if (options.duration) deadline = std::make_unique<RunDeadline>(*options.duration, [&app] { app.exit(0); });
  const int status = app.exec();
  client.Stop();
  if (status != 0) return status;
  writer->Summary(view);
  return 0;
}
