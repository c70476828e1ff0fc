#pragma once

#include <QByteArray>
#include <QHttpServerResponder>
#include <QObject>
#include <memory>
#include <vector>

class QTcpSocket;

// The open event streams: each keeps its responder, and every tick's event blocks are written to all of
// them (the announcements only to those that asked). A reader whose socket holds more than
// kMaxQueuedBytes not yet taken is cut off rather than let the program's memory grow.
class EventStreams : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxQueuedBytes = qint64{1} << 20;

  using QObject::QObject;
  ~EventStreams() override;

  // Takes over a responder whose status line and headers are written.
  void Add(QHttpServerResponder&& responder, bool announcements);

  void WriteState(const QByteArray& events);
  void WriteAnnouncements(const QByteArray& events);

  int Count() const { return static_cast<int>(m_streams.size()); }

 private:
  struct Stream {
    QTcpSocket* socket;
    std::unique_ptr<QHttpServerResponder> responder;
    bool announcements;
  };
  void Write(const QByteArray& events, bool announcementsOnly);
  void Forget(QTcpSocket* socket);

  std::vector<Stream> m_streams;
};
