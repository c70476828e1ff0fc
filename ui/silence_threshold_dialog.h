#pragma once

#include <QDialog>
#include <chrono>
#include <optional>

class QDoubleSpinBox;
class QRadioButton;

// Asks for the silence threshold: the automatic one (each unit's own) or a fixed number of seconds.
// It starts from the threshold in use.
class SilenceThresholdDialog : public QDialog {
  Q_OBJECT

 public:
  SilenceThresholdDialog(std::optional<std::chrono::milliseconds> current, QWidget* parent = nullptr);

  // The fixed threshold chosen, or none for the automatic one.
  std::optional<std::chrono::milliseconds> Chosen() const;

 private:
  QRadioButton* m_fixed;
  QDoubleSpinBox* m_seconds;
};
