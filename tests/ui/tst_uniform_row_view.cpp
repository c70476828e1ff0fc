/*
 * Drives a UniformRowView through Qt Test and checks its geometry, scrolling, selection, painting
 * and accessibility against hand-worked numbers. Each test builds its own ViewRig, which ties a
 * filled model and a recording delegate to a shown view whose viewport is forced to 400 by 200
 * pixels. Cell texts hold the row and column they were created at, so a text read back after
 * scrolling, inserting or removing tells which original cell is now at that place. The vertical
 * scroll bar counts rows, not pixels, and the expected values rest on ten rows fitting.
 */
#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>

#include "uniform_row_view.h"

namespace {

// Literal points in the tests, such as y = 45 and y = 199, assume this height and must change with
// it.
constexpr int kRowHeight = 20;
constexpr int kColumns = 3;

// Remembers which cells were painted last, and in what state.
class RecordingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Stores the rectangle and state as the view handed them over, before the base class draws.
    painted.append({index.row(), index.column(), option.rect, option.state});
    QStyledItemDelegate::paint(painter, option, index);
  }
  struct Cell {
    int row;
    int column;
    QRect rect;
    QStyle::State state;
  };
  // Mutable because paint() is const. It grows with each paint until ViewRig::Paint() clears it.
  mutable QList<Cell> painted;
};

// A view of `rows` rows of three 50-pixel columns, ten whole rows in view.
struct ViewRig {
  explicit ViewRig(int rows) : model(rows, kColumns) {
    // The model takes ownership of the items. An item keeps its text when rows shift, so "1/1"
    // still means original row 1 after an insertion above it.
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < kColumns; ++column)
        model.setItem(row, column, new QStandardItem(QStringLiteral("%1/%2").arg(row).arg(column)));
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setRowHeight(kRowHeight);
    for (int column = 0; column < kColumns; ++column) view.setColumnWidth(column, 50);
    view.show();
    // QVERIFY would only return from this constructor and let the test run on with a broken rig,
    // so a failure here aborts the program.
    if (!QTest::qWaitForWindowExposed(&view)) qFatal("the view was not shown");
    // Twice: the first size may bring the scroll bar in, which takes from the viewport.
    for (int i = 0; i < 2; ++i)
      view.resize(view.size() - view.viewport()->size() + QSize(400, 10 * kRowHeight));
    // Scroll ranges, page steps and hit points in the tests all follow from this exact size, so
    // any other is fatal.
    if (view.viewport()->size() != QSize(400, 10 * kRowHeight)) qFatal("the viewport has not its size");
  }
  // Gives an empty string where no cell lies, so checks for empty space test indexAt() for
  // validity instead.
  QString Shown(QPoint at) const { return view.indexAt(at).data().toString(); }
  QList<int> SelectedRows() const {
    QList<int> rows;
    // selectedRows() lists just the rows selected in all their columns, in no promised order,
    // hence the sort before comparing.
    for (const QModelIndex& index : view.selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // In viewport coordinates, so a click there hits the row only while it is scrolled into view.
  QPoint RowCentre(int row) const { return view.visualRect(model.index(row, 1)).center(); }
  // Paints the viewport now and returns the cells painted.
  QList<RecordingDelegate::Cell> Paint() {
    delegate.painted.clear();
    // repaint() paints before it returns, whereas update() would only queue the work and leave the
    // list empty here.
    view.viewport()->repaint();
    return delegate.painted;
  }

  // The view holds plain pointers to the model and the delegate. Declared last, it is destroyed
  // first, while both still exist.
  QStandardItemModel model;
  RecordingDelegate delegate;
  UniformRowView view;
};

}  // namespace

class UniformRowViewTest : public QObject {
  Q_OBJECT

 private slots:
  void cellsAtPointsAndPointsOfCellsAgree();
  void rowsInsertedOrRemovedResizeTheScrolling();
  void mouseAndKeysSelectWholeRows();
  void onlyRowsInViewArePaintedWithTheirState();
  void assistiveTechnologySeesATable();
};

