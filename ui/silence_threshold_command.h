#pragma once

#include <QObject>

class CKeloScanCore;
class QAbstractItemView;

// "Silence threshold…" in the found-unit list's context menu, after a separator: asks for the
// automatic or a fixed threshold, keeps the choice in the settings and gives it to the core. The core
// starts with the choice kept from an earlier run.
class SilenceThresholdCommand : public QObject {
  Q_OBJECT

 public:
  SilenceThresholdCommand(QAbstractItemView* view, CKeloScanCore& core);

 private:
  void Ask();

  QAbstractItemView* m_view;
  CKeloScanCore& m_core;
};
