/*
 * Turns rectangles in font-based units into pixels and places widgets by them. Widgets are added
 * with a rectangle and growth shares; setGeometry() then works out, on each pass, how far the
 * given size lies above or below the base size and moves every side through Place(). Units are
 * converted afresh from the parent's font each time, so no pixel sizes are stored.
 */
#include "template_layout.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

DialogUnits::DialogUnits(const QFontMetrics& metrics)
    : m_charWidth(metrics.averageCharWidth()), m_charHeight(metrics.height()) {}

int DialogUnits::X(int units) const {
  // Adding half the divisor rounds to the nearest pixel: 7 units at a character width of 6 give 44
  // / 4 = 11. Y() does the same with eighths.
  return (units * m_charWidth + 2) / 4;
}
int DialogUnits::Y(int units) const {
  return (units * m_charHeight + 4) / 8;
}

QRect DialogUnits::ToPixels(const QRect& units) const {
  return QRect(X(units.x()), Y(units.y()), X(units.width()), Y(units.height()));
}

QSize DialogUnits::ToPixels(const QSize& units) const {
  return QSize(X(units.width()), Y(units.height()));
}

TemplateLayout::TemplateLayout(QWidget* parent, QSize templateSize)
    : QLayout(parent), m_templateSize(templateSize) {
  setContentsMargins(0, 0, 0, 0);
}

TemplateLayout::~TemplateLayout() {
  // The layout owns its items and QLayout does not delete them; deleting a QWidgetItem leaves its
  // widget alone.
  for (Item& i : m_items) delete i.item;
}

void TemplateLayout::addWidget(QWidget* widget, QRect templateRect, TemplateGrowth growth, TextFit fit) {
  // Makes the widget a child of the layout's parent widget, whose coordinates setGeometry() uses.
  addChildWidget(widget);
  m_items.push_back(Item{new QWidgetItem(widget), templateRect, growth, fit, std::nullopt});
  invalidate();
}

void TemplateLayout::setLeastRect(QWidget* widget, QRect leastRect) {
  for (Item& i : m_items)
    if (i.item->widget() == widget) i.leastRect = leastRect;
  invalidate();
}

const TemplateLayout::Item* TemplateLayout::Find(const QWidget* widget) const {
  for (const Item& i : m_items)
    if (i.item->widget() == widget) return &i;
  return nullptr;
}

QRect TemplateLayout::baseGeometry(const QWidget* widget) const {
  const Item* item = Find(widget);
  // A widget that was not added gives a null rectangle.
  return item ? Units().ToPixels(item->templateRect) : QRect();
}

// Widgets come through addWidget, which knows their place; QLayout adds nothing else on its own.
void TemplateLayout::addItem(QLayoutItem* item) {
  Q_ASSERT_X(item->widget(), "TemplateLayout::addItem", "only widgets can be placed");
  m_items.push_back(Item{item, QRect(), {}, TextFit::Clip, std::nullopt});
}

int TemplateLayout::count() const {
  return static_cast<int>(m_items.size());
}

QLayoutItem* TemplateLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? m_items[index].item : nullptr;
}

QLayoutItem* TemplateLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  // The caller now owns the item, and the indexes of those behind it drop by one. Returning null
  // past the end is how Qt's callers know to stop.
  QLayoutItem* item = m_items[index].item;
  m_items.erase(m_items.begin() + index);
  return item;
}

DialogUnits TemplateLayout::Units() const {
  // Needs a parent widget, so the layout must be installed on one before sizes are asked for.
  return DialogUnits(parentWidget()->fontMetrics());
}

QSize TemplateLayout::sizeHint() const {
  return Units().ToPixels(m_templateSize);
}

void TemplateLayout::setShrinkLimit(QSize units) {
  m_shrinkLimit = units;
  invalidate();
}

QSize TemplateLayout::minimumSize() const {
  return Units().ToPixels(m_templateSize - m_shrinkLimit);
}

namespace {

// One side of an item's rectangle: `base` at the base size; with `extra` pixels gained (share of it)
// or given back (towards `least`, reached when `extra` is `leastExtra`).
int Place(int base, double share, int least, double extra, double leastExtra) {
  // Growing, or no shrink limit: base 100 with share 0.5 and 40 extra pixels gives 120. The second
  // test also keeps the division below from dividing by zero.
  if (extra >= 0 || leastExtra >= 0) return base + int(std::lround(share * std::max(0.0, extra)));
  // Shrinking: base 100, least 80, 25 of at most 50 pixels given back, gives 100 - 20 * 0.5 = 90.
  return base + int(std::lround((least - base) * (extra / leastExtra)));
}

}  // namespace

void TemplateLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const DialogUnits units = Units();
  const QSize base = units.ToPixels(m_templateSize);
  const QSize least = units.ToPixels(m_templateSize - m_shrinkLimit);
  // Zero or negative: the change from the base size to the minimum.
  const double leastWidth = least.width() - base.width();
  const double leastHeight = least.height() - base.height();
  // A rectangle smaller than the minimum is laid out as if it had the minimum size, so `extra /
  // leastExtra` in Place() does not exceed 1.
  const double extraWidth = std::max(least.width(), rect.width()) - base.width();
  const double extraHeight = std::max(least.height(), rect.height()) - base.height();
  for (const Item& i : m_items) {
    const QRect r = units.ToPixels(i.templateRect);
    const TemplateGrowth& g = i.growth;
    // Without a least rectangle of its own, an item gives room back by its growth shares.
    const QRect l = i.leastRect ? units.ToPixels(*i.leastRect)
                                : QRect(r.x() + int(std::lround(g.x * leastWidth)),
                                        r.y() + int(std::lround(g.y * leastHeight)),
                                        r.width() + int(std::lround(g.width * leastWidth)),
                                        r.height() + int(std::lround(g.height * leastHeight)));
    QWidget* widget = i.item->widget();
    int width = Place(r.width(), g.width, l.width(), extraWidth, leastWidth);
    // Only the width grows; the left edge stays, so a widened text extends to the right.
    if (i.fit == TextFit::Widen) width = std::max(width, widget->minimumSizeHint().width());
    // Straight to the widget: a layout item would shrink it to its size hint.
    widget->setGeometry(QRect(rect.x() + Place(r.x(), g.x, l.x(), extraWidth, leastWidth),
                              rect.y() + Place(r.y(), g.y, l.y(), extraHeight, leastHeight), width,
                              Place(r.height(), g.height, l.height(), extraHeight, leastHeight)));
  }
}
