#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A plain HTTP/1.1 client for the server tests, run on the test's own event loop (the server runs on the
// same thread, so nothing here may block it).
struct HttpReply {
  int status = 0;                              // 0: no complete status line and headers arrived
  std::map<std::string, std::string> headers;  // names in lower case
  QByteArray body;

  std::string Header(const std::string& lowerCaseName) const;
};

// "GET /path HTTP/1.1" with a Host header (unless `host` is empty) and `extra` headers.
QByteArray Request(const QByteArray& method, const QByteArray& path, const QByteArray& host,
                   const std::vector<std::pair<QByteArray, QByteArray>>& extra = {});

// Turns the event loop for up to `timeout`, until `done` holds. Returns whether it did.
template <typename Done>
bool SpinUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  QDeadlineTimer deadline(timeout);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Turns the event loop for `time`.
inline void SpinFor(std::chrono::milliseconds time) {
  SpinUntil([] { return false; }, time);
}

// One connection to 127.0.0.1:port.
class HttpConnection {
 public:
  explicit HttpConnection(quint16 port);

  bool Connected();
  // Sends `request` and waits for its whole reply (the body by its Content-Length; none for HEAD).
  HttpReply Exchange(const QByteArray& request, bool head = false);
  // Sends `request` and waits for the status line and headers only (an event stream's).
  HttpReply Open(const QByteArray& request);
  // Waits until the received body (after the headers) holds `text`.
  bool WaitForBody(const QByteArray& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits until the server closes the connection.
  bool WaitForClose(std::chrono::milliseconds timeout);
  void Send(const QByteArray& bytes);
  QTcpSocket& Socket() { return m_socket; }
  // What arrived after the headers of the reply Open waited for.
  const QByteArray& StreamBody() const { return m_reply.body; }

 private:
  bool ReadHeaders();
  void Pump();

  QTcpSocket m_socket;
  QByteArray m_received;
  HttpReply m_reply;
  qsizetype m_headerEnd = -1;
};

// Connects, sends one request and waits for its reply.
HttpReply Fetch(quint16 port, const QByteArray& request, bool head = false);
