/*
 * Draws, scrolls and selects rows of one height by arithmetic on the vertical scroll bar, whose
 * value is the number of the top row. Hit tests, painting and selection turn rows into pixels
 * through topRow() and m_rowHeight, and columns through the sums of widths in ColumnLeft() and
 * ColumnAt(). Column positions are in content coordinates, and horizontalOffset() shifts them to
 * the viewport. Inserted or removed rows and changed widths or heights go through Relayout(),
 * which renews the scroll ranges and asks for a repaint.
 */
#include "uniform_row_view.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "uniform_row_view_accessible.h"

namespace {

constexpr int kDefaultColumnWidth = 100;

// Whole rows from the top of the viewport to `y`, rounded down (above the viewport too).
int RowsDown(int y, int rowHeight) {
  // Plain division rounds toward zero, which would put y = -1 in row 0. With rows of 20, -1 and
  // -20 give -1, and -21 gives -2.
  return y >= 0 ? y / rowHeight : -((-y + rowHeight - 1) / rowHeight);
}

}  // namespace

UniformRowView::UniformRowView(QWidget* parent)
    : QAbstractItemView(parent), m_rowHeight(fontMetrics().height() + 4) {
  // The static runs the installation once, with the first view made. installFactory() returns
  // nothing, so the comma supplies the value to keep.
  static const bool accessible = (QAccessible::installFactory(&UniformRowViewAccessible::Create), true);
  Q_UNUSED(accessible);
  setSelectionBehavior(SelectRows);
  // Scrolling per item makes the bar's value a row number, which the row arithmetic rests on;
  // sideways the value is in pixels.
  setVerticalScrollMode(ScrollPerItem);
  setHorizontalScrollMode(ScrollPerPixel);
}

void UniformRowView::setModel(QAbstractItemModel* model) {
  // The old model may live on, and its signals must not lay out a view that now shows another.
  if (this->model()) disconnect(this->model(), nullptr, this, nullptr);
  QAbstractItemView::setModel(model);
  if (!model) return;
  // The item view lays itself out again after resets and layout changes, not after removals.
  connect(model, &QAbstractItemModel::rowsRemoved, this, &UniformRowView::Relayout);
  connect(model, &QAbstractItemModel::columnsInserted, this, &UniformRowView::Relayout);
  connect(model, &QAbstractItemModel::columnsRemoved, this, &UniformRowView::Relayout);
}

void UniformRowView::setRowHeight(int height) {
  // At least 1, since the height is used as a divisor.
  m_rowHeight = std::max(1, height);
  Relayout();
}

int UniformRowView::columnWidth(int column) const {
  if (column < 0) return 0;
  return static_cast<std::size_t>(column) < m_columnWidths.size() ? m_columnWidths[column]
                                                                  : kDefaultColumnWidth;
}

void UniformRowView::setColumnWidth(int column, int width) {
  if (column < 0) return;
  // Columns skipped over get the default: setting column 3 first leaves 0 to 2 at 100.
  if (static_cast<std::size_t>(column) >= m_columnWidths.size())
    m_columnWidths.resize(static_cast<std::size_t>(column) + 1, kDefaultColumnWidth);
  if (m_columnWidths[column] == width) return;
  m_columnWidths[column] = std::max(0, width);
  Relayout();
}

int UniformRowView::topRow() const {
  return verticalScrollBar()->value();
}

