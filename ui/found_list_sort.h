#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "found_sort.h"
#include "scan_timers.h"

class QAbstractItemView;
class QAction;
class QActionGroup;
class UnitLogModel;

// "Sort by" in the found-unit list's context menu: "Original order" (newest found on top, the default),
// "Address", "Serial number", "Unit id", "Text" or "Last heard", and "Ascending" or "Descending". The
// choice is kept in the settings, and the list starts in the order kept. While the list is sorted, the
// sort is applied again once a second when rows were heard meanwhile (UnitLogModel::Resort), so that
// new units join and rows move at most once a second.
class FoundListSort : public QObject {
  Q_OBJECT

 public:
  static constexpr int kResortPeriodMs = 1000;
  using MakeTimers = std::function<std::unique_ptr<ScanTimers>(std::function<void(int)> onTimer)>;

  // `makeTimers`: where the once-a-second timer comes from (the toolkit's timers unless a test drives
  // its own).
  FoundListSort(QAbstractItemView* view, UnitLogModel& found,
                const MakeTimers& makeTimers = MakeQtScanTimers);

 private:
  // Keeps `sort` in the settings and applies it.
  void Choose(FoundSort sort);
  void Apply(FoundSort sort);

  UnitLogModel& m_found;
  std::unique_ptr<ScanTimers> m_timers;
  QActionGroup* m_keys;
  QActionGroup* m_directions;
  QAction* m_ascending = nullptr;
  QAction* m_descending = nullptr;
};
