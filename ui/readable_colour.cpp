#include "readable_colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor Mix(const QColor& from, const QColor& toward, int step) {
  const auto channel = [step](int a, int b) { return a + qRound((b - a) * step / 255.0); };
  return QColor(channel(from.red(), toward.red()), channel(from.green(), toward.green()),
                channel(from.blue(), toward.blue()));
}

// Walks from `from` to `toward` a step of 1/255 at a time: the path's contrast need not rise steadily
// (the channels may move in opposite directions), so the first readable step is searched, not bisected.
std::optional<QColor> FirstReadable(const QColor& from, const QColor& toward, const QColor& base,
                                    double minimum) {
  for (int step = 0; step <= 255; ++step) {
    const QColor colour = Mix(from, toward, step);
    if (ContrastRatio(colour, base) >= minimum) return colour;
  }
  return std::nullopt;
}

// The last answer for one use: a palette's colours change seldom, and the rows ask on every paint.
class LastBlend {
 public:
  QColor Of(const QColor& from, const QColor& toward, const QColor& base) {
    const std::array<QRgb, 3> key{from.rgb(), toward.rgb(), base.rgb()};
    if (!m_valid || key != m_key) {
      m_result = ReadableBlend(from, toward, base);
      m_key = key;
      m_valid = true;
    }
    return m_result;
  }

 private:
  bool m_valid = false;
  std::array<QRgb, 3> m_key{};
  QColor m_result;
};

}  // namespace

double RelativeLuminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const auto [darker, lighter] = std::minmax({RelativeLuminance(a), RelativeLuminance(b)});
  return (lighter + 0.05) / (darker + 0.05);
}

QColor ReadableBlend(const QColor& from, const QColor& toward, const QColor& base, double minimum) {
  const QColor start = from.toRgb();
  const QColor end = toward.toRgb();
  if (const auto readable = FirstReadable(start, end, base, minimum)) return *readable;
  // Black or white stands out at least 4.58:1 from any colour.
  const QColor extreme = ContrastRatio(Qt::black, base) >= ContrastRatio(Qt::white, base) ? QColor(Qt::black)
                                                                                          : QColor(Qt::white);
  return FirstReadable(end, extreme, base, minimum).value_or(extreme);
}

QColor QuietText(const QPalette& palette) {
  static LastBlend last;
  const QColor base = palette.color(QPalette::Active, QPalette::Base);
  return last.Of(base, palette.color(QPalette::Active, QPalette::Text), base);
}

QColor ReadableDisabledText(const QPalette& palette) {
  static LastBlend last;
  return last.Of(palette.color(QPalette::Disabled, QPalette::Text),
                 palette.color(QPalette::Active, QPalette::Text),
                 palette.color(QPalette::Active, QPalette::Base));
}
