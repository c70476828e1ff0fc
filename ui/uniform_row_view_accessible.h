#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPair>

class UniformRowView;

// What assistive technology sees of a UniformRowView: a table of its model's rows and columns, each cell
// with its text, position and selection. Qt gives such an interface only to its own table, list and tree
// views, by class. Cells are made when asked for and kept until the rows change.
class UniformRowViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit UniformRowViewAccessible(UniformRowView* view);
  ~UniformRowViewAccessible() override;

  // Makes the interface for every UniformRowView (an accessibility factory; installed once).
  static QAccessibleInterface* Create(const QString& className, QObject* object);

  void* interface_cast(QAccessible::InterfaceType type) override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override;
  int selectedCellCount() const override;
  QList<QAccessibleInterface*> selectedCells() const override;
  QString columnDescription(int column) const override;
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override;
  int columnCount() const override;
  int rowCount() const override;
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override;
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override;
  bool selectRow(int row) override;
  bool selectColumn(int) override { return false; }
  bool unselectRow(int row) override;
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent* event) override;

 private:
  UniformRowView* View() const;
  void ForgetCells() const;

  mutable QHash<QPair<int, int>, QAccessible::Id> m_cells;  // by row and column
};
