#pragma once

#include <QDialog>

class QLabel;
class QTableWidget;

// Edits the commands offered for a unit in the unit lists' context menus: a name and a command per
// row, with Add and Remove. It starts from the kept openers and, accepted, keeps the rows it shows
// (wholly empty rows left out). A row without a name, or whose command is empty or cannot be split
// into words, is named and the dialog stays open.
class OpenersDialog : public QDialog {
  Q_OBJECT

 public:
  explicit OpenersDialog(QWidget* parent = nullptr);

  void accept() override;

 private:
  void AddRow(const QString& name, const QString& command);

  QTableWidget* m_table;
  QLabel* m_problem;
};
