#pragma once

#include <QColor>
#include <QPalette>

// The contrast that text must keep against its background to be read with ease (WCAG's 4.5:1).
inline constexpr double kReadableContrast = 4.5;

// A colour's relative luminance as WCAG defines it: 0 for black, 1 for white.
double RelativeLuminance(const QColor& colour);

// The contrast ratio of two colours, the lighter's luminance over the darker's (each plus 0.05): from 1
// (the same luminance) to 21 (black and white), whichever is given first.
double ContrastRatio(const QColor& a, const QColor& b);

// The colour nearest `from` on the way from `from` to `toward`, and on from `toward` to black or white
// (whichever stands out more from `base`), whose contrast against `base` is at least `minimum`. Where
// `from` is readable already, it is `from` itself. Channels are whole 8-bit steps, as they are painted.
QColor ReadableBlend(const QColor& from, const QColor& toward, const QColor& base,
                     double minimum = kReadableContrast);

// The text colour of rows that are there but quiet (a silent unit, a missing one): the palette's text
// blended into its base as far as it can go while staying readable on the base.
QColor QuietText(const QPalette& palette);

// The palette's disabled text, for rows of things that are off; where it is too faint on the base, it is
// blended toward the text until it is readable.
QColor ReadableDisabledText(const QPalette& palette);
