/*
 * Adds the threshold entry to a view's actions and carries the choice between the dialog, the
 * settings and the core. The constructor restores a kept choice; Ask() later replaces it in both
 * places.
 */
#include "silence_threshold_command.h"

#include <QAbstractItemView>
#include <QAction>

#include "scan_core.h"
#include "scanner_settings.h"
#include "silence_threshold_dialog.h"

SilenceThresholdCommand::SilenceThresholdCommand(QAbstractItemView* view, CKeloScanCore& core)
    : QObject(view), m_view(view), m_core(core) {
  // With nothing fixed kept, the core is left with the threshold it already has.
  if (const auto kept = ScannerSettings().SilenceThreshold()) m_core.SetSilenceThreshold(kept);

  auto* separator = new QAction(m_view);
  separator->setSeparator(true);
  m_view->addAction(separator);
  auto* silence = new QAction(tr("Silence threshold…"), m_view);
  connect(silence, &QAction::triggered, this, &SilenceThresholdCommand::Ask);
  m_view->addAction(silence);
}

void SilenceThresholdCommand::Ask() {
  SilenceThresholdDialog ask(m_core.SilenceThreshold(), m_view->window());
  // Cancelling leaves settings and core untouched.
  if (ask.exec() != QDialog::Accepted) return;
  const auto chosen = ask.Chosen();
  ScannerSettings().SetSilenceThreshold(chosen);
  m_core.SetSilenceThreshold(chosen);
}