void UniformRowViewTest::cellsAtPointsAndPointsOfCellsAgree() {
  ViewRig rig(1000);
  // 1000 rows less the 10 in view: the last top row is 990.
  QCOMPARE(rig.view.verticalScrollBar()->maximum(), 990);
  QCOMPARE(rig.Shown(QPoint(0, 0)), QStringLiteral("0/0"));
  // x = 60 falls in column 1 (50 to 99) and y = 45 in row 2 (40 to 59).
  QCOMPARE(rig.Shown(QPoint(60, 45)), QStringLiteral("2/1"));
  QVERIFY(!rig.view.indexAt(QPoint(151, 5)).isValid());  // beyond the last column

  rig.view.verticalScrollBar()->setValue(500);
  // Widens the content to 600 pixels, more than the viewport, so that there is something to scroll
  // sideways.
  rig.view.setColumnWidth(2, 500);
  rig.view.horizontalScrollBar()->setValue(70);
  QCOMPARE(rig.view.topRow(), 500);
  QCOMPARE(rig.Shown(QPoint(0, 0)), QStringLiteral("500/1"));
  // 35 + 70 scrolled is 105, past the start of column 2 at 100; y = 199 is the tenth row down, 500
  // + 9.
  QCOMPARE(rig.Shown(QPoint(35, 199)), QStringLiteral("509/2"));
  const QModelIndex cell = rig.model.index(503, 2);
  QCOMPARE(rig.view.visualRect(cell), QRect(100 - 70, 3 * kRowHeight, 500, kRowHeight));
  QCOMPARE(rig.view.indexAt(rig.view.visualRect(cell).center()), cell);

  // Coming from below, row 20 stops at the top edge; column 0, hidden by the 70 pixels, pulls the
  // horizontal bar back to 0. Row 999 then comes from above and stops at the bottom edge.
  rig.view.scrollTo(rig.model.index(20, 0), QAbstractItemView::EnsureVisible);
  QCOMPARE(rig.view.topRow(), 20);
  QCOMPARE(rig.view.horizontalScrollBar()->value(), 0);
  rig.view.scrollTo(rig.model.index(999, 0), QAbstractItemView::EnsureVisible);
  QCOMPARE(rig.view.topRow(), 990);
  QVERIFY(!rig.view.indexAt(QPoint(0, 10 * kRowHeight + 1)).isValid());  // below the last row
}

void UniformRowViewTest::rowsInsertedOrRemovedResizeTheScrolling() {
  ViewRig rig(5);
  QVERIFY(!rig.view.verticalScrollBar()->isVisible());
  // Makes 20 rows, so the maximum becomes 20 - 10 = 10, and original row 0 moves to row 15.
  rig.model.insertRows(0, 15);
  rig.model.setItem(0, 0, new QStandardItem(QStringLiteral("new")));
  QCOMPARE(rig.view.verticalScrollBar()->maximum(), 10);
  QCOMPARE(rig.Shown(QPoint(0, 0)), QStringLiteral("new"));

  rig.view.verticalScrollBar()->setValue(10);
  // Leaves 8 rows: three inserted ones, then the original five, so "0/0" is at row 3. All fit, and
  // the top row must drop from 10 to 0.
  rig.model.removeRows(0, 12);
  QCOMPARE(rig.view.verticalScrollBar()->maximum(), 0);
  QCOMPARE(rig.view.topRow(), 0);
  QCOMPARE(rig.Shown(QPoint(0, 3 * kRowHeight)), QStringLiteral("0/0"));
  QVERIFY(!rig.view.indexAt(QPoint(0, 8 * kRowHeight)).isValid());
}

void UniformRowViewTest::mouseAndKeysSelectWholeRows() {
  ViewRig rig(100);
  QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, {}, rig.RowCentre(3));
  QCOMPARE(rig.SelectedRows(), QList<int>({3}));
  QCOMPARE(rig.view.selectionModel()->selectedIndexes().size(), kColumns);
  QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, Qt::ShiftModifier, rig.RowCentre(6));
  QCOMPARE(rig.SelectedRows(), QList<int>({3, 4, 5, 6}));
  QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, Qt::ControlModifier, rig.RowCentre(0));
  QCOMPARE(rig.SelectedRows(), QList<int>({0, 3, 4, 5, 6}));
  // A plain click drops the old selection and moves the anchor to row 8, from which the next Shift
  // click extends.
  QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, {}, rig.RowCentre(8));
  QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, Qt::ShiftModifier, rig.RowCentre(5));
  QCOMPARE(rig.SelectedRows(), QList<int>({5, 6, 7, 8}));  // upwards

  rig.view.setFocus();
  // Keys go on from the current row, which is 5, the last one clicked, not from the anchor at 8.
  QTest::keyClick(&rig.view, Qt::Key_Down);
  QCOMPARE(rig.SelectedRows(), QList<int>({6}));
  QTest::keyClick(&rig.view, Qt::Key_Home);
  QTest::keyClick(&rig.view, Qt::Key_Down);
  QCOMPARE(rig.SelectedRows(), QList<int>({1}));
  // A page is ten rows: from 1 to 11, with both ends selected, which makes 11 rows.
  QTest::keyClick(&rig.view, Qt::Key_PageDown, Qt::ShiftModifier);
  QCOMPARE(rig.view.currentIndex().row(), 11);
  QCOMPARE(rig.SelectedRows().size(), 11);
  QCOMPARE(rig.view.topRow(), 2);  // the current row scrolled into view at the bottom
  QTest::keyClick(&rig.view, Qt::Key_End);
  QCOMPARE(rig.SelectedRows(), QList<int>({99}));
  QCOMPARE(rig.view.topRow(), 90);
  // 99 - 10 = 89 lies just above the top row 90, so the view scrolls by a single row.
  QTest::keyClick(&rig.view, Qt::Key_PageUp);
  QCOMPARE(rig.SelectedRows(), QList<int>({89}));
  QCOMPARE(rig.view.topRow(), 89);
}

