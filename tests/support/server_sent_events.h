#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <string>
#include <vector>

// One Server-Sent-Events block as a test reads it back: its event name and its data, parsed.
struct SentEvent {
  QString name;
  QJsonObject data;
  bool wellFormed = false;  // "event: NAME\ndata: ONE-LINE-JSON\n\n", the data a JSON object
};

// The blocks of `stream`, in order. A block that is not exactly one event line and one data line of
// JSON comes back not wellFormed.
inline std::vector<SentEvent> ParseEventBlocks(const QByteArray& stream) {
  std::vector<SentEvent> events;
  qsizetype at = 0;
  while (at < stream.size()) {
    const qsizetype end = stream.indexOf("\n\n", at);
    SentEvent event;
    const QByteArray block = stream.mid(at, end < 0 ? -1 : end - at);
    at = end < 0 ? stream.size() : end + 2;
    const QList<QByteArray> lines = block.split('\n');
    if (end >= 0 && lines.size() == 2 && lines[0].startsWith("event: ") && lines[1].startsWith("data: ")) {
      event.name = QString::fromUtf8(lines[0].mid(7));
      QJsonParseError error;
      const QJsonDocument data = QJsonDocument::fromJson(lines[1].mid(6), &error);
      event.data = data.object();
      event.wellFormed = error.error == QJsonParseError::NoError && data.isObject();
    }
    events.push_back(event);
  }
  return events;
}

// The names of `events`, in order.
inline std::vector<std::string> EventNames(const std::vector<SentEvent>& events) {
  std::vector<std::string> names;
  for (const SentEvent& event : events) names.push_back(event.name.toStdString());
  return names;
}

// The event named `name`, or an empty one.
inline SentEvent EventNamed(const std::vector<SentEvent>& events, const QString& name) {
  for (const SentEvent& event : events)
    if (event.name == name) return event;
  return {};
}
