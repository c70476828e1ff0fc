#pragma once

#include <QList>
#include <QObject>
#include <deque>

#include "opener_command.h"

class QAbstractItemView;
class QAction;
class QModelIndex;
class UnitOpener;

// Opening a unit from the unit lists (the message and found-unit lists). A double-click on a row, or
// Enter on the list's current row, opens the unit's web page; Enter in these lists never reaches the
// window, whose default button would end the program. Each list's context menu gains, after a
// separator, "Open web page", the user's openers by name (ScannerSettings::Openers) and "Openers…"
// (OpenersDialog). The menu's items act on the current row while it is selected; without one, or when
// its address is no plain unicast host (WhyNotOpenable), they are disabled with the reason as their
// tooltip and status tip. What could not be opened (no web browser, a program not found) is told in a
// message box.
class UnitOpenCommands : public QObject {
  Q_OBJECT

 public:
  // `opener` must outlive this object, which belongs to `parent`.
  UnitOpenCommands(const QList<QAbstractItemView*>& views, UnitOpener& opener, QObject* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct ListActions {
    QAbstractItemView* view = nullptr;
    QAction* webPage = nullptr;
    QList<QAction*> openers;
    QAction* edit = nullptr;
  };

  void AddOpenerActions(ListActions& list);
  void UpdateEnabled(ListActions& list);
  void OpenWebPage(const QModelIndex& row);
  void RunOpener(const QModelIndex& row, const OpenerCommand& opener);
  void EditOpeners(QWidget* window);

  UnitOpener& m_opener;
  QList<OpenerCommand> m_commands;
  std::deque<ListActions> m_lists;  // a deque keeps each element in place as more are added
};
