/*
 * Turns a broker URL into its checked parts and back into text that can be shown. Parsing goes
 * from scheme to host, port, credentials and topic prefix, and stops at the first part it refuses,
 * so a result carries either a URL or an error message. Each level of the prefix must pass the
 * same segment test that other callers can use.
 */
#include "broker_url.h"

#include <QUrl>

namespace {

constexpr int kMqttPort = 1883;
constexpr int kMqttsPort = 8883;
constexpr int kMaxSegmentLength = 128;

ParsedBrokerUrl Failure(const QString& message) {
  return ParsedBrokerUrl{std::nullopt, message};
}

}  // namespace

QString BrokerUrl::Display() const {
  QString text = tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://");
  if (!userName.isEmpty()) text += userName + QLatin1Char('@');
  // An IPv6 host contains colons, so it is bracketed to keep the port apart: ::1 with port 1883
  // shows as [::1]:1883.
  text += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  return text + QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + prefix;
}

bool IsSafeTopicSegment(const QString& segment) {
  if (segment.isEmpty() || segment.size() > kMaxSegmentLength || segment.startsWith(QLatin1Char('$')))
    return false;
  for (const QChar c : segment) {
    const char16_t u = c.unicode();
    if (u == '+' || u == '#' || u == '/' || u < 0x20 || (u >= 0x7F && u <= 0x9F) || c.isSurrogate())
      return false;
  }
  return true;
}

ParsedBrokerUrl ParseBrokerUrl(const QString& text, const std::optional<QString>& environmentPassword) {
  const QString expected = QStringLiteral("mqtt://[user[:password]@]host[:port]/prefix or mqtts://...");
  const QUrl url(text, QUrl::StrictMode);
  // The messages don't quote the text back, because it may hold a password.
  if (!url.isValid())
    return Failure(QStringLiteral("the broker URL is malformed; expected %1").arg(expected));
  BrokerUrl broker;
  if (url.scheme() == QLatin1String("mqtts"))
    broker.tls = true;
  else if (url.scheme() != QLatin1String("mqtt"))
    return Failure(
        QStringLiteral("the broker URL must start with mqtt:// or mqtts://; expected %1").arg(expected));
  broker.host = url.host(QUrl::FullyDecoded);
  if (broker.host.isEmpty())
    return Failure(QStringLiteral("the broker URL names no host; expected %1").arg(expected));
  if (url.hasQuery() || url.hasFragment())
    return Failure(
        QStringLiteral("the broker URL may not have a query or fragment; expected %1").arg(expected));
  // The default applies only when the URL names no port; an explicit 0 comes through and is
  // refused below.
  broker.port = url.port(broker.tls ? kMqttsPort : kMqttPort);
  if (broker.port <= 0) return Failure(QStringLiteral("the broker URL's port must be 1-65535"));
  broker.userName = url.userName(QUrl::FullyDecoded);
  // Tests for the colon, not for a non-empty password: "user:@host" sets an empty password and the
  // environment's is ignored.
  if (url.userInfo().contains(QLatin1Char(':'))) {
    if (broker.userName.isEmpty())
      return Failure(QStringLiteral("the broker URL has a password but no user name"));
    broker.password = url.password(QUrl::FullyDecoded);
  } else if (!broker.userName.isEmpty() && environmentPassword) {
    broker.password = environmentPassword;
  }

  // Decoded before the checks, so %23 is refused as '#' and a%2Fb counts as two levels.
  QString path = url.path(QUrl::FullyDecoded);
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  if (path.isEmpty())
    return Failure(
        QStringLiteral("the broker URL needs a topic prefix after the host, as in mqtt://host/kelo"));
  // Only one leading slash was removed, so "//kelo" and "/kelo/" both yield an empty level and
  // fail.
  for (const QString& level : path.split(QLatin1Char('/'))) {
    if (!IsSafeTopicSegment(level))
      return Failure(QStringLiteral("the broker URL's topic prefix '%1' is not usable: its levels must be "
                                    "non-empty, without '+', '#', control characters or a leading '$'")
                         .arg(path));
  }
  broker.prefix = path;
  return ParsedBrokerUrl{broker, QString()};
}
