#pragma once

#include <QObject>
#include <vector>

#include "scan_types.h"

class InventorySession;
class QAbstractItemView;
class QAction;
class UnitLogModel;

// The inventory's commands in the found-unit list's context menu, after a separator: "Mark as
// expected", "Mark all found as expected", "Not expected", "Forget unit" and "Name…" (one row: asks
// for the unit's name, empty for none), enabled only while an inventory is kept, and "Inventory
// settings…" (InventorySettingsDialog, settingsAccepted when accepted), always. A row stands for the (serial
// number, unit id) it shows; "Mark all found as expected" takes every pair heard on the found units'
// addresses.
class InventoryCommands : public QObject {
  Q_OBJECT

 public:
  // `inventory` may be null (none is kept); it must outlive the view.
  InventoryCommands(QAbstractItemView* view, const UnitLogModel& found, InventorySession* inventory);

  // Enables the commands as the selection and the inventory's state allow.
  void UpdateEnabled();

 signals:
  // The user took these units off the list of expected ones or forgot them: their episodes ended.
  void episodesEnded(const std::vector<UnitKey>& keys);
  // The settings dialog was accepted: its choices are kept.
  void settingsAccepted();

 private:
  std::vector<UnitKey> SelectedUnits() const;
  bool Kept() const;
  void Name();

  QAbstractItemView* m_view;
  const UnitLogModel& m_found;
  InventorySession* m_inventory;
  QAction* m_expect = nullptr;
  QAction* m_expectAll = nullptr;
  QAction* m_unexpect = nullptr;
  QAction* m_forget = nullptr;
  QAction* m_name = nullptr;
};
