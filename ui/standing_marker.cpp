/*
 * Paints the small markers of unit rows on transparent pixmaps and keeps them in Qt's pixmap
 * cache. Both public functions pass a name and a paint function to Cached(), which runs the
 * painting only when the cache has no entry. The name must therefore carry everything that changes
 * the picture, apart from the pixel ratio, which Cached() adds.
 */
#include "standing_marker.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <cmath>
#include <functional>

#include "adapter_marker.h"
#include "conflict_marker.h"

namespace {

// The pixmap has `ratio` times the cell's pixels each way, yet painters keep using cell
// coordinates. The fill is needed because a new pixmap's content is undefined.
QPixmap Blank(qreal ratio) {
  QPixmap pixmap(kMarkerCellSize * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A white five-pointed star with a black outline in the cell's top left corner.
void PaintNewSign(QPainter& painter) {
  const QPointF centre(4.5, 4.5);
  QPolygonF star;
  for (int i = 0; i < 10; ++i) {
    const qreal radius = i % 2 == 0 ? 4.5 : 2.0;
    // Ten corners 36 degrees apart, alternating between the outer and inner radius. Since y grows
    // downwards, the start at -90 degrees puts the first tip at the top, at (4.5, 0).
    const qreal angle = -M_PI / 2 + i * M_PI / 5;
    star << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
  }
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  painter.drawPolygon(star);
}

// A white box with two black bars (a pause sign) in the cell's bottom left corner.
void PaintSilentSign(QPainter& painter) {
  // The half-pixel offsets let the one-unit outline fill whole units: it covers 0 to 8 across and
  // 7 to 14 down.
  const QRectF box(0.5, 7.5, 7, 6);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  painter.drawRect(box);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawRect(QRectF(2, 9, 1.5, 3));
  painter.drawRect(QRectF(4.5, 9, 1.5, 3));
}

QPixmap Cached(const QString& name, const std::function<QPixmap(qreal)>& paint) {
  // Qt's pixmap cache goes with the application, as the markers' own cache does.
  const qreal ratio = qApp->devicePixelRatio();
  const QString key = name + QStringLiteral("-%1").arg(ratio);
  QPixmap marker;
  // The cache may drop entries when it is full; the marker is then simply painted again.
  if (!QPixmapCache::find(key, &marker)) {
    marker = paint(ratio);
    QPixmapCache::insert(key, marker);
  }
  return marker;
}

}  // namespace

QPixmap StandingMarker(int adapterIndex, StandingMarks marks) {
  // Adapter 3 with only the silent mark gives "kelo-standing-3-100". A new field in StandingMarks
  // that affects the painting must be added here too, or different markers would share an entry.
  const QString name = QStringLiteral("kelo-standing-%1-%2%3%4")
                           .arg(adapterIndex)
                           .arg(int(marks.silent))
                           .arg(int(marks.conflict))
                           .arg(int(marks.newThisRun));
  return Cached(name, [adapterIndex, marks](qreal ratio) {
    QPixmap pixmap = Blank(ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The conflict marker replaces the adapter's own. An index from kMarkedAdapters on gets no
    // base shape, but its signs are still painted.
    if (marks.conflict)
      painter.drawPixmap(0, 0, ConflictMarker(adapterIndex));
    else if (adapterIndex < kMarkedAdapters)
      painter.drawPixmap(0, 0, AdapterMarkerPixmap(adapterIndex, ratio));
    if (marks.newThisRun) PaintNewSign(painter);
    if (marks.silent) PaintSilentSign(painter);
    return pixmap;
  });
}

QPixmap MissingMarker() {
  return Cached(QStringLiteral("kelo-missing"), [](qreal ratio) {
    QPixmap pixmap = Blank(ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor grey(110, 110, 110);
    QPen ring(grey, 1.5, Qt::DashLine);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // With the 1.5 wide pen the ring reaches from 3 to 17 across and from 0 to 14 down.
    const QRectF box(3.75, 0.75, 12.5, 12.5);
    painter.drawEllipse(box);
    painter.setPen(QPen(grey, 1.5));
    painter.drawLine(QPointF(box.left() + 2, box.bottom() - 2), QPointF(box.right() - 2, box.top() + 2));
    return pixmap;
  });
}
