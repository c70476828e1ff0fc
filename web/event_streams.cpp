/*
 * Keeps HTTP responders open and writes event bytes to them, announcements only to the streams
 * that asked for them. A stream leaves the list when its socket disconnects or when too many bytes
 * queue up unsent.
 */
#include "event_streams.h"

#include <QTcpSocket>
#include <algorithm>

EventStreams::~EventStreams() {
  for (Stream& stream : m_streams) QObject::disconnect(stream.socket, nullptr, this, nullptr);
}

void EventStreams::Add(QHttpServerResponder&& responder, bool announcements) {
  // Fetched before the responder is moved from below.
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
  std::vector<QTcpSocket*> behind;
  for (Stream& stream : m_streams) {
    if (announcementsOnly && !stream.announcements) continue;
    stream.responder->writeBody(events);
    if (stream.socket->bytesToWrite() > kMaxQueuedBytes) behind.push_back(stream.socket);
  }
  // Dropped only after the loop above, because Forget erases from m_streams.
  for (QTcpSocket* socket : behind) {
    // Disconnects the signal first, so that abort does not call Forget again.
    Forget(socket);
    socket->abort();
  }
}

void EventStreams::Forget(QTcpSocket* socket) {
  QObject::disconnect(socket, nullptr, this, nullptr);
  std::erase_if(m_streams, [socket](const Stream& stream) { return stream.socket == socket; });
}
