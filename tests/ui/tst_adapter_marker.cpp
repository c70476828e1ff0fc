#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTest>

#include "adapter_marker.h"

namespace {

const QColor kOutline(66, 66, 66);
const QColor kNone(0, 0, 0, 0);

bool Near(QColor seen, QColor wanted, int tolerance) {
  if (wanted.alpha() == 0) return seen.alpha() <= tolerance;
  return seen.alpha() >= 255 - tolerance && std::abs(seen.red() - wanted.red()) <= tolerance &&
         std::abs(seen.green() - wanted.green()) <= tolerance &&
         std::abs(seen.blue() - wanted.blue()) <= tolerance;
}

}  // namespace

class AdapterMarkerTest : public QObject {
  Q_OBJECT

 private slots:
  void shapeAndColour_data();
  void shapeAndColour();
  void outlineStandsOutFromPalette();
  void cacheKeepsEveryRatio();
  void iconDrawsAtTheRatioItPaintsOn_data();
  void iconDrawsAtTheRatioItPaintsOn();
  void cacheGoesWithTheApplication();
};

void AdapterMarkerTest::shapeAndColour_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QPoint>("pixel");  // in the 20 x 14 cell
  QTest::addColumn<QColor>("colour");
  QTest::addColumn<int>("tolerance");  // round edges are antialiased

  QTest::newRow("0 red square: inside") << 0 << QPoint(10, 7) << QColor(255, 0, 0) << 0;
  QTest::newRow("0 red square: top-left corner is outline") << 0 << QPoint(3, 0) << kOutline << 0;
  QTest::newRow("0 red square: bottom-right corner is outline") << 0 << QPoint(16, 13) << kOutline << 0;
  QTest::newRow("0 red square: left margin is clear") << 0 << QPoint(2, 7) << kNone << 0;
  QTest::newRow("0 red square: right margin is clear") << 0 << QPoint(17, 7) << kNone << 0;
  QTest::newRow("1 green square") << 1 << QPoint(5, 2) << QColor(0, 255, 0) << 0;
  QTest::newRow("2 blue square") << 2 << QPoint(15, 12) << QColor(0, 0, 255) << 0;
  QTest::newRow("3 yellow square") << 3 << QPoint(10, 7) << QColor(255, 255, 0) << 0;
  QTest::newRow("4 cyan square") << 4 << QPoint(10, 7) << QColor(0, 255, 255) << 0;
  QTest::newRow("5 red disc: inside") << 5 << QPoint(10, 7) << QColor(255, 0, 0) << 0;
  QTest::newRow("6 green disc: box corner is clear") << 6 << QPoint(3, 0) << kNone << 0;
  QTest::newRow("6 green disc: left edge is outline") << 6 << QPoint(3, 7) << kOutline << 40;
  QTest::newRow("9 cyan disc: inside") << 9 << QPoint(10, 7) << QColor(0, 255, 255) << 0;
  QTest::newRow("12 blue triangle: inside near the base") << 12 << QPoint(10, 11) << QColor(0, 0, 255) << 0;
  QTest::newRow("12 blue triangle: base is outline") << 12 << QPoint(10, 13) << kOutline << 0;
  QTest::newRow("12 blue triangle: upper corner is clear") << 12 << QPoint(4, 2) << kNone << 0;
  QTest::newRow("12 blue triangle: apex is outline") << 12 << QPoint(10, 0) << kOutline << 40;
  QTest::newRow("14 cyan triangle") << 14 << QPoint(10, 11) << QColor(0, 255, 255) << 0;
  QTest::newRow("15 red down triangle: inside near the top") << 15 << QPoint(10, 2) << QColor(255, 0, 0) << 0;
  QTest::newRow("15 red down triangle: top is outline") << 15 << QPoint(10, 0) << kOutline << 0;
  QTest::newRow("15 red down triangle: lower corner is clear") << 15 << QPoint(4, 11) << kNone << 0;
}

// Sampled at 1 and 2 device pixels per pixel: the same logical pixels must come out the same.
void AdapterMarkerTest::shapeAndColour() {
  QFETCH(int, index);
  QFETCH(QPoint, pixel);
  QFETCH(QColor, colour);
  QFETCH(int, tolerance);

  for (const qreal ratio : {1.0, 2.0}) {
    const QPixmap marker = PaintAdapterMarker(index, ratio);
    QCOMPARE(marker.deviceIndependentSize().toSize(), kMarkerCellSize);
    QCOMPARE(marker.size(), kMarkerCellSize * ratio);

    const QImage image = marker.toImage();
    const int scale = static_cast<int>(ratio);
    for (int dy = 0; dy < scale; ++dy) {
      for (int dx = 0; dx < scale; ++dx) {
        const QColor seen = image.pixelColor(pixel.x() * scale + dx, pixel.y() * scale + dy);
        QVERIFY2(Near(seen, colour, tolerance),
                 qPrintable(QStringLiteral("ratio %1: saw %2 alpha %3, wanted %4")
                                .arg(ratio)
                                .arg(seen.name())
                                .arg(seen.alpha())
                                .arg(colour.name())));
      }
    }
  }
}

