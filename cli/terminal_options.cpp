/*
 * Turns the terminal mode's command line and a few environment values into a ParsedCommandLine: a
 * text to show, an error, or checked options to run with. ParseTerminalCommandLine registers the
 * option table with Qt's parser, answers help and version, then goes through the options group by
 * group and stops at the first error. The small Parse helpers share one convention: they return an
 * error message, or nothing after writing their result to `out`, which stays untouched on failure.
 * Failure wraps each message into the result that is returned. The environment arrives as a
 * parameter, so the parsing itself reads no variables.
 */
#include "terminal_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSysInfo>
#include <cmath>
#include <limits>

#include "command_words.h"
#include "display_text.h"
#include "terminal_option_table.h"

namespace {

using namespace Qt::StringLiterals;

const QString kHelpHint = QStringLiteral(" Try --help.");
// Seconds a signed 64-bit count of milliseconds holds with room to spare.
constexpr double kMaxSeconds = 1e15;
constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();
// Far beyond any inventory's life, and a day count whose milliseconds a 64-bit count holds.
constexpr int kMaxRetentionDays = 1'000'000;

// The message quotes arguments, which may hold escape sequences or (percent-decoded) NUL characters:
// they are shown as unit texts are.
ParsedCommandLine Failure(const QString& message) {
  ParsedCommandLine parsed;
  parsed.action = ParsedCommandLine::Action::Fail;
  // Escaping comes after the message is put together, so a quoted argument is covered wherever it
  // stands in the text.
  const std::string escaped = EscapeControlCharacters(message.toStdString());
  parsed.text = QCoreApplication::applicationName() + QStringLiteral(": ") + QString::fromStdString(escaped) +
                kHelpHint;
  return parsed;
}

// Seconds, fractions allowed, above 0 and at most kMaxSeconds. Returns the error message, if any.
std::optional<QString> ParseSeconds(const QString& option, const QString& text,
                                    std::optional<std::chrono::milliseconds>& out) {
  bool ok = false;
  const double seconds = text.toDouble(&ok);
  if (!ok || !std::isfinite(seconds) || seconds <= 0)
    return QStringLiteral("--%1 needs a number of seconds greater than 0, not '%2'.").arg(option, text);
  if (seconds > kMaxSeconds)
    return QStringLiteral("--%1 '%2' is too large: at most %3 seconds.")
        .arg(option, text, QString::number(kMaxSeconds, 'f', 0));
  // Rounding up keeps a tiny positive value from becoming zero: 0.0004 s is 0.4 ms and gives 1 ms.
  // The largest value, 10^15 s, gives 10^18 ms, below the 64-bit limit of about 9.2 * 10^18.
  out = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)));
  return std::nullopt;
}

// A whole number above 0 and at most kMaxCount. Returns the error message, if any.
std::optional<QString> ParseCount(const QString& text, std::optional<std::int64_t>& out) {
  bool ok = false;
  const qlonglong count = text.toLongLong(&ok);
  if (ok && count > 0) {
    out = count;
    return std::nullopt;
  }
  // A number that does not fit is told apart from one that is not a whole number above 0.
  bool isNumber = false;
  // Reading the text again as a double sorts the failures: 9223372036854775808 does not fit 64
  // bits but reads as 2^63, so it is too large, while "1.5" and "abc" get the message about whole
  // numbers. "-3" converts well and fails only the test above zero.
  const double value = text.toDouble(&isNumber);
  // kMaxCount as a double rounds up to 2^63, the first whole number too large.
  if (!ok && isNumber && value >= static_cast<double>(kMaxCount))
    return QStringLiteral("--count '%1' is too large: at most %2.").arg(text).arg(kMaxCount);
  return QStringLiteral("--count needs a whole number greater than 0, not '%1'.").arg(text);
}

