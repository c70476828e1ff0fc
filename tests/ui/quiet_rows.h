#pragma once

#include <QAbstractItemModel>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QTest>

#include "readable_colour.h"

// A palette with `text` on `base` and `disabledText` for things that are off.
inline QPalette ListPalette(QColor base, QColor text, QColor disabledText) {
  QPalette palette(text, base.lighter(110));
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
  return palette;
}

// The palettes quiet rows must stay readable in, as rows of a "palette" column: the style's own light
// one, dark ones (with a disabled text too faint and one readable as it is), and palettes whose text
// itself falls short of 4.5:1 on the base, darker and lighter than the base.
inline void AddPaletteRows() {
  QTest::addColumn<QPalette>("palette");
  QTest::newRow("light: the style's own") << QApplication::style()->standardPalette();
  QTest::newRow("dark") << ListPalette(QColor(0x1e1e1e), QColor(0xdcdcdc), QColor(0x5c5c5c));
  QTest::newRow("dark, disabled text readable")
      << ListPalette(QColor(0x202020), QColor(0xffffff), QColor(0xa8a8a8));
  QTest::newRow("low contrast, dark text on grey")
      << ListPalette(QColor(0x777777), QColor(0x333333), QColor(0x5a5a5a));
  QTest::newRow("low contrast, light text on grey")
      << ListPalette(QColor(0x6a6a6a), QColor(0xd0d0d0), QColor(0x8a8a8a));
  QTest::newRow("light, tinted") << ListPalette(QColor(0xfdf6e3), QColor(0x073642), QColor(0xeee8d5));
}

// The application's palette for a test's scope, the one before given back at its end.
class ScopedPalette {
 public:
  explicit ScopedPalette(const QPalette& palette) : m_before(QApplication::palette()) {
    QApplication::setPalette(palette);
  }
  ~ScopedPalette() { QApplication::setPalette(m_before); }
  ScopedPalette(const ScopedPalette&) = delete;
  ScopedPalette& operator=(const ScopedPalette&) = delete;

 private:
  QPalette m_before;
};

// Checks that every cell of `row` is drawn in italics, in a colour readable on `palette`'s base.
inline void VerifyQuietRow(const QAbstractItemModel& model, int row, const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  for (int column = 0; column < model.columnCount(); ++column) {
    const QModelIndex cell = model.index(row, column);
    const QString where = QStringLiteral("row %1, column %2").arg(row).arg(column);
    const QVariant foreground = cell.data(Qt::ForegroundRole);
    QVERIFY2(foreground.canConvert<QColor>(), qPrintable(where));
    const double contrast = ContrastRatio(foreground.value<QColor>(), base);
    QVERIFY2(contrast >= kReadableContrast,
             qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                            .arg(where, foreground.value<QColor>().name(), base.name())
                            .arg(contrast, 0, 'f', 2)));
    QVERIFY2(cell.data(Qt::FontRole).value<QFont>().italic(), qPrintable(where));
  }
}
