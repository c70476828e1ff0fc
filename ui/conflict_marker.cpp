/*
 * Composes an adapter's marker and a warning triangle into one pixmap, kept in Qt's pixmap cache
 * under the record index and device pixel ratio; if the cache has dropped it, the next call paints
 * it again.
 */
#include "conflict_marker.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include "adapter_marker.h"

namespace {

QPixmap PaintConflictMarker(int adapterIndex, qreal ratio) {
  // The pixmap gets kMarkerCellSize times `ratio` device pixels, and once the ratio is set the
  // painter works in logical units, so the coordinates below hold for any ratio.
  QPixmap pixmap(kMarkerCellSize * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  if (adapterIndex < kMarkedAdapters) painter.drawPixmap(0, 0, AdapterMarkerPixmap(adapterIndex, ratio));

  // A yellow warning triangle with a black "!" over the marker's right half.
  const QRectF sign(8, 0, 12, 14);
  QPainterPath triangle;
  // The half-unit insets leave room for the outline, which is 1 wide and centred on the path: the
  // apex is at (14, 0.5) and the base runs from x 8.5 to 19.5 at y 13.5.
  triangle.moveTo(sign.center().x(), sign.top() + 0.5);
  triangle.lineTo(sign.right() - 0.5, sign.bottom() - 0.5);
  triangle.lineTo(sign.left() + 0.5, sign.bottom() - 0.5);
  triangle.closeSubpath();
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(QColor(255, 204, 0));
  painter.drawPath(triangle);
  painter.setPen(QPen(Qt::black, 1.6));
  painter.drawLine(QPointF(sign.center().x(), 5), QPointF(sign.center().x(), 9.5));
  painter.drawPoint(QPointF(sign.center().x(), 11.5));
  return pixmap;
}

}  // namespace

QPixmap ConflictMarker(int adapterIndex) {
  // Qt's pixmap cache goes with the application, as the markers' own cache does.
  const qreal ratio = qApp->devicePixelRatio();
  const QString key = QStringLiteral("kelo-conflict-%1-%2").arg(adapterIndex).arg(ratio);
  QPixmap marker;
  if (!QPixmapCache::find(key, &marker)) {
    marker = PaintConflictMarker(adapterIndex, ratio);
    QPixmapCache::insert(key, marker);
  }
  return marker;
}
