#pragma once

#include <QObject>

class CKeloScanCore;
class QAbstractItemView;
class QPoint;

// The adapter list's context menu: the list's own commands (its actions), then "Skip this adapter"
// for the adapter under the pointer (its whole interface) and "Scan every adapter" once something is
// skipped. The choice is kept in the settings by interface name and handed to the core, which applies
// it at once without clearing any list: the interface's records show "Skipped" and are not read until
// the next Restart gives them no record. The core starts with the choice kept from an earlier run.
class AdapterListMenu : public QObject {
  Q_OBJECT

 public:
  AdapterListMenu(QAbstractItemView* view, CKeloScanCore& core);

 private:
  void Show(const QPoint& position);

  QAbstractItemView* m_view;
  CKeloScanCore& m_core;
};