void UniformRowViewTest::onlyRowsInViewArePaintedWithTheirState() {
  ViewRig rig(100000);
  rig.view.verticalScrollBar()->setValue(40000);
  rig.view.selectRow(40002);
  const QList<RecordingDelegate::Cell> cells = rig.Paint();
  // Thirty cells out of 100000 rows: the cost of painting depends on the viewport, not on the
  // model.
  QCOMPARE(cells.size(), 10 * kColumns);
  for (const RecordingDelegate::Cell& cell : cells) {
    QVERIFY(cell.row >= 40000 && cell.row < 40010);
    QCOMPARE(cell.rect, QRect(cell.column * 50, (cell.row - 40000) * kRowHeight, 50, kRowHeight));
    QCOMPARE(bool(cell.state & QStyle::State_Selected), cell.row == 40002);
  }
}

void UniformRowViewTest::assistiveTechnologySeesATable() {
  ViewRig rig(100);
  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&rig.view);
  QVERIFY(view);
  QCOMPARE(view->role(), QAccessible::Table);
  QAccessibleTableInterface* table = view->tableInterface();
  QVERIFY(table);
  QCOMPARE(table->rowCount(), 100);
  QCOMPARE(table->columnCount(), kColumns);
  QCOMPARE(view->childCount(), 100 * kColumns);
  QAccessibleInterface* cell = table->cellAt(2, 1);
  QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("2/1"));
  // Children are numbered row by row, so row 2, column 1 is child 2 * 3 + 1 = 7.
  QCOMPARE(view->indexOfChild(cell), 2 * kColumns + 1);
  QCOMPARE(view->child(2 * kColumns + 1), cell);
  // childAt() takes screen coordinates, hence the mapping from the viewport.
  const QPoint rowFour = rig.view.viewport()->mapToGlobal(rig.RowCentre(4));
  QCOMPARE(view->childAt(rowFour.x(), rowFour.y())->tableCellInterface()->rowIndex(), 4);

  rig.view.selectRow(3);
  QVERIFY(table->isRowSelected(3));
  // Selecting through the accessible table adds to the selection: row 3, selected through the
  // view, stays.
  QVERIFY(table->selectRow(5));
  QCOMPARE(rig.SelectedRows(), QList<int>({3, 5}));
  QCOMPARE(table->selectedRows(), rig.SelectedRows());
  QVERIFY(table->cellAt(5, 0)->state().selected);
  QVERIFY(table->unselectRow(3));
  QCOMPARE(rig.SelectedRows(), QList<int>({5}));

  // A row on top: each place names the row that is there now.
  rig.model.insertRows(0, 1);
  rig.model.setItem(0, 1, new QStandardItem(QStringLiteral("new")));
  QCOMPARE(table->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("new"));
  QCOMPARE(table->cellAt(2, 1)->text(QAccessible::Name), QStringLiteral("1/1"));
  QCOMPARE(table->cellAt(3, 1)->text(QAccessible::Name), QStringLiteral("2/1"));
  QCOMPARE(table->rowCount(), 101);

  // With assistive technology listening, the view reports its changes and the cells follow them.
  QAccessible::setActive(true);
  rig.model.insertRows(0, 1);
  rig.model.setItem(0, 1, new QStandardItem(QStringLiteral("newer")));
  rig.view.selectRow(0);
  QCOMPARE(table->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("newer"));
  QCOMPARE(table->cellAt(3, 1)->text(QAccessible::Name), QStringLiteral("1/1"));
  QVERIFY(table->isRowSelected(0));
  // Takes the two inserted rows and original rows 0 to 47, so 102 - 50 = 52 remain and "48/1"
  // comes first.
  rig.model.removeRows(0, 50);
  QCOMPARE(table->rowCount(), 52);
  QCOMPARE(table->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("48/1"));
  QAccessible::setActive(false);
}

QTEST_MAIN(UniformRowViewTest)
#include "tst_uniform_row_view.moc"