// Whole days, 0 (for ever) to kMaxRetentionDays. Returns the error message, if any.
std::optional<QString> ParseRetention(const QString& text, int& out) {
  // toInt also fails on a number too large for an int, so such a value gets the same message as
  // one above the limit.
  bool ok = false;
  const int days = text.toInt(&ok);
  if (!ok || days < 0 || days > kMaxRetentionDays)
    return QStringLiteral("--retention needs a whole number of days from 0 (for ever) to %1, not '%2'.")
        .arg(kMaxRetentionDays)
        .arg(text);
  out = days;
  return std::nullopt;
}

// The broker URL of --publish or --fleet; the password may come from KELO_MQTT_PASSWORD instead.
std::optional<QString> ParseBroker(const QString& option, const QString& text,
                                   const std::optional<QString>& environmentPassword,
                                   std::optional<BrokerUrl>& out) {
  ParsedBrokerUrl parsed = ParseBrokerUrl(text, environmentPassword);
  // This check must come first, because the next one looks into the URL.
  if (!parsed.url) return QStringLiteral("--%1: %2.").arg(option, parsed.error);
  // A password meant for the broker that would silently go unused.
  if (environmentPassword && parsed.url->userName.isEmpty())
    return QStringLiteral("--%1: KELO_MQTT_PASSWORD is set, but the URL names no user for it.").arg(option);
  out = std::move(parsed.url);
  return std::nullopt;
}

}  // namespace

CommandLineEnvironment CommandLineEnvironment::OfThisProcess() {
  CommandLineEnvironment environment;
  // A variable is copied only when it is set, which lets ParseBroker tell a password that was
  // given from none at all.
  if (qEnvironmentVariableIsSet("KELO_MQTT_PASSWORD"))
    environment.mqttPassword = qEnvironmentVariable("KELO_MQTT_PASSWORD");
  if (qEnvironmentVariableIsSet("KELO_HTTP_TOKEN")) environment.httpToken = qgetenv("KELO_HTTP_TOKEN");
  environment.hostName = QSysInfo::machineHostName();
  return environment;
}

