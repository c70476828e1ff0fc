#pragma once

#include <QObject>
#include <optional>

#include "one_unit_filter.h"

class FilterBar;
class QAbstractItemView;
class QAction;
class UnitLogModel;

// "Show this unit's announcements" in the found-unit list's context menu, after a separator: with one heard
// unit's row selected, sets the filter to that unit (OneUnitFilterText), so that the message list shows its
// announcements alone. The filter field shows what filters; clearing it ends it.
class UnitAnnouncementsCommand : public QObject {
  Q_OBJECT

 public:
  UnitAnnouncementsCommand(QAbstractItemView* view, const UnitLogModel& found, FilterBar& filter);

 private:
  std::optional<OneUnit> SelectedUnit() const;
  void UpdateEnabled();

  QAbstractItemView* m_view;
  const UnitLogModel& m_found;
  FilterBar& m_filter;
  QAction* m_show;
};
