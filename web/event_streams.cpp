#include "event_streams.h"

#include <QTcpSocket>
#include <algorithm>

EventStreams::~EventStreams() {
  for (Stream& stream : m_streams) QObject::disconnect(stream.socket, nullptr, this, nullptr);
}

void EventStreams::Add(QHttpServerResponder&& responder, bool announcements) {
  QTcpSocket* socket = responder.socket();
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Forget(socket); });
  m_streams.push_back(
      Stream{socket, std::make_unique<QHttpServerResponder>(std::move(responder)), announcements});
}

void EventStreams::WriteState(const QByteArray& events) {
  Write(events, false);
}

void EventStreams::WriteAnnouncements(const QByteArray& events) {
  Write(events, true);
}

void EventStreams::Write(const QByteArray& events, bool announcementsOnly) {
  std::vector<QTcpSocket*> ended;
  for (Stream& stream : m_streams) {
    if (announcementsOnly && !stream.announcements) continue;
    // A socket whose reader sent what the toolkit's server could not parse has lost its signals, this
    // object's notice of its end among them: it is found closed here instead.
    if (stream.socket->state() != QAbstractSocket::ConnectedState) {
      ended.push_back(stream.socket);
      continue;
    }
    stream.responder->writeBody(events);
    if (stream.socket->bytesToWrite() > kMaxQueuedBytes) ended.push_back(stream.socket);
  }
  for (QTcpSocket* socket : ended) {
    Forget(socket);
    socket->abort();
    socket->deleteLater();
  }
}

void EventStreams::Forget(QTcpSocket* socket) {
  QObject::disconnect(socket, nullptr, this, nullptr);
  std::erase_if(m_streams, [socket](const Stream& stream) { return stream.socket == socket; });
}
