#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

#include "adapter_filter.h"
#include "broker_url.h"
#include "inventory_choice.h"
#include "web_options.h"

// How the user asked the terminal scanner to run.
struct TerminalOptions {
  enum class Colour { Auto, Always, Never };
  bool json = false;
  Colour colour = Colour::Auto;
  bool sound = false;
  std::optional<std::chrono::milliseconds> duration;  // end after this long
  std::optional<std::int64_t> count;                  // end after this many accepted announcements
  std::optional<std::chrono::milliseconds> silence;   // fixed silence threshold for every unit

  // Many segments: publishing this scanner's state to a broker, or the fleet view reading it back.
  std::optional<BrokerUrl> publish;
  std::optional<BrokerUrl> fleet;
  QString name;  // this scanner's topic level, the host name by default
  bool publishAnnouncements = false;
  QString mqttCa;
  QString mqttCert;
  QString mqttKey;
  AdapterFilter adapters;         // --adapter and --skip-adapter
  QStringList onEvent;            // commands run for every event, as given
  InventoryChoice inventory;      // --inventory, --no-inventory and --retention
  std::optional<WebOptions> web;  // --http and the options that go with it
};

struct ParsedCommandLine {
  enum class Action { Run, ShowHelp, ShowVersion, Fail };
  Action action = Action::Fail;
  TerminalOptions options;
  QString text;  // the help text, the version line or the one-line error
};

// What the command line's meaning takes from outside it: the broker password and web token variables and
// the host name that --publish names the scanner by when --name is not given.
struct CommandLineEnvironment {
  std::optional<QString> mqttPassword;  // KELO_MQTT_PASSWORD, when set
  QString hostName;
  std::optional<QByteArray> httpToken;  // KELO_HTTP_TOKEN, when set

  // This process's environment and host name.
  static CommandLineEnvironment OfThisProcess();
};

// Parses the whole command line (program name first) with the toolkit's parser. Needs the
// QCoreApplication, whose name and version the help and version texts show. --help-all, whose text
// (the toolkit's own options included) only the toolkit can make, is printed here and ends the
// process with status 0.
ParsedCommandLine ParseTerminalCommandLine(
    const QStringList& arguments,
    const CommandLineEnvironment& environment = CommandLineEnvironment::OfThisProcess());