// Makes the row current as well as selected, so the arrow keys go on from it. A row out of range
// changes nothing.
void UniformRowView::selectRow(int row) {
  if (row < 0 || row >= RowCount() || !selectionModel()) return;
  const QModelIndex index = model()->index(row, 0, rootIndex());
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int UniformRowView::RowCount() const {
  return model() ? model()->rowCount(rootIndex()) : 0;
}

int UniformRowView::ColumnCount() const {
  return model() ? model()->columnCount(rootIndex()) : 0;
}

int UniformRowView::RowsInView() const {
  // A viewport of 205 pixels with rows of 20 holds 10. One lower than a single row still counts as
  // 1, so paging moves.
  return std::max(1, viewport()->height() / m_rowHeight);
}

int UniformRowView::ColumnLeft(int column) const {
  int left = 0;
  for (int c = 0; c < column; ++c) left += columnWidth(c);
  return left;
}

// Finds the first column whose right edge lies beyond x, so a column of width 0 is never hit: with
// widths 50, 0 and 80, x = 50 is column 2.
int UniformRowView::ColumnAt(int x) const {
  if (x < 0) return -1;
  for (int c = 0, left = 0, n = ColumnCount(); c < n; ++c) {
    left += columnWidth(c);
    if (x < left) return c;
  }
  return -1;
}

int UniformRowView::RowAt(int y) const {
  if (y < 0) return -1;
  const int row = topRow() + y / m_rowHeight;
  return row < RowCount() ? row : -1;
}

// The rectangle is not clipped to the viewport: with row 5 on top and rows of 20, row 3 lies at y
// = -40. paintEvent() and the accessible cells test for visibility themselves.
QRect UniformRowView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.parent() != rootIndex()) return {};
  return QRect(ColumnLeft(index.column()) - horizontalOffset(), (index.row() - topRow()) * m_rowHeight,
               columnWidth(index.column()), m_rowHeight);
}

void UniformRowView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.parent() != rootIndex()) return;
  const int row = index.row();
  const int inView = RowsInView();
  QScrollBar* rows = verticalScrollBar();
  // The scroll bar holds values to its range, so a target before the first row or past the last
  // page needs no clamping here.
  switch (hint) {
    case PositionAtTop:
      rows->setValue(row);
      break;
    case PositionAtBottom:
      rows->setValue(row - inView + 1);
      break;
    case PositionAtCenter:
      rows->setValue(row - inView / 2);
      break;
    case EnsureVisible:
      // A row already wholly in view moves nothing. With rows 10 to 14 in view, row 15 gives 15 -
      // 5 + 1 = 11, the least scroll that shows it whole.
      if (row < topRow())
        rows->setValue(row);
      else if (row >= topRow() + inView)
        rows->setValue(row - inView + 1);
      break;
  }
  // Across, the cell's left edge comes into view, and as much of the cell as fits.
  QScrollBar* across = horizontalScrollBar();
  // For a cell wider than the viewport the left edge wins: one from 300 to 800 in a viewport of
  // 400 gives min(300, 400) = 300.
  const int left = ColumnLeft(index.column());
  const int right = left + columnWidth(index.column());
  if (left < across->value())
    across->setValue(left);
  else if (right > across->value() + viewport()->width())
    across->setValue(std::min(left, right - viewport()->width()));
}

QModelIndex UniformRowView::indexAt(const QPoint& point) const {
  const int row = RowAt(point.y());
  const int column = ColumnAt(point.x() + horizontalOffset());
  if (row < 0 || column < 0) return {};
  return model()->index(row, column, rootIndex());
}

// Steps from the current cell and clamps the result, so the cursor stops at the edges and does not
// wrap. With no current cell, every action leads to the first one.
QModelIndex UniformRowView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
  const int rows = RowCount();
  const int columns = ColumnCount();
  if (rows == 0 || columns == 0) return {};
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return model()->index(0, 0, rootIndex());
  int row = current.row();
  int column = current.column();
  switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
      --row;
      break;
    case MoveDown:
    case MoveNext:
      ++row;
      break;
    case MovePageUp:
      row -= RowsInView();
      break;
    case MovePageDown:
      row += RowsInView();
      break;
    case MoveHome:
      row = 0;
      break;
    case MoveEnd:
      row = rows - 1;
      break;
    case MoveLeft:
      --column;
      break;
    case MoveRight:
      ++column;
      break;
  }
  return model()->index(std::clamp(row, 0, rows - 1), std::clamp(column, 0, columns - 1), rootIndex());
}

int UniformRowView::horizontalOffset() const {
  return horizontalScrollBar()->value();
}

int UniformRowView::verticalOffset() const {
  return topRow() * m_rowHeight;
}

bool UniformRowView::isIndexHidden(const QModelIndex&) const {
  return false;
}

