/*
 * Adds an action to the view that filters the messages to the selected unit, and keeps it enabled
 * only while SelectedUnit() finds one. The view must already have its model and selection model,
 * since the constructor connects to both.
 */
#include "unit_announcements_command.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>

#include "filter_bar.h"
#include "unit_log_model.h"

UnitAnnouncementsCommand::UnitAnnouncementsCommand(QAbstractItemView* view, const UnitLogModel& found,
                                                   FilterBar& filter)
    : QObject(view),
      m_view(view),
      m_found(found),
      m_filter(filter),
      m_show(new QAction(tr("Show this unit's announcements"), view)) {
  connect(m_show, &QAction::triggered, this, [this] {
    if (const auto unit = SelectedUnit()) m_filter.ShowText(OneUnitFilterText(*unit));
  });
  auto* separator = new QAction(view);
  separator->setSeparator(true);
  view->addAction(separator);
  view->addAction(m_show);
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &UnitAnnouncementsCommand::UpdateEnabled);
  // A model reset clears the selection without selectionChanged, so it needs a connection of its
  // own.
  connect(view->model(), &QAbstractItemModel::modelReset, this, &UnitAnnouncementsCommand::UpdateEnabled);
  UpdateEnabled();
}

// Looks at the selection's ranges, never at every selected row.
std::optional<OneUnit> UnitAnnouncementsCommand::SelectedUnit() const {
  const QItemSelection selection = m_view->selectionModel()->selection();
  // Two separate ranges, or one range two rows high, name no single unit.
  if (selection.size() != 1 || selection.front().height() != 1) return std::nullopt;
  return m_found.HeardUnit(selection.front().top());
}

void UnitAnnouncementsCommand::UpdateEnabled() {
  m_show->setEnabled(SelectedUnit().has_value());
}
