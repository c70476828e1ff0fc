#include "bounded_tcp_server.h"

#include <QTimer>

#include "http_response.h"

namespace {

const QString kDeadlineName = QStringLiteral("requestDeadline");

QTimer* Deadline(QTcpSocket* socket) {
  return socket->findChild<QTimer*>(kDeadlineName, Qt::FindDirectChildrenOnly);
}

void StartDeadline(QTcpSocket* socket, std::chrono::milliseconds deadline) {
  auto* timer = new QTimer(socket);
  timer->setObjectName(kDeadlineName);
  timer->setSingleShot(true);
  timer->setInterval(deadline);
  QObject::connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
  timer->start();
}

}  // namespace

BoundedTcpServer::BoundedTcpServer(int maxConnections, std::chrono::milliseconds requestDeadline,
                                   QObject* parent)
    : QTcpServer(parent), m_maxConnections(maxConnections), m_requestDeadline(requestDeadline) {}

void BoundedTcpServer::RequestArrived(QTcpSocket* socket) {
  if (QTimer* timer = Deadline(socket)) timer->stop();
}

void BoundedTcpServer::AwaitNextRequest(QTcpSocket* socket) {
  if (QTimer* timer = Deadline(socket)) timer->start();
}

void BoundedTcpServer::incomingConnection(qintptr descriptor) {
  if (m_connections >= m_maxConnections) {
    Refuse(descriptor);
    return;
  }
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  ++m_connections;
  connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
  StartDeadline(socket, m_requestDeadline);
  addPendingConnection(socket);
}

void BoundedTcpServer::Refuse(qintptr descriptor) {
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  // Its request is read and dropped: closing a socket with unread data would reset the connection, and
  // the client could lose the answer.
  connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
  // A client that does not take the answer is not waited for beyond the deadline either.
  StartDeadline(socket, m_requestDeadline);
  socket->write(ServiceUnavailableResponse());
  socket->disconnectFromHost();
}
