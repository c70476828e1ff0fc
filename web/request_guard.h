#pragma once

#include <QByteArray>
#include <QHttpServerRequest>
#include <QList>

#include "web_options.h"

// Decides who may read the server. On the loopback the Host header must name the loopback, so that a
// page of another site cannot reach the server through a name that resolves to 127.0.0.1. With a token
// every request must show it: as a bearer token, as the cookie this guard hands out, or once as ?token=,
// which is answered with the cookie and a redirect to the same address without the token.
class RequestGuard {
 public:
  enum class Outcome { Allowed, WrongHost, Unauthorized, SetCookie };
  struct Verdict {
    Outcome outcome = Outcome::Allowed;
    QByteArray location;   // SetCookie: where to go instead (the same path and query, without the token)
    QByteArray setCookie;  // SetCookie: the Set-Cookie header's value
  };

  explicit RequestGuard(const WebOptions& options);

  // `tokenFree`: the resource is served without the token (/metrics with --metrics-open).
  Verdict Check(const QHttpServerRequest& request, bool tokenFree) const;

 private:
  bool HostAllowed(const QByteArray& host) const;
  bool TokenMatches(const QByteArray& candidate) const;
  bool SessionMatches(const QByteArray& cookieHeader) const;

  bool m_checkHost;
  QList<QByteArray> m_loopbackNames;  // what the Host header may name on the loopback, without the port
  QByteArray m_tokenDigest;           // empty: no token is asked for
  QByteArray m_session;               // the cookie's value: random, and new for every server
};