// The order of the steps matters: information requests come before any error, --publish and
// --fleet are settled before the TLS options that depend on them, and the action becomes Run only
// at the end. Each failure returns a fresh result, so options filled in up to then are dropped.
ParsedCommandLine ParseTerminalCommandLine(const QStringList& arguments,
                                           const CommandLineEnvironment& environment) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Finds the networked units announcing themselves on every IPv4 adapter and prints what it hears.\n"
      "Without options it opens the scanner window; any option below scans in the terminal instead."));
  const QCommandLineOption helpOption = parser.addHelpOption();
  const QCommandLineOption versionOption = parser.addVersionOption();
  for (const TerminalOptionEntry& entry : TerminalOptionTable())
    parser.addOption(entry.ToCommandLineOption());
  // These names must match the table's long names exactly: asked for a name it does not know, the
  // parser only prints a warning and answers as if the option were absent. Several also serve as
  // the option name in error messages.
  const QString json = u"json"_s;
  const QString duration = u"duration"_s;
  const QString count = u"count"_s;
  const QString sound = u"sound"_s;
  const QString colour = u"color"_s;
  const QString silence = u"silence"_s;
  const QString adapter = u"adapter"_s;
  const QString skipAdapter = u"skip-adapter"_s;
  const QString publish = u"publish"_s;
  const QString name = u"name"_s;
  const QString publishAnnouncements = u"publish-announcements"_s;
  const QString fleet = u"fleet"_s;
  const QString mqttCa = u"mqtt-ca"_s;
  const QString mqttCert = u"mqtt-cert"_s;
  const QString mqttKey = u"mqtt-key"_s;
  const QString onEvent = u"on-event"_s;
  const QString inventory = u"inventory"_s;
  const QString noInventory = u"no-inventory"_s;
  const QString retention = u"retention"_s;
  const QString http = u"http"_s;
  const QString httpTokenFile = u"http-token-file"_s;
  const QString metricsOpen = u"metrics-open"_s;
  const QString metricsNoUnits = u"metrics-no-units"_s;

  // Help and version win over whatever else is given, errors in the rest included.
  const bool valid = parser.parse(arguments);

  // Prints the help with the toolkit's options and exits 0; nothing has been opened yet. The rest of
  // the command line is left out, so that its errors cannot end the process instead.
  if (parser.isSet(QStringLiteral("help-all")))
    parser.process(QStringList{arguments.value(0), QStringLiteral("--help-all")});

  ParsedCommandLine parsed;
  if (parser.isSet(helpOption)) {
    parsed.action = ParsedCommandLine::Action::ShowHelp;
    parsed.text = parser.helpText();
    return parsed;
  }
  if (parser.isSet(versionOption)) {
    parsed.action = ParsedCommandLine::Action::ShowVersion;
    parsed.text = QCoreApplication::applicationName() + QLatin1Char(' ') +
                  QCoreApplication::applicationVersion() + QLatin1Char('\n');
    return parsed;
  }
  if (!valid) return Failure(parser.errorText());
  if (!parser.positionalArguments().isEmpty())
    return Failure(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));

  parsed.options.json = parser.isSet(json);
  parsed.options.sound = parser.isSet(sound);
  // Without --color this is the table's default, "auto", which passes the tests below and leaves
  // the colour setting at its initial value.
  const QString when = parser.value(colour);
  if (when == QLatin1String("always"))
    parsed.options.colour = TerminalOptions::Colour::Always;
  else if (when == QLatin1String("never"))
    parsed.options.colour = TerminalOptions::Colour::Never;
  else if (when != QLatin1String("auto"))
    return Failure(QStringLiteral("--color needs auto, always or never, not '%1'.").arg(when));
  if (parser.isSet(duration)) {
    if (auto error = ParseSeconds(duration, parser.value(duration), parsed.options.duration))
      return Failure(*error);
  }
  if (parser.isSet(count)) {
    if (auto error = ParseCount(parser.value(count), parsed.options.count)) return Failure(*error);
  }
  if (parser.isSet(silence)) {
    if (auto error = ParseSeconds(silence, parser.value(silence), parsed.options.silence))
      return Failure(*error);
  }

  if (parser.isSet(publish) && parser.isSet(fleet))
    return Failure(QStringLiteral("--publish and --fleet exclude each other."));
  if (parser.isSet(publish)) {
    if (auto error =
            ParseBroker(publish, parser.value(publish), environment.mqttPassword, parsed.options.publish))
      return Failure(*error);
    // The host name stands in only when --name is absent, and it must pass the same test. As this
    // happens only under --publish, an unsuitable host name does not stop a plain scan.
    parsed.options.name = parser.isSet(name) ? parser.value(name) : environment.hostName;
    if (!IsSafeTopicSegment(parsed.options.name))
      return Failure(
          QStringLiteral("--name: '%1' cannot be a topic level: give 1-128 characters without '/', "
                         "'+', '#', control characters or a leading '$'.")
              .arg(parser.isSet(name) ? parser.value(name) : QStringLiteral("(the host name)")));
    parsed.options.publishAnnouncements = parser.isSet(publishAnnouncements);
  } else if (parser.isSet(name) || parser.isSet(publishAnnouncements)) {
    return Failure(QStringLiteral("--name and --publish-announcements need --publish."));
  }
  if (parser.isSet(fleet)) {
    if (auto error = ParseBroker(fleet, parser.value(fleet), environment.mqttPassword, parsed.options.fleet))
      return Failure(*error);
    // The fleet view shows what scanners publish; it scans nothing itself.
    for (const QString& scanOnly : {sound, colour, silence, adapter, skipAdapter}) {
      // Asking isSet rather than comparing values matters for --color, whose default would
      // otherwise look like a given option.
      if (parser.isSet(scanOnly))
        return Failure(QStringLiteral("--%1 is for scanning; --fleet does not take it.").arg(scanOnly));
    }
  }
  // At most one of the two is set, as both together were refused above. The pointer stays null
  // without a broker, so the TLS options are then refused too.
  const BrokerUrl* broker = parsed.options.publish ? &*parsed.options.publish
                            : parsed.options.fleet ? &*parsed.options.fleet
                                                   : nullptr;
  if ((parser.isSet(mqttCa) || parser.isSet(mqttCert) || parser.isSet(mqttKey)) && !(broker && broker->tls))
    return Failure(QStringLiteral(
        "--mqtt-ca, --mqtt-cert and --mqtt-key need an mqtts:// URL for --publish or --fleet."));
  if (parser.isSet(mqttCert) != parser.isSet(mqttKey))
    return Failure(QStringLiteral("--mqtt-cert and --mqtt-key go together."));
  parsed.options.mqttCa = parser.value(mqttCa);
  parsed.options.mqttCert = parser.value(mqttCert);
  parsed.options.mqttKey = parser.value(mqttKey);

  // The pairs hold addresses, so the patterns land in the options themselves and not in copies.
  // Repeated options keep their command-line order.
  for (const auto& [option, patterns] : {std::pair{&adapter, &parsed.options.adapters.only},
                                         std::pair{&skipAdapter, &parsed.options.adapters.skip}}) {
    for (const QString& value : parser.values(*option)) {
      const std::optional<AdapterPattern> pattern = ParseAdapterPattern(value.toStdString());
      if (!pattern)
        return Failure(QStringLiteral("--%1 needs an interface name glob, an IPv4 address or a CIDR prefix "
                                      "such as 198.18.0.0/16, not '%2'.")
                           .arg(*option, value));
      patterns->push_back(*pattern);
    }
  }
  for (const QString& command : parser.values(onEvent)) {
    // The words serve only to check the command early; the text is stored unsplit.
    const std::optional<QStringList> words = SplitCommandWords(command);
    if (!words)
      return Failure(
          QStringLiteral("--on-event: a quote is not closed or a backslash ends '%1'.").arg(command));
    if (words->isEmpty() || words->first().isEmpty())
      return Failure(QStringLiteral("--on-event needs a command, not '%1'.").arg(command));
    parsed.options.onEvent.append(command);
  }
  // This has to ask isSet, since --retention has a value even when it is not given.
  if (parser.isSet(noInventory) && (parser.isSet(inventory) || parser.isSet(retention)))
    return Failure(
        QStringLiteral("--no-inventory keeps none: it takes neither --inventory nor --retention."));
  parsed.options.inventory.enabled = !parser.isSet(noInventory);
  parsed.options.inventory.path = parser.value(inventory);
  // An empty path otherwise means that no --inventory was given, so an explicit empty one must not
  // pass for the default.
  if (parser.isSet(inventory) && parsed.options.inventory.path.isEmpty())
    return Failure(QStringLiteral("--inventory needs a file name."));
  // Runs without --retention too, on the table's default of "90".
  if (auto error = ParseRetention(parser.value(retention), parsed.options.inventory.retentionDays))
    return Failure(*error);
  WebCommandLine web;
  if (parser.isSet(http)) web.http = parser.value(http);
  if (parser.isSet(httpTokenFile)) web.tokenFile = parser.value(httpTokenFile);
  web.environmentToken = environment.httpToken;
  web.metricsOpen = parser.isSet(metricsOpen);
  web.metricsNoUnits = parser.isSet(metricsNoUnits);
  // Called without --http as well, so ParseWebOptions also sees web options given on their own.
  ParsedWebOptions parsedWeb = ParseWebOptions(web);
  if (!parsedWeb.error.isEmpty()) return Failure(parsedWeb.error);
  parsed.options.web = std::move(parsedWeb.options);
  parsed.action = ParsedCommandLine::Action::Run;
  return parsed;
}
