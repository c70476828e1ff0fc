#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <optional>

// Where the web server listens and who may read it: --http, --http-token-file (or KELO_HTTP_TOKEN),
// --metrics-open and --metrics-no-units. The sources read metricsUnits too.
struct WebOptions {
  QHostAddress address{QHostAddress::LocalHost};
  quint16 port = 0;
  QByteArray token;          // empty: no token is asked for (loopback only)
  bool metricsOpen = false;  // /metrics without the token
  bool metricsUnits = true;  // /metrics with a series per unit

  bool OnLoopback() const { return address.isLoopback(); }
  // The address as a URL's host part shows it, with the port: 127.0.0.1:8080, [::1]:8080.
  QString Display() const;
};

// What the command line gave for the web server, before it is checked.
struct WebCommandLine {
  std::optional<QString> http;                 // --http [ADDR:]PORT
  std::optional<QString> tokenFile;            // --http-token-file FILE
  std::optional<QByteArray> environmentToken;  // KELO_HTTP_TOKEN, when set
  bool metricsOpen = false;
  bool metricsNoUnits = false;
};

struct ParsedWebOptions {
  std::optional<WebOptions> options;  // none without --http, or on an error
  QString error;                      // one sentence naming the option; never contains the token
};

// Checks the web options and reads the token file. Listening beyond the loopback needs a token; a token
// file that cannot be read, or holds only white space, is refused.
ParsedWebOptions ParseWebOptions(const WebCommandLine& commandLine);
