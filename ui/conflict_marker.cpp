#include "conflict_marker.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <array>

#include "adapter_marker.h"

namespace {

QPixmap PaintConflictMarker(int adapterIndex, qreal ratio) {
  QPixmap pixmap(kMarkerCellSize * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  if (adapterIndex < kMarkedAdapters) painter.drawPixmap(0, 0, AdapterMarker(adapterIndex));

  // A yellow warning triangle with a black "!" over the marker's right half.
  const QRectF sign(8, 0, 12, 14);
  QPainterPath triangle;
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

const QPixmap& ConflictMarker(int adapterIndex) {
  static std::array<QPixmap, kMarkerCount> cache;
  const qreal ratio = qApp->devicePixelRatio();
  QPixmap& marker = cache[static_cast<std::size_t>(adapterIndex & (kMarkerCount - 1))];
  if (marker.isNull() || marker.devicePixelRatio() != ratio)
    marker = PaintConflictMarker(adapterIndex, ratio);
  return marker;
}
