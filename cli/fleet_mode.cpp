/*
 * Runs the whole fleet view on one event loop. Messages from the MQTT client go into the view,
 * whose signals drive the writer; the optional inventory sends its events to the writer and then
 * to the event commands. All of these are connected before the client starts, so that the first
 * message already finds them. The slots hold this function's locals by reference, which works
 * because exec() returns before the locals go. After the loop come the closing steps, in an order
 * that matters, and the choice of exit status.
 */
#include "fleet_mode.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "event_commands.h"
#include "fleet_inventory.h"
#include "fleet_view.h"
#include "fleet_web_source.h"
#include "fleet_writer.h"
#include "inventory_command_event.h"
#include "mqtt_client.h"
#include "mqtt_settings.h"
#include "notice.h"
#include "output_hangup_watch.h"
#include "run_deadline.h"
#include "termination_signals.h"
#include "web_serving.h"

namespace {

// The terminal's size, read afresh for every redraw: a resized window gets a table that fits it.
TerminalSize StandardOutputSize() {
  winsize size{};
  // An empty result is the default of TerminalSize, 80 by 24, used when the size cannot be read or
  // is reported as zero.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  return {size.ws_col, size.ws_row};
}

}  // namespace

int RunFleetView(const TerminalOptions& options, QCoreApplication& app) {
  // A reader that goes away shows as EPIPE on the next write, or as a hang-up on the watch below,
  // both of which end the run on the event loop; the signal would end it without a word.
  std::signal(SIGPIPE, SIG_IGN);
  const BrokerUrl& broker = *options.fleet;
  FleetView view(broker.prefix);
  std::unique_ptr<FleetWriter> writer;
  if (options.json)
    writer = std::make_unique<FleetJsonWriter>(stdout);
  else
    writer = std::make_unique<FleetTextWriter>(stdout, view, isatty(STDOUT_FILENO) != 0, StandardOutputSize);
  // The two ways the output can end are kept apart because the run ends differently: by SIGPIPE
  // for a reader that left, with status 1 for another error. quit() itself gives status 0, so both
  // are checked after the loop.
  bool readerGone = false;
  int outputFailure = 0;
  writer->OnWriteError([&app, &readerGone, &outputFailure](int error) {
    if (error == EPIPE)
      readerGone = true;
    else
      outputFailure = error;
    app.quit();
  });
  OutputHangupWatch readerWatch(STDOUT_FILENO, [&app, &readerGone] {
    readerGone = true;
    app.quit();
  });

  // Counts toward --count. With --count 2, the second update is written, makes this 2 and asks the
  // loop to exit. The loop may still deliver updates before it stops, and the first check in the
  // slot drops them.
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
  QObject::connect(&view, &FleetView::scannerClash, &view,
                   [&](const QString& scanner) { writer->ScannerClash(scanner); });
  QObject::connect(&view, &FleetView::limitReached, &view, [] {
    Notice(QStringLiteral("the fleet view holds at most %1 scanners and %2 units: messages beyond are "
                          "skipped and counted")
               .arg(FleetLimits{}.scanners)
               .arg(FleetLimits{}.units));
  });

  std::unique_ptr<EventCommands> eventCommands;
  if (!options.onEvent.isEmpty())
    eventCommands = std::make_unique<EventCommands>(
        options.onEvent, [](const QString& message) { Notice(QStringLiteral("--on-event: ") + message); });
  std::unique_ptr<FleetInventory> inventory;
  if (options.inventory.enabled) {
    inventory = std::make_unique<FleetInventory>(view, options.inventory);
    // The inventory is not kept, and the view goes on: one line says why, and with --json one event.
    const auto reportInventoryError = [&writer, &inventory] {
      Notice(inventory->Error());
      writer->InventoryError(inventory->Path(), inventory->ErrorReason(), QDateTime::currentDateTime());
    };
    // Nothing is connected to `failed` while the constructor runs, so an inventory that does not
    // track from the start is reported here.
    if (!inventory->IsTracking()) reportInventoryError();
    if (!inventory->Notice().isEmpty()) Notice(inventory->Notice());
    QObject::connect(inventory.get(), &FleetInventory::failed, &view, reportInventoryError);
    QObject::connect(inventory.get(), &FleetInventory::eventsReported, &view,
                     [&writer, &eventCommands](const std::vector<InventoryEvent>& events) {
                       writer->InventoryEvents(events);
                       if (!eventCommands) return;
                       for (const InventoryEvent& event : events)
                         eventCommands->Run(InventoryCommandEvent(event));
                     });
  }

  std::unique_ptr<FleetWebSource> webSource;
  std::unique_ptr<WebServer> webServer;
  if (options.web) {
    // The inventory pointer is null when none is kept.
    webSource = std::make_unique<FleetWebSource>(view, inventory.get(), options.web->metricsUnits);
    webServer = StartWebServer(*options.web, *webSource);
    if (!webServer) return 1;
  }

  MqttClient client(MqttSettingsFrom(options, broker));
  client.SetSubscriptions(view.Subscriptions());
  QObject::connect(&client, &MqttClient::messageReceived, &view, &FleetView::OnMessage);
  // Limits the notices to one per outage: further `disconnected` signals stay silent until
  // `connected` clears this.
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
  // The only slot that leaves the loop with a status other than 0, which skips the summary below.
  QObject::connect(&client, &MqttClient::failed, &view, [&](const QString& message) {
    Notice(message);
    app.exit(1);
  });
  QString error;
  if (!client.Start(&error)) {
    Notice(error);
    return 1;
  }

  // A signal and the deadline both exit with 0, so the closing summary is still written after
  // them.
  TerminationSignals termination([&app](int) { app.exit(0); });
  std::unique_ptr<RunDeadline> deadline;
  if (options.duration) deadline = std::make_unique<RunDeadline>(*options.duration, [&app] { app.exit(0); });
  const int status = app.exec();
  // The client stops first, so that the closing steps work on a view it no longer feeds. The
  // inventory finishes before the commands, since events it reports while finishing go to
  // eventCommands->Run().
  client.Stop();
  if (inventory && !readerGone && outputFailure == 0) inventory->Finish();
  if (eventCommands) eventCommands->Finish();
  if (status != 0) return status;  // the broker refused us; the reason is on standard error
  if (!readerGone && outputFailure == 0) {
    // Without a tracked inventory this stays unset, and the writers leave missing units out
    // altogether. That differs from an empty list, which is still handed to them.
    std::optional<std::vector<MissingUnit>> missing;
    if (inventory && inventory->IsTracking()) missing = inventory->MissingUnits();
    writer->Summary(view, missing);
  }
  if (readerGone) {
    // Ends as one killed by SIGPIPE would: the status a shell shows as 141.
    std::signal(SIGPIPE, SIG_DFL);
    // The signal has been ignored since the start of the run; without the default action restored
    // just above, raising it would do nothing.
    std::raise(SIGPIPE);
  }
  if (outputFailure != 0) {
    Notice(QStringLiteral("cannot write to standard output: %1")
               .arg(QString::fromLocal8Bit(std::strerror(outputFailure))));
    return 1;
  }
  return 0;
}
