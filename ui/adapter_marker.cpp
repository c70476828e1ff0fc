#include "adapter_marker.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QPolygonF>
#include <array>
#include <cmath>
#include <map>

#include "marker_fills.h"

namespace {

const QColor kDarkPaletteOutline(200, 200, 200);

enum class Shape { Square, Disc, Triangle, DownTriangle };

Shape ShapeOf(int index) {
  if (index == kMarkerCount - 1) return Shape::DownTriangle;
  return static_cast<Shape>(index / static_cast<int>(kMarkerFills.size()));
}

// A convex polygon (corners in clockwise screen order) with every edge moved `inset` inwards.
QPolygonF Inset(const QPolygonF& polygon, qreal inset) {
  const qsizetype n = polygon.size();
  auto offsetEdge = [&](qsizetype i) {
    const QLineF edge(polygon[i], polygon[(i + 1) % n]);
    const QPointF inward = QPointF(-edge.dy(), edge.dx()) / edge.length() * inset;
    return edge.translated(inward);
  };
  QPolygonF result;
  for (qsizetype i = 0; i < n; ++i) {
    QPointF corner;
    offsetEdge((i + n - 1) % n).intersects(offsetEdge(i), &corner);
    result << corner;
  }
  return result;
}

// The shape's outer edge within the 14 x 14 box at columns 3 to 16. The triangle's apex is two
// pixels wide and its base spans the whole box.
QPainterPath Outline(Shape shape) {
  const QRectF box(3, 0, 14, 14);
  QPainterPath path;
  switch (shape) {
    case Shape::Square:
      path.addRect(box);
      break;
    case Shape::Disc:
      path.addEllipse(box);
      break;
    case Shape::Triangle:
      path.addPolygon(QPolygonF{{9, 0}, {11, 0}, {17, 14}, {3, 14}});
      break;
    case Shape::DownTriangle:
      path.addPolygon(QPolygonF{{3, 0}, {17, 0}, {11, 14}, {9, 14}});
      break;
  }
  return path;
}

QPainterPath Interior(Shape shape) {
  switch (shape) {
    case Shape::Square: {
      QPainterPath path;
      path.addRect(4, 1, 12, 12);
      return path;
    }
    case Shape::Disc: {
      QPainterPath path;
      path.addEllipse(4, 1, 12, 12);
      return path;
    }
    case Shape::Triangle:
    case Shape::DownTriangle: {
      QPolygonF corners = Outline(shape).toFillPolygon();
      corners.removeLast();  // the closing point repeats the first
      QPainterPath path;
      path.addPolygon(Inset(corners, 1.0));
      return path;
    }
  }
  return {};
}

}  // namespace

QPixmap PaintAdapterMarker(int index, qreal devicePixelRatio, const QColor& outline) {
  const QSize deviceSize(static_cast<int>(std::ceil(kMarkerCellSize.width() * devicePixelRatio)),
                         static_cast<int>(std::ceil(kMarkerCellSize.height() * devicePixelRatio)));
  QPixmap pixmap(deviceSize);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);

  // The one-pixel outline is the shape filled in grey with the shape one pixel smaller filled in
  // colour on top: the edges land on whole pixels at any device pixel ratio.
  const Shape shape = ShapeOf(index);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.fillPath(Outline(shape), outline);
  const MarkerFill fill = kMarkerFills[static_cast<std::size_t>(index) % kMarkerFills.size()];
  painter.fillPath(Interior(shape), QColor(fill.red, fill.green, fill.blue));
  return pixmap;
}

namespace {

// The painted markers and their icons. A child of the application, so that the pixmaps go with it
// (pixmaps must not outlive the application), and a later application starts afresh.
class MarkerCache : public QObject {
 public:
  static MarkerCache& Instance() {
    static QPointer<MarkerCache> instance;
    if (!instance) {
      Q_ASSERT_X(qApp, "AdapterMarker", "markers need a QGuiApplication");
      instance = new MarkerCache(qApp);
    }
    return *instance;
  }

  // Under a dark palette the outline is light, so that the shapes stand out from the list's background.
  const QPixmap& Pixmap(int index, qreal ratio) {
    const bool dark = QGuiApplication::palette().color(QPalette::Base).lightness() < 128;
    QPixmap& marker = m_pixmaps[{ratio, dark}][index];
    if (marker.isNull())
      marker =
          dark ? PaintAdapterMarker(index, ratio, kDarkPaletteOutline) : PaintAdapterMarker(index, ratio);
    return marker;
  }

  const QIcon& Icon(int index);

 private:
  explicit MarkerCache(QObject* application) : QObject(application) {
    setObjectName(QStringLiteral("adapterMarkerCache"));
  }

  std::map<std::pair<qreal, bool>, std::array<QPixmap, kMarkerCount>> m_pixmaps;  // by ratio and darkness
  std::array<QIcon, kMarkerCount> m_icons;
};

// Draws a marker from the cache at the device pixel ratio it is asked for or painted on.
class MarkerIconEngine : public QIconEngine {
 public:
  explicit MarkerIconEngine(int index) : m_index(index) {}

  QIconEngine* clone() const override { return new MarkerIconEngine(m_index); }
  bool isNull() override { return false; }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    if (size.width() >= kMarkerCellSize.width() && size.height() >= kMarkerCellSize.height())
      return kMarkerCellSize;
    return kMarkerCellSize.scaled(size, Qt::KeepAspectRatio);
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    painter->drawPixmap(rect, AdapterMarkerPixmap(m_index, painter->device()->devicePixelRatio()));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  // `size` is in device pixels.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
    const QPixmap& marker = AdapterMarkerPixmap(m_index, scale);
    if (marker.size() == size) return marker;
    return marker.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }

 private:
  int m_index;
};

const QIcon& MarkerCache::Icon(int index) {
  QIcon& icon = m_icons[index];
  if (icon.isNull()) icon = QIcon(new MarkerIconEngine(index));
  return icon;
}

}  // namespace

const QPixmap& AdapterMarkerPixmap(int index, qreal devicePixelRatio) {
  return MarkerCache::Instance().Pixmap(index, devicePixelRatio);
}

const QIcon& AdapterMarker(int index) {
  return MarkerCache::Instance().Icon(index);
}
