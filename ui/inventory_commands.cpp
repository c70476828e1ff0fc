/*
 * Adds the inventory actions to a list view and turns the selected rows into unit keys for the
 * inventory session. The actions call the session without a null check, relying on UpdateEnabled
 * to keep them disabled while there is no session or it has an error; a disabled action does not
 * trigger. UpdateEnabled therefore has to run whenever the selection, the rows or the session's
 * state change. Units taken off the list or forgotten are also announced through episodesEnded,
 * after the session was told.
 */
#include "inventory_commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <algorithm>

#include "inventory_session.h"
#include "inventory_settings_dialog.h"
#include "unit_log_model.h"

InventoryCommands::InventoryCommands(QAbstractItemView* view, const UnitLogModel& found,
                                     InventorySession* inventory)
    : QObject(view), m_view(view), m_found(found), m_inventory(inventory) {
  auto* separator = new QAction(view);
  separator->setSeparator(true);
  view->addAction(separator);

  m_expect = new QAction(tr("Mark as expected"), view);
  connect(m_expect, &QAction::triggered, this, [this] { m_inventory->SetExpected(SelectedUnits(), true); });
  m_expectAll = new QAction(tr("Mark all found as expected"), view);
  connect(m_expectAll, &QAction::triggered, this,
          [this] { m_inventory->SetExpected(m_found.FoundUnits(), true); });
  m_unexpect = new QAction(tr("Not expected"), view);
  connect(m_unexpect, &QAction::triggered, this, [this] {
    // Read once, so that the session and the signal get the same units even if the selection
    // changes in between.
    const std::vector<UnitKey> keys = SelectedUnits();
    m_inventory->SetExpected(keys, false);
    emit episodesEnded(keys);
  });
  m_forget = new QAction(tr("Forget unit"), view);
  connect(m_forget, &QAction::triggered, this, [this] {
    const std::vector<UnitKey> keys = SelectedUnits();
    m_inventory->Forget(keys);
    emit episodesEnded(keys);
  });
  m_name = new QAction(tr("Name…"), view);
  connect(m_name, &QAction::triggered, this, &InventoryCommands::Name);
  auto* settings = new QAction(tr("Inventory settings…"), view);
  connect(settings, &QAction::triggered, this, [this] {
    // The dialog stores its choices before exec returns Accepted, so receivers of the signal can
    // read them from the settings.
    InventorySettingsDialog dialog(m_view->window());
    if (dialog.exec() == QDialog::Accepted) emit settingsAccepted();
  });
  for (QAction* action : {m_expect, m_expectAll, m_unexpect, m_forget, m_name, settings})
    view->addAction(action);

  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &InventoryCommands::UpdateEnabled);
  // A model reset clears the selection without a selectionChanged signal, so it needs its own
  // connection.
  connect(view->model(), &QAbstractItemModel::modelReset, this, &InventoryCommands::UpdateEnabled);
  // New rows leave the selection alone but can give "Mark all found as expected" its first unit.
  connect(view->model(), &QAbstractItemModel::rowsInserted, this, &InventoryCommands::UpdateEnabled);
  if (m_inventory) connect(m_inventory, &InventorySession::failed, this, &InventoryCommands::UpdateEnabled);
  UpdateEnabled();
}

bool InventoryCommands::Kept() const {
  return m_inventory && m_inventory->Error().isEmpty();
}

// Asked at every change of the selection and at each tick's rows: it looks at the selection's ranges,
// never at every selected row.
void InventoryCommands::UpdateEnabled() {
  const bool kept = Kept();
  const QItemSelection selection = m_view->selectionModel()->selection();
  const bool selected = kept && !selection.isEmpty();
  for (QAction* action : {m_expect, m_unexpect, m_forget}) action->setEnabled(selected);
  // The selection is a list of ranges, so one range of height 1 means a single row; two adjacent
  // rows can form one range of height 2, which is why the size alone would not do.
  m_name->setEnabled(selected && selection.size() == 1 && selection.front().height() == 1);
  m_expectAll->setEnabled(kept && m_found.FoundRows() > 0);
}

std::vector<UnitKey> InventoryCommands::SelectedUnits() const {
  std::vector<UnitKey> keys;
  // A row may stand for no unit and is then passed over. Several rows may show the same unit, so
  // the keys are sorted to bring repeats together and each is kept once.
  for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
    if (const auto key = m_found.RowUnit(index.row())) keys.push_back(*key);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

void InventoryCommands::Name() {
  const std::vector<UnitKey> keys = SelectedUnits();
  // The selected row may yield no key, and then there is nothing to name.
  if (keys.size() != 1 || !Kept()) return;
  const UnitKey key = keys.front();
  const auto standing = m_inventory->Standing(key);
  bool accepted = false;
  const QString note = QInputDialog::getText(
      m_view->window(), tr("Name"),
      tr("Name of unit %1/%2 (empty for none):").arg(key.serialNumber).arg(key.unitId), QLineEdit::Normal,
      standing ? QString::fromStdString(standing->note) : QString(), &accepted);
  // Cancelling leaves the name as it was, while accepting an empty or blank text sets an empty
  // one.
  if (accepted) m_inventory->SetNote(key, note.trimmed());
}