void UniformRowView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  const int rows = RowCount();
  const int columns = ColumnCount();
  if (rows == 0 || columns == 0 || !selectionModel()) return;
  // The rectangle may reach beyond the rows and columns (a drag past the end): it selects up to them.
  const QRect area = rect.normalized();
  // Rows above the viewport can be reached too: with row 10 on top and rows of 20, y = -30 gives
  // 10 - 2 = 8.
  const int top = std::clamp(topRow() + RowsDown(area.top(), m_rowHeight), 0, rows - 1);
  const int bottom = std::clamp(topRow() + RowsDown(area.bottom(), m_rowHeight), 0, rows - 1);
  auto columnFor = [&](int x) {
    const int column = ColumnAt(std::max(0, x + horizontalOffset()));
    return column < 0 ? columns - 1 : column;
  };
  const QItemSelection selection(model()->index(top, columnFor(area.left()), rootIndex()),
                                 model()->index(bottom, columnFor(area.right()), rootIndex()));
  selectionModel()->select(selection, command);
}

QRegion UniformRowView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const int first = topRow();
  // One row more than fits wholly, so that a row cut off at the bottom is in the region. Cutting
  // each range to these rows keeps a huge selection to a small rectangle.
  const int last = first + RowsInView();
  for (const QItemSelectionRange& range : selection) {
    if (range.parent() != rootIndex()) continue;
    const int top = std::max(range.top(), first);
    const int bottom = std::min(range.bottom(), last);
    if (top > bottom) continue;
    const int left = ColumnLeft(range.left()) - horizontalOffset();
    const int right = ColumnLeft(range.right() + 1) - horizontalOffset();
    region += QRect(left, (top - first) * m_rowHeight, right - left, (bottom - top + 1) * m_rowHeight);
  }
  return region;
}

void UniformRowView::updateGeometries() {
  const int inView = RowsInView();
  QScrollBar* rows = verticalScrollBar();
  // The last page starts at RowCount() - inView: 100 rows with 10 in view scroll from 0 to 90.
  // Rows that all fit leave the range at 0.
  rows->setRange(0, std::max(0, RowCount() - inView));
  rows->setSingleStep(1);
  rows->setPageStep(inView);
  QScrollBar* across = horizontalScrollBar();
  across->setRange(0, std::max(0, ColumnLeft(ColumnCount()) - viewport()->width()));
  across->setSingleStep(std::max(1, m_rowHeight));
  across->setPageStep(viewport()->width());
  QAbstractItemView::updateGeometries();
}

void UniformRowView::paintEvent(QPaintEvent* event) {
  if (!model()) return;
  QPainter painter(viewport());
  QStyleOptionViewItem base;
  initViewItemOption(&base);
  const QRect dirty = event->rect();
  // Only rows that touch the dirty area are visited, so the cost of a paint does not grow with the
  // log.
  const int first = topRow() + std::max(0, dirty.top()) / m_rowHeight;
  const int last = std::min(RowCount() - 1, topRow() + dirty.bottom() / m_rowHeight);
  const int columns = ColumnCount();
  const QModelIndex current = currentIndex();
  const bool showFocus = hasFocus() && current.isValid();
  for (int row = first; row <= last; ++row) {
    for (int column = 0; column < columns; ++column) {
      const QModelIndex index = model()->index(row, column, rootIndex());
      // A fresh copy for each cell, or the selected and focus flags of one would carry over to the
      // next.
      QStyleOptionViewItem option = base;
      option.rect = visualRect(index);
      if (!option.rect.intersects(dirty)) continue;
      if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
      if (showFocus && index == current) option.state |= QStyle::State_HasFocus;
      itemDelegateForIndex(index)->paint(&painter, option, index);
    }
  }
}

void UniformRowView::scrollContentsBy(int dx, int dy) {
  // dx is in pixels but dy in rows, following the scroll modes: three rows of 20 move the picture
  // by 60 pixels.
  viewport()->scroll(dx, dy * m_rowHeight);
}

void UniformRowView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  if (parent == rootIndex()) Relayout();
}

// update() only schedules the paint, so several changes made in a row can be painted together.
void UniformRowView::Relayout() {
  updateGeometries();
  viewport()->update();
}
