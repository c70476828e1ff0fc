/*
 * Answers HTTP requests from a WebSource and from page files built into the program's resources.
 * handleRequest puts each request through the guard first, and only an allowed one reaches Answer,
 * which picks the body by path. Ordinary replies are written at once and the connection then waits
 * for its next request. An event stream instead moves its responder into m_streams, and from then
 * on the source's signals drive what is written to it. Nothing is served until Listen succeeds.
 */
#include "web_server.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrlQuery>
#include <algorithm>
#include <iterator>

#include "bounded_tcp_server.h"
#include "gzip_encoding.h"
#include "http_response.h"

namespace {

using Status = QHttpServerResponder::StatusCode;

const QByteArray kJson = "application/json";
const QByteArray kText = "text/plain; charset=utf-8";
const QByteArray kMetrics = "text/plain; version=0.0.4; charset=utf-8";
const QByteArray kEventStream = "text/event-stream";
// How long a reader waits before it opens a stream again that broke off.
const QByteArray kStreamStart = "retry: 1000\n\n";

struct PageFile {
  const char* path;
  const char* resource;
  const char* contentType;
};
constexpr PageFile kPageFiles[] = {
    {"/", ":/web/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    {"/style.css", ":/web/style.css", "text/css; charset=utf-8"},
};

HttpBody Text(const QByteArray& text) {
  return HttpBody{kText, text};
}

}  // namespace

// Keeps a reference to `source`, so the source must outlive the server. The TCP server is a child
// of this object, which is why the raw pointer is never deleted here.
WebServer::WebServer(const WebOptions& options, WebSource& source, std::chrono::milliseconds requestDeadline,
                     QObject* parent)
    : QAbstractHttpServer(parent),
      m_options(options),
      m_source(source),
      m_guard(options),
      m_tcpServer(new BoundedTcpServer(kMaxConnections, requestDeadline, this)) {
  connect(&m_source, &WebSource::stateEvents, &m_streams, &EventStreams::WriteState);
  connect(&m_source, &WebSource::announcementEvents, &m_streams, &EventStreams::WriteAnnouncements);
}

WebServer::~WebServer() = default;

std::optional<QString> WebServer::Listen() {
  if (!m_tcpServer->listen(m_options.address, m_options.port))
    return QStringLiteral("cannot listen on %1: %2").arg(m_options.Display(), m_tcpServer->errorString());
  // QAbstractHttpServer expects a TCP server that is already listening, so binding follows a
  // successful listen.
  bind(m_tcpServer);
  return std::nullopt;
}

quint16 WebServer::Port() const {
  return m_tcpServer->serverPort();
}

int WebServer::ConnectionCount() const {
  return m_tcpServer->ConnectionCount();
}

bool WebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  BoundedTcpServer::RequestArrived(socket);
  QHttpServerResponder responder = makeResponder(request, socket);
  const QString path = request.url().path();
  // The flag is true only when metricsOpen is set and the path is exactly /metrics. The query is
  // not part of the path, so /metrics?x=1 counts but /metrics/ does not.
  const RequestGuard::Verdict verdict =
      m_guard.Check(request, m_options.metricsOpen && path == QLatin1String("/metrics"));
  switch (verdict.outcome) {
    case RequestGuard::Outcome::WrongHost:
      WriteResponse(responder, Status::Forbidden, Text("The Host header does not name this server.\n"),
                    false);
      break;
    case RequestGuard::Outcome::Unauthorized:
      WriteResponse(responder, Status::Unauthorized, Text("A token is needed.\n"), false,
                    {{"WWW-Authenticate", "Bearer"}});
      break;
    // A 303 makes the browser fetch Location with a GET, after it has taken the cookie from this
    // same response.
    case RequestGuard::Outcome::SetCookie:
      WriteResponse(responder, Status::SeeOther, Text({}), false,
                    {{"Location", verdict.location}, {"Set-Cookie", verdict.setCookie}});
      break;
    case RequestGuard::Outcome::Allowed:
      // False means the responder now belongs to m_streams, so the connection must not be put back
      // to waiting for a request.
      if (!Answer(path, request, responder)) return true;
      break;
  }
  BoundedTcpServer::AwaitNextRequest(socket);
  return true;
}

