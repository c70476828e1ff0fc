/*
 * Presents the row view to assistive technology as a table whose children are cells numbered row
 * by row. Requests by child number, by screen point or by selection all end in cellAt(), which
 * makes a cell on first demand and keeps its id in m_cells under its row and column. A cell reads
 * its text, place and state from the view and model at each call, so it holds no copy that could
 * grow old. Qt's accessibility cache owns the registered cells, and ForgetCells() removes them
 * when the model changes or the table's interface goes.
 */
#include "uniform_row_view_accessible.h"

#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>

#include "uniform_row_view.h"

namespace {

// One cell: it follows its model index, so a cell asked for before rows went in above it still names
// the row it was made for.
class UniformRowCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  UniformRowCell(UniformRowView* view, const QModelIndex& index) : m_view(view), m_index(index) {}

  QModelIndex Index() const { return m_index; }

  // Turns false when the view is destroyed or the cell's row is removed, as both members notice
  // this by themselves. The methods that use m_view check it first.
  bool isValid() const override { return m_view && m_index.isValid(); }
  // A cell has no QObject behind it, so cellAt() registers it by hand to give it an id.
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override { return QAccessible::Cell; }

  // The name is what the cell displays and the description is its tooltip; other kinds of text are
  // empty.
  QString text(QAccessible::Text kind) const override {
    if (!isValid()) return {};
    if (kind == QAccessible::Name) return m_index.data(Qt::DisplayRole).toString();
    if (kind == QAccessible::Description) return m_index.data(Qt::ToolTipRole).toString();
    return {};
  }

  QRect rect() const override {
    if (!isValid()) return {};
    const QRect inViewport = m_view->visualRect(m_index);
    // Accessibility works in screen coordinates, while visualRect() gives viewport ones.
    return QRect(m_view->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) return state;
    state.selectable = true;
    state.focusable = true;
    state.selected = isSelected();
    state.focused = m_view->hasFocus() && m_view->currentIndex() == QModelIndex(m_index);
    // A cell scrolled out of view still exists and can be asked about; it is only marked
    // invisible.
    state.invisible = !m_view->viewport()->rect().intersects(m_view->visualRect(m_index));
    return state;
  }

  // The cast matters: the table cell part is a second base at another address than the object, and
  // the caller turns the void pointer straight back into that type.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this)
                                                   : nullptr;
  }

  bool isSelected() const override {
    return isValid() && m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  // Read from the persistent index, so the position moves along when rows go in above.
  int columnIndex() const override { return m_index.column(); }
  int rowIndex() const override { return m_index.row(); }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  QPointer<UniformRowView> m_view;
  QPersistentModelIndex m_index;
};

}  // namespace

UniformRowViewAccessible::UniformRowViewAccessible(UniformRowView* view)
    : QAccessibleWidget(view, QAccessible::Table) {}

// Cells are registered separately and would otherwise stay in Qt's cache after their table had
// gone.
UniformRowViewAccessible::~UniformRowViewAccessible() {
  ForgetCells();
}

// Qt offers every object to the factory, and a null result lets it try elsewhere. The class name
// is compared first, and the cast then confirms the type.
QAccessibleInterface* UniformRowViewAccessible::Create(const QString& className, QObject* object) {
  if (className != QLatin1String("UniformRowView")) return nullptr;
  auto* view = qobject_cast<UniformRowView*>(object);
  return view ? new UniformRowViewAccessible(view) : nullptr;
}

UniformRowView* UniformRowViewAccessible::View() const {
  // The constructor takes nothing but a UniformRowView, so the static cast holds.
  return static_cast<UniformRowView*>(widget());
}

void* UniformRowViewAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

int UniformRowViewAccessible::rowCount() const {
  const QAbstractItemModel* model = View()->model();
  return model ? model->rowCount(View()->rootIndex()) : 0;
}

int UniformRowViewAccessible::columnCount() const {
  const QAbstractItemModel* model = View()->model();
  return model ? model->columnCount(View()->rootIndex()) : 0;
}

int UniformRowViewAccessible::childCount() const {
  return rowCount() * columnCount();
}

// With 3 columns, child 7 is row 7 / 3 = 2, column 7 % 3 = 1. No columns would mean dividing by
// zero, and a number past the end gets null from cellAt().
QAccessibleInterface* UniformRowViewAccessible::child(int index) const {
  const int columns = columnCount();
  if (index < 0 || columns == 0) return nullptr;
  return cellAt(index / columns, index % columns);
}

