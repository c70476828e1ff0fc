/*
 * Checks a request in a fixed order: first the Host header, then whether a token is needed, then
 * the bearer header, the query's token and the cookie. The first credential found in that order
 * settles the verdict. Tokens and session values are compared as digests.
 */
#include "request_guard.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <algorithm>
#include <array>

namespace {

const QByteArray kCookieName = "kelo_session";
const QByteArray kBearer = "Bearer ";

// Digests have one length whatever the text, so the size test in SameDigest says nothing about how
// long the token is.
QByteArray Digest(const QByteArray& text) {
  return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

// Compares digests of equal length in time that does not depend on where they differ.
bool SameDigest(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// Eight 32-bit words are 32 random bytes, written as 64 hex digits, which need no quoting in a
// cookie.
QByteArray RandomSession() {
  std::array<quint32, 8> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex();
}

// The host without its port: "[::1]:8080" gives "[::1]", "localhost:80" gives "localhost". A port that is
// not a number leaves the whole text, which then names no loopback.
QByteArray WithoutPort(const QByteArray& host) {
  const qsizetype colon = host.lastIndexOf(':');
  // In "[::1]" the last colon lies inside the brackets and starts no port.
  if (colon < 0 || host.lastIndexOf(']') > colon) return host;
  const QByteArray port = host.mid(colon + 1);
  const bool digits = !port.isEmpty() && port.size() <= 5 &&
                      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits ? host.left(colon) : host;
}

}  // namespace

RequestGuard::RequestGuard(const WebOptions& options)
    : m_checkHost(options.OnLoopback()),
      m_loopbackNames{"127.0.0.1", "localhost", "[::1]"},
      m_tokenDigest(options.token.isEmpty() ? QByteArray() : Digest(options.token)),
      m_session(RandomSession()) {
  // The server's own displayed address, less its port, is accepted as well.
  const QByteArray own = options.Display().toLatin1();
  m_loopbackNames.append(WithoutPort(own));
}

RequestGuard::Verdict RequestGuard::Check(const QHttpServerRequest& request, bool tokenFree) const {
  // Tested before tokenFree, so a resource served without the token still needs a fitting Host on
  // the loopback.
  if (m_checkHost && !HostAllowed(request.value("Host"))) return {Outcome::WrongHost, {}, {}};
  if (m_tokenDigest.isEmpty() || tokenFree) return {};
  const QByteArray authorization = request.value("Authorization");
  // A bearer header settles the matter: if its token is wrong, neither the query nor the cookie is
  // looked at.
  if (authorization.startsWith(kBearer))
    return TokenMatches(authorization.mid(kBearer.size()).trimmed()) ? Verdict{}
                                                                     : Verdict{Outcome::Unauthorized, {}, {}};
  QUrlQuery query = request.query();
  if (query.hasQueryItem(QStringLiteral("token"))) {
    if (!TokenMatches(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8()))
      return {Outcome::Unauthorized, {}, {}};
    query.removeAllQueryItems(QStringLiteral("token"));
    // Rebuilt from the path and the remaining query only: /a?token=x&b=1 leads to /a?b=1, and
    // without other items the question mark goes too.
    QUrl target;
    target.setPath(request.url().path());
    if (!query.isEmpty()) target.setQuery(query);
    return {Outcome::SetCookie, target.toEncoded(),
            kCookieName + '=' + m_session + "; Path=/; HttpOnly; SameSite=Strict"};
  }
  if (SessionMatches(request.value("Cookie"))) return {};
  return {Outcome::Unauthorized, {}, {}};
}

bool RequestGuard::HostAllowed(const QByteArray& host) const {
  return m_loopbackNames.contains(WithoutPort(host).toLower());
}

bool RequestGuard::TokenMatches(const QByteArray& candidate) const {
  return SameDigest(Digest(candidate), m_tokenDigest);
}

bool RequestGuard::SessionMatches(const QByteArray& cookieHeader) const {
  // Every pair is looked at, with no stop at the first match; one matching cookie among several of
  // this name is enough.
  bool matches = false;
  for (const QByteArray& pair : cookieHeader.split(';')) {
    const QByteArray trimmed = pair.trimmed();
    if (trimmed.startsWith(kCookieName + '='))
      matches |= SameDigest(Digest(trimmed.mid(kCookieName.size() + 1)), Digest(m_session));
  }
  return matches;
}
