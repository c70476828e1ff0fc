#pragma once

#include <QFontMetrics>
#include <QLayout>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

// Converts layout units to pixels with a font's metrics: a horizontal unit is a quarter of the average
// character width, a vertical unit an eighth of the character height, so the window scales with its font.
class DialogUnits {
 public:
  explicit DialogUnits(const QFontMetrics& metrics);
  int X(int units) const;
  int Y(int units) const;
  QRect ToPixels(const QRect& units) const;
  QSize ToPixels(const QSize& units) const;

 private:
  int m_charWidth;
  int m_charHeight;
};

// Which share of the extra width and height (beyond the layout's base size) moves or widens an item.
struct TemplateGrowth {
  double x = 0, width = 0, y = 0, height = 0;
};

// Whether a short text control keeps its given width even where the font's text is wider.
enum class TextFit { Clip, Widen };

// Places widgets at fixed rectangles given in layout units of the parent's font (DialogUnits), and hands
// the room gained by resizing the window to the items as their growth shares say. At the base size
// every item has exactly its given rectangle (items marked TextFit::Widen are widened where their text
// would not fit). Below the base size, by at most the shrink limit, the items give the room back by the
// same shares, or, where an item has a least rectangle, move in a straight line towards it, which they
// reach at the layout's minimum: the base size less the shrink limit.
class TemplateLayout : public QLayout {
 public:
  TemplateLayout(QWidget* parent, QSize templateSize);
  ~TemplateLayout() override;

  // How far, in dialog units, the layout may go below the template's size (none unless set).
  void setShrinkLimit(QSize units);
  void addWidget(QWidget* widget, QRect templateRect, TemplateGrowth growth = {},
                 TextFit fit = TextFit::Clip);
  // Where `widget` (already added) sits at the layout's minimum, in layout units.
  void setLeastRect(QWidget* widget, QRect leastRect);
  // Where `widget` (already added) sits at the base size, in pixels of the parent's font now.
  QRect baseGeometry(const QWidget* widget) const;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  struct Item {
    QLayoutItem* item;
    QRect templateRect;
    TemplateGrowth growth;
    TextFit fit;
    std::optional<QRect> leastRect;
  };
  DialogUnits Units() const;
  const Item* Find(const QWidget* widget) const;

  QSize m_templateSize;
  QSize m_shrinkLimit{0, 0};
  std::vector<Item> m_items;
};