// The reverse of child(): row 2, column 1 of 3 columns gives 2 * 3 + 1 = 7. Role and parent are
// checked before the cast, since only this table's own cells are known to be UniformRowCell.
int UniformRowViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (!child || child->role() != QAccessible::Cell || child->parent() != this) return -1;
  const auto* cell = static_cast<const UniformRowCell*>(child);
  return cell->Index().row() * columnCount() + cell->Index().column();
}

// Takes a screen point; one beyond the rows or columns has no child.
QAccessibleInterface* UniformRowViewAccessible::childAt(int x, int y) const {
  const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
  return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QAccessibleInterface* UniformRowViewAccessible::cellAt(int row, int column) const {
  const QAbstractItemModel* model = View()->model();
  if (!model || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return nullptr;
  const QModelIndex index = model->index(row, column, View()->rootIndex());
  const QPair<int, int> key(row, column);
  if (const auto known = m_cells.constFind(key); known != m_cells.cend()) {
    QAccessibleInterface* cell = QAccessible::accessibleInterface(*known);
    // After a row goes in on top, the cell made for row 0 has an index in row 1, so it no longer
    // answers for row 0. The lookup by id also gives null if Qt has already dropped the cell.
    if (cell && static_cast<UniformRowCell*>(cell)->Index() == index) return cell;
    // Rows went in or out since: the cell made for this place now stands for another row.
    QAccessible::deleteAccessibleInterface(*known);
    m_cells.erase(known);
  }
  auto* cell = new UniformRowCell(View(), index);
  // Registering hands the cell to Qt's cache and yields the id by which it is found and deleted
  // later.
  m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
  return cell;
}

// Counts cells, not rows: one selected row of 3 columns makes 3.
int UniformRowViewAccessible::selectedCellCount() const {
  const QItemSelectionModel* selection = View()->selectionModel();
  return selection ? static_cast<int>(selection->selectedIndexes().size()) : 0;
}

QList<QAccessibleInterface*> UniformRowViewAccessible::selectedCells() const {
  QList<QAccessibleInterface*> cells;
  if (const QItemSelectionModel* selection = View()->selectionModel())
    for (const QModelIndex& index : selection->selectedIndexes())
      cells << cellAt(index.row(), index.column());
  return cells;
}

QString UniformRowViewAccessible::columnDescription(int column) const {
  const QAbstractItemModel* model = View()->model();
  return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
}

int UniformRowViewAccessible::selectedRowCount() const {
  return static_cast<int>(selectedRows().size());
}

// Lists the rows selected across all their columns, which selectedRowCount() counts as well.
QList<int> UniformRowViewAccessible::selectedRows() const {
  QList<int> rows;
  if (const QItemSelectionModel* selection = View()->selectionModel())
    for (const QModelIndex& index : selection->selectedRows()) rows << index.row();
  return rows;
}

bool UniformRowViewAccessible::isRowSelected(int row) const {
  const QItemSelectionModel* selection = View()->selectionModel();
  return selection && selection->isRowSelected(row, View()->rootIndex());
}

// Goes to the selection model directly, so the view's selection mode has to be applied here: in
// single selection the new row replaces the old one, in the other modes it is added. The current
// cell stays where it was.
bool UniformRowViewAccessible::selectRow(int row) {
  QItemSelectionModel* selection = View()->selectionModel();
  const QAbstractItemModel* model = View()->model();
  if (!selection || !model || row < 0 || row >= rowCount() ||
      View()->selectionMode() == QAbstractItemView::NoSelection)
    return false;
  const bool single = View()->selectionMode() == QAbstractItemView::SingleSelection;
  selection->select(model->index(row, 0, View()->rootIndex()),
                    (single ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                        QItemSelectionModel::Rows);
  return true;
}

bool UniformRowViewAccessible::unselectRow(int row) {
  QItemSelectionModel* selection = View()->selectionModel();
  const QAbstractItemModel* model = View()->model();
  if (!selection || !model || row < 0 || row >= rowCount()) return false;
  selection->select(model->index(row, 0, View()->rootIndex()),
                    QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  return true;
}

// Any change may shift rows or columns, and the cells are filed by position, so all are dropped
// and made anew on demand.
void UniformRowViewAccessible::modelChange(QAccessibleTableModelChangeEvent*) {
  ForgetCells();
}

void UniformRowViewAccessible::ForgetCells() const {
  // The ids must be used before the hash is cleared. It is walked as const so that the loop does
  // not make Qt copy it.
  for (const QAccessible::Id id : std::as_const(m_cells)) QAccessible::deleteAccessibleInterface(id);
  m_cells.clear();
}
