#pragma once

#include <QAbstractItemView>
#include <vector>

// A list of rows of one height, in columns of set widths, for logs that grow to millions of rows.
// A table view keeps a header section for each row and works out every row's position again after
// each insertion; this view keeps no state per row, so adding rows on top of a long log costs what
// painting the rows in view costs. It scrolls by whole rows. Selection, the keyboard, tooltips and
// context menus are the item view's own; assistive technology sees it as a table
// (UniformRowViewAccessible).
class UniformRowView : public QAbstractItemView {
  Q_OBJECT

 public:
  explicit UniformRowView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  int rowHeight() const { return m_rowHeight; }
  void setRowHeight(int height);
  int columnWidth(int column) const;
  void setColumnWidth(int column, int width);
  // The first row wholly or partly in view.
  int topRow() const;
  void selectRow(int row);

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

 protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void paintEvent(QPaintEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;

 private:
  int RowCount() const;
  int ColumnCount() const;
  // Rows that fit wholly in the viewport, at least one.
  int RowsInView() const;
  int ColumnLeft(int column) const;  // in content coordinates
  int ColumnAt(int x) const;         // x in content coordinates; -1 beyond the last column
  int RowAt(int y) const;            // y in viewport coordinates; -1 outside the rows
  void Relayout();

  int m_rowHeight;
  std::vector<int> m_columnWidths;
};
