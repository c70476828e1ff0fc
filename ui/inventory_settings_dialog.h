#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// Asks how the window keeps its inventory and tells of its events: whether it keeps one, in which
// file (the default one shown), for how many days, the commands run for every event (one per line,
// split as a shell splits words) and whether desktop notifications are shown. It starts from the kept
// choices and, accepted, keeps the new ones; they take effect at the program's next start. A command
// line that cannot be split is named and the dialog stays open.
class InventorySettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit InventorySettingsDialog(QWidget* parent = nullptr);

  void accept() override;

 private:
  void ChooseFile();

  QCheckBox* m_enabled;
  QLineEdit* m_path;
  QPushButton* m_browse;
  QSpinBox* m_retention;
  QPlainTextEdit* m_commands;
  QCheckBox* m_notifications;
  QLabel* m_problem;
};