// The outline (the square's left edge) is dark grey on a light list and light on a dark one, so that
// the blue marker, say, stays legible under a dark palette.
void AdapterMarkerTest::outlineStandsOutFromPalette() {
  const QPalette light = QGuiApplication::palette();
  QPalette dark = light;
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));

  const QColor onLight = AdapterMarkerPixmap(2, 1.0).toImage().pixelColor(3, 7);
  QGuiApplication::setPalette(dark);
  const QColor onDark = AdapterMarkerPixmap(2, 1.0).toImage().pixelColor(3, 7);
  const QColor fillOnDark = AdapterMarkerPixmap(2, 1.0).toImage().pixelColor(10, 7);
  QGuiApplication::setPalette(light);

  QCOMPARE(onLight, QColor(66, 66, 66));
  QVERIFY2(onDark.lightness() > 150, qPrintable(onDark.name()));
  QCOMPARE(fillOnDark, QColor(0, 0, 255));
  QCOMPARE(AdapterMarkerPixmap(2, 1.0).toImage().pixelColor(3, 7), onLight);  // back with the light palette
}

// Two screens with different ratios show the same lists: each ratio keeps its own painted markers, and
// asking for one does not repaint (or replace) the other's.
void AdapterMarkerTest::cacheKeepsEveryRatio() {
  const QPixmap& one = AdapterMarkerPixmap(7, 1.0);
  const qint64 oneKey = one.cacheKey();
  const QPixmap& two = AdapterMarkerPixmap(7, 2.0);
  QCOMPARE(one.devicePixelRatio(), 1.0);
  QCOMPARE(one.size(), kMarkerCellSize);
  QCOMPARE(two.devicePixelRatio(), 2.0);
  QCOMPARE(two.size(), kMarkerCellSize * 2);
  QCOMPARE(AdapterMarkerPixmap(7, 1.0).cacheKey(), oneKey);
  QCOMPARE(AdapterMarkerPixmap(7, 2.0).cacheKey(), two.cacheKey());
  QVERIFY(AdapterMarkerPixmap(8, 1.0).cacheKey() != oneKey);
  QCOMPARE(AdapterMarker(7).cacheKey(), AdapterMarker(7).cacheKey());  // one icon per marker
}

void AdapterMarkerTest::iconDrawsAtTheRatioItPaintsOn_data() {
  QTest::addColumn<qreal>("ratio");
  QTest::newRow("1") << 1.0;
  QTest::newRow("2") << 2.0;
  QTest::newRow("1.5") << 1.5;
}

// What a view does with the decoration: it paints the icon on a device of its screen's ratio, or asks
// for a pixmap at that ratio. Either way the marker comes at that ratio, pixel for pixel.
void AdapterMarkerTest::iconDrawsAtTheRatioItPaintsOn() {
  QFETCH(qreal, ratio);
  const QIcon& icon = AdapterMarker(12);
  const QImage wanted =
      PaintAdapterMarker(12, ratio).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);

  const QPixmap asked = icon.pixmap(kMarkerCellSize, ratio);
  QCOMPARE(asked.devicePixelRatio(), ratio);
  QCOMPARE(asked.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), wanted);

  QImage screen(wanted.size(), QImage::Format_ARGB32_Premultiplied);
  screen.setDevicePixelRatio(ratio);
  screen.fill(Qt::transparent);
  {
    QPainter painter(&screen);
    icon.paint(&painter, QRect(QPoint(0, 0), kMarkerCellSize));
  }
  QCOMPARE(screen, wanted);
}

// The markers belong to the application: they go when it goes (here: when their owner under it is
// deleted), and the next request paints them afresh instead of handing out a stale pixmap.
void AdapterMarkerTest::cacheGoesWithTheApplication() {
  const qint64 before = AdapterMarkerPixmap(3, 1.0).cacheKey();
  const qint64 iconBefore = AdapterMarker(3).cacheKey();
  QObject* cache =
      qApp->findChild<QObject*>(QStringLiteral("adapterMarkerCache"), Qt::FindDirectChildrenOnly);
  QVERIFY(cache);
  delete cache;
  QVERIFY(AdapterMarkerPixmap(3, 1.0).cacheKey() != before);
  QVERIFY(AdapterMarker(3).cacheKey() != iconBefore);
  QVERIFY(qApp->findChild<QObject*>(QStringLiteral("adapterMarkerCache"), Qt::FindDirectChildrenOnly));
}

QTEST_MAIN(AdapterMarkerTest)
#include "tst_adapter_marker.moc"
