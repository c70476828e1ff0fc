#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>

// A listening socket that holds at most `maxConnections` connections at once, answering one more with
// 503 and closing it, and that cuts a connection whose next request has not arrived within
// `requestDeadline`: a client that sends its headers slowly, or keeps an idle connection open, cannot
// hold a place for long.
class BoundedTcpServer : public QTcpServer {
  Q_OBJECT

 public:
  BoundedTcpServer(int maxConnections, std::chrono::milliseconds requestDeadline, QObject* parent = nullptr);

  // A whole request arrived on `socket`: its deadline stops while it is answered (or streamed to).
  static void RequestArrived(QTcpSocket* socket);
  // `socket` was answered: the next request must arrive within the deadline.
  static void AwaitNextRequest(QTcpSocket* socket);

  int ConnectionCount() const { return m_connections; }

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  void Refuse(qintptr descriptor);

  int m_maxConnections;
  std::chrono::milliseconds m_requestDeadline;
  int m_connections = 0;
};
