/*
 * Adds a sort menu to a list view's actions and keeps the model's order, the re-sort timer and the
 * menu's check marks in step. A user's pick goes through Choose, which stores it and then calls
 * Apply; at construction the stored choice goes to Apply directly, as there is nothing new to
 * store. Apply runs last in the constructor because it needs the menu's actions and the timers.
 */
#include "found_list_sort.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "scanner_settings.h"
#include "unit_log_model.h"

namespace {

constexpr int kResortTimer = 1;

}  // namespace

FoundListSort::FoundListSort(QAbstractItemView* view, UnitLogModel& found, const MakeTimers& makeTimers)
    : QObject(view),
      m_found(found),
      m_timers(makeTimers([this](int) { m_found.Resort(); })),
      m_keys(new QActionGroup(this)),
      m_directions(new QActionGroup(this)) {
  auto* menu = new QMenu(tr("Sort by"), view);
  const std::pair<FoundSortKey, QString> keys[] = {
      {FoundSortKey::Original, tr("Original order")},
      {FoundSortKey::Address, tr("Address")},
      {FoundSortKey::Serial, tr("Serial number")},
      {FoundSortKey::UnitId, tr("Unit id")},
      {FoundSortKey::Text, tr("Text")},
      {FoundSortKey::LastHeard, tr("Last heard")},
  };
  for (const auto& [key, text] : keys) {
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    // The key travels in the action's data, from which the handler below and Apply read it back.
    action->setData(static_cast<int>(key));
    m_keys->addAction(action);
  }
  menu->addSeparator();
  m_ascending = menu->addAction(tr("Ascending"));
  m_descending = menu->addAction(tr("Descending"));
  for (QAction* direction : {m_ascending, m_descending}) {
    direction->setCheckable(true);
    m_directions->addAction(direction);
  }
  m_ascending->setChecked(true);
  // One handler serves both groups: whichever was triggered, it reads the key and the direction
  // together, so changing one keeps the other.
  const auto chosen = [this] {
    const auto key = static_cast<FoundSortKey>(m_keys->checkedAction()->data().toInt());
    Choose(FoundSort{key, m_descending->isChecked()});
  };
  connect(m_keys, &QActionGroup::triggered, this, chosen);
  connect(m_directions, &QActionGroup::triggered, this, chosen);

  auto* separator = new QAction(view);
  separator->setSeparator(true);
  view->addAction(separator);
  view->addAction(menu->menuAction());

  Apply(ScannerSettings().FoundListSort());
}

void FoundListSort::Choose(FoundSort sort) {
  ScannerSettings().SetFoundListSort(sort);
  Apply(sort);
}

void FoundListSort::Apply(FoundSort sort) {
  m_found.SetSort(sort);
  // The timer runs only while a sort is in force; the original order needs no re-sorting.
  if (sort.IsSorted())
    m_timers->SetTimer(kResortTimer, kResortPeriodMs);
  else
    m_timers->KillTimer(kResortTimer);
  // setChecked does not emit triggered, so ticking the actions here does not lead back into
  // Choose. The groups are exclusive, so the earlier choice is unticked.
  for (QAction* action : m_keys->actions())
    if (action->data().toInt() == static_cast<int>(sort.key)) action->setChecked(true);
  (sort.descending ? m_descending : m_ascending)->setChecked(true);
  // A direction means nothing in the original order, yet its tick is kept for the next sort key.
  m_directions->setEnabled(sort.IsSorted());
}
