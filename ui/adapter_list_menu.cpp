/*
 * Turns the user's choice of skipped adapters into a filter for the core. The list of names in the
 * settings is the starting point: the constructor builds the core's first filter from it, and each
 * menu request reads it again, edits it, stores it and hands the core a filter built from the
 * whole new list. Nothing is kept in the object between requests.
 */
#include "adapter_list_menu.h"

#include <QAbstractItemView>
#include <QMenu>

#include "adapter_list_model.h"
#include "scan_core.h"
#include "scanner_settings.h"

namespace {

// An interface name as a glob that matches just that name.
std::string LiteralGlob(const std::string& name) {
  std::string glob;
  for (const char c : name) {
    // A backslash goes before each glob character, so "a*b" becomes "a\*b" and does not also match
    // "axb".
    if (c == '*' || c == '?' || c == '[' || c == '\\') glob.push_back('\\');
    glob.push_back(c);
  }
  return glob;
}

AdapterFilter SkippingNames(const QStringList& names) {
  AdapterFilter filter;
  for (const QString& name : names) filter.skip.push_back(AdapterPattern{LiteralGlob(name.toStdString())});
  return filter;
}

}  // namespace

AdapterListMenu::AdapterListMenu(QAbstractItemView* view, CKeloScanCore& core)
    : QObject(view), m_view(view), m_core(core) {
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_view, &QWidget::customContextMenuRequested, this, &AdapterListMenu::Show);
  m_core.SetAdapterFilter(SkippingNames(ScannerSettings().SkippedAdapters()));
}

void AdapterListMenu::Show(const QPoint& position) {
  ScannerSettings settings;
  QStringList skipped = settings.SkippedAdapters();
  const QModelIndex row = m_view->indexAt(position);
  // Stays empty when the pointer is on no row or the state has no such record, which disables
  // "Skip this adapter".
  QString name;
  if (row.isValid())
    if (const ListedAdapter* adapter =
            m_core.State().Adapter(row.data(AdapterListModel::AdapterIndexRole).toInt()))
      name = QString::fromStdString(adapter->interfaceName);

  QMenu menu(m_view->window());
  menu.addActions(m_view->actions());
  menu.addSeparator();
  QAction* skip = menu.addAction(tr("Skip this adapter"));
  skip->setEnabled(!name.isEmpty() && !skipped.contains(name));
  QAction* every = menu.addAction(tr("Scan every adapter"));
  every->setEnabled(!skipped.isEmpty());
  const QAction* chosen = menu.exec(m_view->viewport()->mapToGlobal(position));
  // A dismissed menu returns null, which matches neither action, so settings and filter stay as
  // they were.
  if (chosen == skip && !skipped.contains(name))
    skipped.append(name);
  else if (chosen == every)
    skipped.clear();
  else
    return;
  settings.SetSkippedAdapters(skipped);
  m_core.SetAdapterFilter(SkippingNames(skipped));
}
