#include "terminal_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cmath>

namespace {

const QString kHelpHint = QStringLiteral(" Try --help.");

ParsedCommandLine Failure(const QString& message) {
  ParsedCommandLine parsed;
  parsed.action = ParsedCommandLine::Action::Fail;
  parsed.text = QCoreApplication::applicationName() + QStringLiteral(": ") + message + kHelpHint;
  return parsed;
}

// Seconds, fractions allowed, above 0 and no longer than a signed 64-bit count of milliseconds holds.
std::optional<std::chrono::milliseconds> ParseDuration(const QString& text) {
  bool ok = false;
  const double seconds = text.toDouble(&ok);
  if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e15) return std::nullopt;
  const auto ms = static_cast<std::int64_t>(std::ceil(seconds * 1000));
  return std::chrono::milliseconds(ms);
}

std::optional<std::int64_t> ParseCount(const QString& text) {
  bool ok = false;
  const qlonglong count = text.toLongLong(&ok);
  if (!ok || count <= 0) return std::nullopt;
  return count;
}

}  // namespace

ParsedCommandLine ParseTerminalCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Finds the networked units announcing themselves on every IPv4 adapter and prints what it hears.\n"
      "Without options it opens the scanner window; any option below scans in the terminal instead."));
  const QCommandLineOption helpOption = parser.addHelpOption();
  const QCommandLineOption versionOption = parser.addVersionOption();
  const QCommandLineOption headless(
      QStringLiteral("headless"),
      QStringLiteral(
          "Scan in the terminal, without the window (chosen by itself when there is no display)."));
  const QCommandLineOption json(QStringLiteral("json"),
                                QStringLiteral("Print one JSON object per line instead of text."));
  const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("End after SECONDS."),
                                    QStringLiteral("SECONDS"));
  const QCommandLineOption count(QStringLiteral("count"),
                                 QStringLiteral("End after N accepted announcements."), QStringLiteral("N"));
  const QCommandLineOption sound(QStringLiteral("sound"),
                                 QStringLiteral("Ring the terminal bell for every accepted announcement."));
  const QCommandLineOption adapter(
      QStringLiteral("adapter"),
      QStringLiteral("Scan only adapters that match PATTERN: an interface name glob (eth*), an IPv4 "
                     "address or a CIDR prefix (198.18.0.0/16). Repeatable."),
      QStringLiteral("PATTERN"));
  const QCommandLineOption skipAdapter(
      QStringLiteral("skip-adapter"),
      QStringLiteral("Never scan adapters that match PATTERN (as for --adapter). Repeatable."),
      QStringLiteral("PATTERN"));
  parser.addOptions({headless, json, duration, count, sound, adapter, skipAdapter});

  if (!parser.parse(arguments)) return Failure(parser.errorText());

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
  if (!parser.positionalArguments().isEmpty())
    return Failure(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));

  parsed.options.json = parser.isSet(json);
  parsed.options.sound = parser.isSet(sound);
  if (parser.isSet(duration)) {
    parsed.options.duration = ParseDuration(parser.value(duration));
    if (!parsed.options.duration)
      return Failure(QStringLiteral("--duration needs a number of seconds greater than 0, not '%1'.")
                         .arg(parser.value(duration)));
  }
  if (parser.isSet(count)) {
    parsed.options.count = ParseCount(parser.value(count));
    if (!parsed.options.count)
      return Failure(
          QStringLiteral("--count needs a whole number greater than 0, not '%1'.").arg(parser.value(count)));
  }
  for (const auto& [option, patterns] : {std::pair{&adapter, &parsed.options.adapters.only},
                                         std::pair{&skipAdapter, &parsed.options.adapters.skip}}) {
    for (const QString& value : parser.values(*option)) {
      const std::optional<AdapterPattern> pattern = ParseAdapterPattern(value.toStdString());
      if (!pattern)
        return Failure(QStringLiteral("--%1 needs an interface name glob, an IPv4 address or a CIDR prefix "
                                      "such as 198.18.0.0/16, not '%2'.")
                           .arg(option->names().first(), value));
      patterns->push_back(*pattern);
    }
  }
  parsed.action = ParsedCommandLine::Action::Run;
  return parsed;
}
