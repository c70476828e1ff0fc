#pragma once

#include <QByteArray>
#include <QObject>
#include <optional>

// What the web server serves, from whichever view of the units the program runs (one scanner's scan,
// or the fleet view): the bodies of the JSON API and of /metrics as they stood at the last tick, and each
// tick's changes as Server-Sent Events. The server only routes, checks and streams; a source only
// composes.
class WebSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The body of /api/units: {"tick":N,"units":[...]}.
  virtual QByteArray UnitsJson() const = 0;
  // The body of /api/adapters: {"tick":N,"adapters":[...]}.
  virtual QByteArray AdaptersJson() const = 0;
  // The body of /api/scanners ({"tick":N,"scanners":[...]}); none outside the fleet view.
  virtual std::optional<QByteArray> ScannersJson() const = 0;
  // The body of /metrics, rendered once per tick (text exposition format).
  virtual QByteArray MetricsText() const = 0;

 signals:
  // One tick's state changes, as complete event blocks ("event: NAME\ndata: JSON\n\n"), for every stream.
  void stateEvents(const QByteArray& events);
  // The tick's announcements, as complete event blocks, only for the streams that asked for them.
  void announcementEvents(const QByteArray& events);
};
