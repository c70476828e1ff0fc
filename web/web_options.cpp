/*
 * Checks the web server's command line and turns it into options the server can use.
 * ParseWebOptions first settles whether a server is wanted, then parses the listen address, then
 * takes the token from a file or the environment, and last tests the two against each other. The
 * first problem ends the work with one message, and no partly filled options are handed back.
 */
#include "web_options.h"

#include <QFile>
#include <algorithm>

namespace {

// [ADDR:]PORT, ADDR an IPv4 address or an IPv6 one in brackets. Returns the error message, if any.
std::optional<QString> ParseListenAddress(const QString& text, WebOptions& out) {
  const QString bad =
      QStringLiteral(
          "--http needs [ADDR:]PORT, a port from 1 to 65535 after an optional IPv4 address or "
          "[IPv6] address, not '%1'.")
          .arg(text);
  // The last colon separates the port, as an IPv6 address has colons of its own: [::1]:8080 splits
  // into [::1] and 8080. Without a colon the whole text is the port and the address keeps its
  // loopback default.
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  const QString portText = colon < 0 ? text : text.mid(colon + 1);
  // Checking the characters first refuses signs and spaces, and five digits at most cannot
  // overflow the conversion. Text that fails becomes port 0, so one range test covers it along
  // with 0 and 70000.
  const bool digits = !portText.isEmpty() && portText.size() <= 5 &&
                      std::all_of(portText.begin(), portText.end(), [](QChar c) { return c.isDigit(); });
  const uint port = digits ? portText.toUInt() : 0;
  if (port == 0 || port > 65535) return bad;
  out.port = static_cast<quint16>(port);
  if (colon < 0) return std::nullopt;
  QString host = text.left(colon);
  const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
  if (bracketed) host = host.mid(1, host.size() - 2);
  QHostAddress address;
  // Takes numeric addresses only; a host name is not looked up and is refused.
  if (!address.setAddress(host)) return bad;
  // An IPv6 address is written in brackets, so that its colons are not taken for the port's.
  if ((address.protocol() == QAbstractSocket::IPv6Protocol) != bracketed) return bad;
  out.address = address;
  return std::nullopt;
}

// White space at both ends is dropped, so a newline at the end of the file does not become part of
// the token. The error is tested again after reading, because readAll has no way to report a
// failure in its result.
std::optional<QString> ReadTokenFile(const QString& path, QByteArray& token) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("--http-token-file: cannot read '%1': %2.").arg(path, file.errorString());
  token = file.readAll().trimmed();
  if (file.error() != QFileDevice::NoError)
    return QStringLiteral("--http-token-file: cannot read '%1': %2.").arg(path, file.errorString());
  if (token.isEmpty()) return QStringLiteral("--http-token-file: '%1' holds no token.").arg(path);
  return std::nullopt;
}

ParsedWebOptions Failure(const QString& error) {
  return ParsedWebOptions{std::nullopt, error};
}

}  // namespace

QString WebOptions::Display() const {
  const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                           ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                           : address.toString();
  return host + QLatin1Char(':') + QString::number(port);
}

ParsedWebOptions ParseWebOptions(const WebCommandLine& commandLine) {
  if (!commandLine.http) {
    // A token in the environment is not counted here: the variable may be set for other runs, and
    // alone it asks for nothing.
    if (commandLine.tokenFile || commandLine.metricsOpen || commandLine.metricsNoUnits)
      return Failure(QStringLiteral("--http-token-file, --metrics-open and --metrics-no-units need --http."));
    // No options and an empty error together mean that no web server was asked for, which callers
    // must tell apart from a failure.
    return {};
  }
  WebOptions options;
  if (auto error = ParseListenAddress(*commandLine.http, options)) return Failure(*error);
  if (commandLine.tokenFile && commandLine.environmentToken)
    return Failure(QStringLiteral("--http-token-file: KELO_HTTP_TOKEN is set as well; give the token once."));
  if (commandLine.tokenFile) {
    if (auto error = ReadTokenFile(*commandLine.tokenFile, options.token)) return Failure(*error);
  } else if (commandLine.environmentToken) {
    // A variable that is set but blank is an error, even on the loopback, and is not treated as if
    // it were unset.
    options.token = commandLine.environmentToken->trimmed();
    if (options.token.isEmpty()) return Failure(QStringLiteral("--http: KELO_HTTP_TOKEN holds no token."));
  }
  if (!options.OnLoopback() && options.token.isEmpty())
    return Failure(
        QStringLiteral("--http %1 listens beyond the loopback: give a token with --http-token-file "
                       "or KELO_HTTP_TOKEN.")
            .arg(*commandLine.http));
  options.metricsOpen = commandLine.metricsOpen;
  options.metricsUnits = !commandLine.metricsNoUnits;
  return ParsedWebOptions{options, {}};
}
