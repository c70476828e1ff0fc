/*
 * Lays a white disc with a black bar over an adapter's marker, or over nothing where the record
 * has no marker, and keeps the result in Qt's pixmap cache. A changed marker pixmap has another
 * cache key and so gets a newly painted result.
 */
#include "idle_adapter_marker.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>

#include "adapter_marker.h"

namespace {

QPixmap PaintIdleMarker(const QPixmap* marker, qreal ratio) {
  QPixmap pixmap(kMarkerCellSize * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Without a marker the sign stands alone on the transparent ground.
  if (marker) painter.drawPixmap(0, 0, *marker);
  const QRectF disc(9.5, 3.5, 10, 10);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  painter.drawEllipse(disc);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  // The bar is centred in the disc: with the disc from (9.5, 3.5) to (19.5, 13.5) it covers x 11.5
  // to 17.5 and y 7.5 to 9.5.
  painter.drawRect(QRectF(disc.left() + 2, disc.center().y() - 1, disc.width() - 4, 2));
  return pixmap;
}

}  // namespace

QPixmap IdleAdapterMarker(int adapterIndex) {
  const qreal ratio = qApp->devicePixelRatio();
  const QPixmap* marker =
      adapterIndex < kMarkedAdapters ? &AdapterMarkerPixmap(adapterIndex, ratio) : nullptr;
  // The marker's own cache key tells its record, ratio and outline apart.
  const QString key = QStringLiteral("kelo-idle-%1-%2").arg(marker ? marker->cacheKey() : 0).arg(ratio);
  QPixmap idle;
  if (!QPixmapCache::find(key, &idle)) {
    idle = PaintIdleMarker(marker, ratio);
    QPixmapCache::insert(key, idle);
  }
  return idle;
}
