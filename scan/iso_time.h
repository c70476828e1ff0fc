#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

// The one time format of every machine-readable output: ISO 8601 local time with milliseconds and the
// offset from UTC, e.g. "2024-05-06T14:03:07.250+02:00".
QString IsoTimeWithOffset(const QDateTime& time);
// The same for a wall-clock time in milliseconds since 1970.
QString IsoTimeWithOffset(std::int64_t wallMs);
// The same in `zone`, for many times of scattered seconds: the zone's rules are read once, where each
// conversion to local time has the C library look at the zone's file again.
QString IsoTimeWithOffset(std::int64_t wallMs, const QTimeZone& zone);

// The local time of day with milliseconds, "14:03:07.250", as the terminal's text lines show times.
std::string ClockText(std::int64_t wallMs);

// The ISO text for times that come in bulk. Consecutive times mostly share their second, so the text
// is made once per second and only its milliseconds are filled in for each time (a zone's offset
// changes on whole seconds only).
class IsoTimeText {
 public:
  // The text of `wallMs`, valid until the next call.
  std::string_view operator()(std::int64_t wallMs);

 private:
  std::int64_t m_wallMs = std::numeric_limits<std::int64_t>::min();  // the time m_text holds
  std::int64_t m_second = 0;                                         // the second m_text lies in
  std::string m_text;
  std::size_t m_millisecondsAt = 0;  // where its milliseconds are written
};