// Qt calls this only when handleRequest returns false, which it never does.
void WebServer::missingHandler(const QHttpServerRequest&, QTcpSocket*) {
  // Every request is answered by handleRequest.
}

bool WebServer::Answer(const QString& path, const QHttpServerRequest& request,
                       QHttpServerResponder& responder) {
  const auto method = request.method();
  const bool head = method == QHttpServerRequest::Method::Head;
  // The method is checked only once a path has matched: POST /api/units gets 405, POST /nope gets
  // 404. The 405 drops `extra`.
  const auto answer = [&](const HttpBody& body, std::initializer_list<HttpHeader> extra = {}) {
    if (head || method == QHttpServerRequest::Method::Get)
      WriteResponse(responder, Status::Ok, body, head, extra);
    else
      WriteResponse(responder, Status::MethodNotAllowed, Text("Only GET and HEAD are answered.\n"), false,
                    {{"Allow", "GET, HEAD"}});
  };
  const auto notFound = [&] { WriteResponse(responder, Status::NotFound, Text("Not found.\n"), head); };
  if (path == QLatin1String("/api/units")) {
    answer({kJson, m_source.UnitsJson()});
  } else if (path == QLatin1String("/api/adapters")) {
    answer({kJson, m_source.AdaptersJson()});
  } else if (path == QLatin1String("/api/scanners")) {
    if (const std::optional<QByteArray> scanners = m_source.ScannersJson())
      answer({kJson, *scanners});
    else
      notFound();
  } else if (path == QLatin1String("/metrics")) {
    // Scrapers ask for gzip: a body of ten thousand units' series shrinks about tenfold.
    if (AcceptsGzip(request.value("Accept-Encoding")) && !GzipMetrics().isEmpty())
      answer({kMetrics, m_metricsGzip}, {{"Content-Encoding", "gzip"}, {"Vary", "Accept-Encoding"}});
    else
      answer({kMetrics, m_source.MetricsText()}, {{"Vary", "Accept-Encoding"}});
  } else if (path == QLatin1String("/api/events")) {
    // HEAD gets the stream's content type with an empty body, and other methods get 405; neither
    // opens a stream.
    if (method != QHttpServerRequest::Method::Get) {
      answer({kEventStream, {}});
      return true;
    }
    OpenStream(request, std::move(responder));
    return false;
  } else {
    // The whole path must equal a table entry, so a request never forms a resource name itself. A
    // new page file needs its own entry.
    const auto* file =
        std::find_if(std::begin(kPageFiles), std::end(kPageFiles),
                     [&path](const PageFile& page) { return path == QLatin1String(page.path); });
    if (file == std::end(kPageFiles)) {
      notFound();
      return true;
    }
    QFile resource(QString::fromLatin1(file->resource));
    if (resource.open(QIODevice::ReadOnly))
      answer({file->contentType, resource.readAll()});
    else
      notFound();
  }
  return true;
}

// Add comes last, so the head and the retry line precede any event. Only announcements=1 asks for
// announcements; announcements=true does not.
void WebServer::OpenStream(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
  WriteStreamHead(responder, kEventStream);
  responder.writeBody(kStreamStart);
  const bool announcements =
      request.query().queryItemValue(QStringLiteral("announcements")) == QLatin1String("1");
  m_streams.Add(std::move(responder), announcements);
}

// Three scrapes of one rendering compress it once. An empty result is kept too, so a failed
// compression is not tried again until the rendering changes.
const QByteArray& WebServer::GzipMetrics() {
  const QByteArray metrics = m_source.MetricsText();
  // The source renders once a tick into a new buffer, so the same rendering shares its bytes.
  if (!metrics.isSharedWith(m_metricsCompressedFrom)) {
    m_metricsGzip = Gzip(metrics);
    // Holding the rendering keeps its buffer alive, so a later one cannot reuse the address and
    // pass for the same bytes.
    m_metricsCompressedFrom = metrics;
  }
  return m_metricsGzip;
}
