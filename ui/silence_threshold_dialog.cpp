/*
 * Builds a form with two radio buttons and a seconds field that is enabled only for the fixed
 * choice, and turns the selection back into milliseconds.
 */
#include "silence_threshold_dialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QRadioButton>
#include <cmath>

SilenceThresholdDialog::SilenceThresholdDialog(std::optional<std::chrono::milliseconds> current,
                                               QWidget* parent)
    : QDialog(parent), m_fixed(new QRadioButton(tr("Fixed:"))), m_seconds(new QDoubleSpinBox) {
  setObjectName(QStringLiteral("SilenceThresholdDialog"));
  setWindowTitle(tr("Silence threshold"));
  auto* automatic = new QRadioButton(tr("Automatic: at least 10 s and 3 times the unit's usual interval"));
  // Set before the value, because a spin box clamps to its range: a current 200 ms shows as 0.5 s.
  m_seconds->setRange(0.5, 86400);
  m_seconds->setDecimals(1);
  m_seconds->setSuffix(tr(" s"));
  (current ? m_fixed : automatic)->setChecked(true);
  m_seconds->setValue(current ? static_cast<double>(current->count()) / 1000.0 : 10.0);
  // The toggled connection is made after the initial check, so the starting state must be set by
  // hand.
  m_seconds->setEnabled(current.has_value());
  connect(m_fixed, &QRadioButton::toggled, m_seconds, &QWidget::setEnabled);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* form = new QFormLayout(this);
  form->addRow(automatic);
  form->addRow(m_fixed, m_seconds);
  form->addRow(buttons);
}

std::optional<std::chrono::milliseconds> SilenceThresholdDialog::Chosen() const {
  if (!m_fixed->isChecked()) return std::nullopt;
  // Rounding keeps 2.3 s at 2300 ms even if the floating-point product lands just below it.
  return std::chrono::milliseconds(std::llround(m_seconds->value() * 1000));
}
