/*
 * Speaks HTTP/1.1 over one local socket by turning the event loop rather than blocking. Request
 * builds the bytes, and Exchange and Open send them and spin until the reply, or just its headers,
 * is in. ReadHeaders looks for the end of the headers; after that Pump moves whatever arrives into
 * the body. Exchange clears the state of the reply before it, Open does not, so Open needs a
 * connection that has read no reply yet.
 */
#include "http_client.h"

#include <QHostAddress>
#include <algorithm>
#include <cctype>

std::string HttpReply::Header(const std::string& lowerCaseName) const {
  const auto found = headers.find(lowerCaseName);
  return found == headers.end() ? std::string() : found->second;
}

QByteArray Request(const QByteArray& method, const QByteArray& path, const QByteArray& host,
                   const std::vector<std::pair<QByteArray, QByteArray>>& extra) {
  QByteArray request = method + ' ' + path + " HTTP/1.1\r\n";
  if (!host.isEmpty()) request += "Host: " + host + "\r\n";
  for (const auto& [name, value] : extra) request += name + ": " + value + "\r\n";
  return request + "\r\n";
}

HttpConnection::HttpConnection(quint16 port) {
  m_socket.connectToHost(QHostAddress::LocalHost, port);
}

bool HttpConnection::Connected() {
  return SpinUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
}

void HttpConnection::Send(const QByteArray& bytes) {
  m_socket.write(bytes);
}

void HttpConnection::Pump() {
  m_received += m_socket.readAll();
  // From here on m_received keeps the header block alone. What lies past it is moved to the body
  // and cut off, so no byte is added twice.
  if (m_headerEnd >= 0) {
    m_reply.body += m_received.mid(m_headerEnd);
    m_received.truncate(m_headerEnd);
  }
}

bool HttpConnection::ReadHeaders() {
  Pump();
  if (m_headerEnd >= 0) return true;
  const qsizetype end = m_received.indexOf("\r\n\r\n");
  if (end < 0) return false;
  const QList<QByteArray> lines = m_received.left(end).split('\n');
  const QList<QByteArray> statusWords = lines.front().trimmed().split(' ');
  // "HTTP/1.1 200 OK" gives 200. A line of fewer than two words gives -1, apart from the 0 of a
  // reply that never came.
  m_reply.status = statusWords.size() >= 2 ? statusWords[1].toInt() : -1;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon < 0) continue;
    std::string name = lines[i].left(colon).trimmed().toStdString();
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    // Of a header sent twice, the last value stays.
    m_reply.headers[name] = lines[i].mid(colon + 1).trimmed().toStdString();
  }
  m_reply.body = m_received.mid(end + 4);
  m_headerEnd = end + 4;
  m_received.truncate(m_headerEnd);
  return true;
}

HttpReply HttpConnection::Exchange(const QByteArray& request, bool head) {
  m_received.clear();
  m_reply = {};
  m_headerEnd = -1;
  Send(request);
  const bool complete = SpinUntil([&] {
    // A connection closed before the headers are complete ends the wait early, with status 0.
    if (!ReadHeaders()) return m_socket.state() == QAbstractSocket::UnconnectedState;
    if (head) return true;
    // Without a Content-Length this is 0, and the reply is complete once its headers are.
    const qsizetype length = QByteArray::fromStdString(m_reply.Header("content-length")).toLongLong();
    return m_reply.body.size() >= length || m_socket.state() == QAbstractSocket::UnconnectedState;
  });
  if (!complete) return {};
  return m_reply;
}

HttpReply HttpConnection::Open(const QByteArray& request) {
  Send(request);
  if (!SpinUntil([this] { return ReadHeaders(); })) return {};
  return m_reply;
}

bool HttpConnection::WaitForBody(const QByteArray& text, std::chrono::milliseconds timeout) {
  return SpinUntil(
      [&] {
        Pump();
        return m_reply.body.contains(text);
      },
      timeout);
}

bool HttpConnection::WaitForClose(std::chrono::milliseconds timeout) {
  return SpinUntil(
      [this] {
        Pump();
        return m_socket.state() == QAbstractSocket::UnconnectedState;
      },
      timeout);
}

HttpReply Fetch(quint16 port, const QByteArray& request, bool head) {
  // The request waits in the socket until it connects; a server that answers and closes at once may
  // leave no moment in which the connection is seen open.
  HttpConnection connection(port);
  return connection.Exchange(request, head);
}
