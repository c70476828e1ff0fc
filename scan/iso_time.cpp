/*
 * Formats wall-clock times through Qt, as ISO text with an offset or as a time of day. The ISO
 * overloads meet in one helper that takes the offset from the time it is given. The bulk formatter
 * goes through them once per second and then overwrites three digits in place.
 */
#include "iso_time.h"

namespace {

// `local` as the ISO text, with the offset from UTC of its own zone.
QString WithOwnOffset(const QDateTime& local) {
  const int offset = local.offsetFromUtc();
  // The sign is written separately, so the division works on the magnitude: -12600 seconds gives
  // 210 minutes, hence -03:30.
  const int minutes = (offset < 0 ? -offset : offset) / 60;
  return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char(offset < 0 ? '-' : '+') +
         QStringLiteral("%1:%2")
             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString IsoTimeWithOffset(const QDateTime& time) {
  return WithOwnOffset(time.toLocalTime());
}

QString IsoTimeWithOffset(std::int64_t wallMs) {
  return IsoTimeWithOffset(QDateTime::fromMSecsSinceEpoch(wallMs));
}

QString IsoTimeWithOffset(std::int64_t wallMs, const QTimeZone& zone) {
  return WithOwnOffset(QDateTime::fromMSecsSinceEpoch(wallMs, zone));
}

std::string ClockText(std::int64_t wallMs) {
  return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
}

std::string_view IsoTimeText::operator()(std::int64_t wallMs) {
  if (wallMs == m_wallMs) return m_text;
  // Rounds down before 1970 too, which keeps the milliseconds within 0 to 999: -1 gives second -1
  // and 999 milliseconds.
  const std::int64_t second = wallMs >= 0 ? wallMs / 1000 : (wallMs + 1) / 1000 - 1;
  // The empty check covers a first time in second 0, which equals the initial m_second.
  if (second != m_second || m_text.empty()) {
    m_second = second;
    m_text = IsoTimeWithOffset(second * 1000).toStdString();
    m_millisecondsAt = m_text.find('.') + 1;
  }
  m_wallMs = wallMs;
  const auto milliseconds = static_cast<int>(wallMs - second * 1000);
  m_text[m_millisecondsAt] = static_cast<char>('0' + milliseconds / 100);
  m_text[m_millisecondsAt + 1] = static_cast<char>('0' + milliseconds / 10 % 10);
  m_text[m_millisecondsAt + 2] = static_cast<char>('0' + milliseconds % 10);
  return m_text;
}
