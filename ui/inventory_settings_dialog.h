#pragma once

#include <QDialog>

#include "web_choice.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// The object names of the web fields, by which tests find them.
inline constexpr char kWebServeField[] = "WebServe";
inline constexpr char kWebAddressField[] = "WebAddress";
inline constexpr char kWebTokenFileField[] = "WebTokenFile";
inline constexpr char kWebMetricsOpenField[] = "WebMetricsOpen";
inline constexpr char kWebMetricsUnitsField[] = "WebMetricsUnits";

// Asks how the window keeps its inventory and tells of its events: whether it keeps one, in which
// file (the default one shown), for how many days, the commands run for every event (one per line,
// split as a shell splits words) and whether desktop notifications are shown; and whether and where it
// serves on the web (WebChoice). It starts from the kept choices and, accepted, keeps the new ones; the
// inventory's take effect at the program's next start, the web's when the window applies them. A command
// line that cannot be split, or web choices the terminal mode would refuse (ParseWebChoice), are named
// and the dialog stays open.
class InventorySettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit InventorySettingsDialog(QWidget* parent = nullptr);

  void accept() override;

 private:
  void ChooseFile();
  void ChooseTokenFile();
  WebChoice ChosenWeb() const;

  QCheckBox* m_enabled;
  QLineEdit* m_path;
  QPushButton* m_browse;
  QSpinBox* m_retention;
  QPlainTextEdit* m_commands;
  QCheckBox* m_notifications;
  QCheckBox* m_serve;
  QLineEdit* m_address;
  QLineEdit* m_tokenFile;
  QPushButton* m_browseTokenFile;
  QCheckBox* m_metricsOpen;
  QCheckBox* m_metricsUnits;
  QLabel* m_problem;
};
