#pragma once

#include <QAbstractHttpServer>
#include <QString>
#include <chrono>
#include <optional>

#include "event_streams.h"
#include "request_guard.h"
#include "web_options.h"
#include "web_source.h"

class BoundedTcpServer;

// The program's HTTP server: the page (/, /app.js, /style.css from the resources under :/web/), the JSON
// API (/api/units, /api/adapters, /api/scanners), the live event stream (/api/events, Server-Sent Events)
// and /metrics, all from one WebSource. Only GET and HEAD are answered. Every request passes the
// RequestGuard first; every response carries the browser safeguards (http_response.h).
class WebServer : public QAbstractHttpServer {
  Q_OBJECT

 public:
  static constexpr int kMaxConnections = 64;
  static constexpr std::chrono::milliseconds kRequestDeadline{10'000};

  // `requestDeadline`: how long a connection may take to send a request's headers, or stay idle
  // between requests.
  WebServer(const WebOptions& options, WebSource& source,
            std::chrono::milliseconds requestDeadline = kRequestDeadline, QObject* parent = nullptr);
  ~WebServer() override;

  // Starts listening where the options say. Returns why it cannot, naming the address.
  std::optional<QString> Listen();

  // The port listened on (the one asked for, or the one chosen for port 0).
  quint16 Port() const;
  int StreamCount() const { return m_streams.Count(); }
  int ConnectionCount() const;

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  // Answers `path`; false when it is an event stream left open.
  bool Answer(const QString& path, const QHttpServerRequest& request, QHttpServerResponder& responder);
  void OpenStream(const QHttpServerRequest& request, QHttpServerResponder&& responder);
  // The metrics as the source last rendered them, gzip-compressed once for every scrape that takes it;
  // empty when they could not be compressed.
  const QByteArray& GzipMetrics();

  WebOptions m_options;
  WebSource& m_source;
  RequestGuard m_guard;
  BoundedTcpServer* m_tcpServer;
  EventStreams m_streams;
  QByteArray m_metricsCompressedFrom;  // the rendering m_metricsGzip holds
  QByteArray m_metricsGzip;
};
