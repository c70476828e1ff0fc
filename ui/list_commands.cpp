/*
 * Gives one item view its copy and save commands as actions on the view, and keeps them in step
 * with the selection. The copy commands read each row's text through a role on column 0 and put
 * the result on the clipboard. Saving goes from a file dialog through SaveTo to SaveLogFile, with
 * the exporter supplied at construction. The view needs its model before construction, since
 * signals are connected to the model and selection model it has then.
 */
#include "list_commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSet>
#include <algorithm>

#include "list_roles.h"

namespace {

// Selection ranges come in no fixed order and may touch the same row more than once; sorting and
// then dropping equal neighbours gives view order without repeats. Ranges 5-6 and 2-3 give 2, 3,
// 5, 6.
std::vector<int> SelectedRows(const QAbstractItemView& view) {
  std::vector<int> rows;
  if (!view.selectionModel()) return rows;
  for (const QItemSelectionRange& range : view.selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

QString RowValue(const QAbstractItemView& view, int row, int role) {
  return view.model()->index(row, 0).data(role).toString();
}

}  // namespace

ListCommands::ListCommands(QAbstractItemView* view, bool unitRows, LogKind kind, Exporter exporter,
                           QString saveName)
    : QObject(view),
      m_view(view),
      m_kind(kind),
      m_exporter(std::move(exporter)),
      m_saveName(std::move(saveName)) {
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setContextMenuPolicy(Qt::ActionsContextMenu);

  m_copy = new QAction(tr("Copy"), view);
  m_copy->setShortcut(QKeySequence::Copy);
  // Limits Ctrl+C to the view that has the focus, so that several lists in one window, each with
  // this action, do not make the shortcut ambiguous.
  m_copy->setShortcutContext(Qt::WidgetShortcut);
  connect(m_copy, &QAction::triggered, this,
          [this] { QApplication::clipboard()->setText(SelectedLines(*m_view)); });
  view->addAction(m_copy);

  if (unitRows) {
    m_copyAddress = new QAction(tr("Copy unit address"), view);
    connect(m_copyAddress, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(SelectedUnitAddresses(*m_view)); });
    view->addAction(m_copyAddress);
  }

  auto* copyAll = new QAction(tr("Copy all"), view);
  connect(copyAll, &QAction::triggered, this,
          [this] { QApplication::clipboard()->setText(AllLines(*m_view)); });
  view->addAction(copyAll);

  // Tests the member, as the parameter was moved from in the initializer list.
  if (m_exporter) {
    auto* save = new QAction(tr("Save as…"), view);
    connect(save, &QAction::triggered, this, &ListCommands::SaveAs);
    view->addAction(save);
  }

  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ListCommands::UpdateEnabled);
  // A model reset drops the selection without selectionChanged, so without this Copy would stay
  // enabled with nothing to copy.
  connect(view->model(), &QAbstractItemModel::modelReset, this, &ListCommands::UpdateEnabled);
  UpdateEnabled();
  view->installEventFilter(this);
}

bool ListCommands::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // With nothing selected m_copy is disabled, so its shortcut does not take Ctrl+C and the key
    // press arrives here.
    const bool selected = m_view->selectionModel()->hasSelection();
    // The item view would copy the current row's text, though nothing is selected.
    if (key->matches(QKeySequence::Copy) && !selected) return true;
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && selected) {
      m_view->clearSelection();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void ListCommands::UpdateEnabled() {
  const bool selected = m_view->selectionModel()->hasSelection();
  m_copy->setEnabled(selected);
  if (m_copyAddress) m_copyAddress->setEnabled(selected);
}

QString ListCommands::SelectedLines(const QAbstractItemView& view) {
  QString text;
  for (const int row : SelectedRows(view)) text += RowValue(view, row, kCopyLineRole) + QLatin1Char('\n');
  return text;
}

QString ListCommands::SelectedUnitAddresses(const QAbstractItemView& view) {
  QStringList addresses;
  QSet<QString> seen;
  for (const int row : SelectedRows(view)) {
    const QString address = RowValue(view, row, kUnitAddressRole);
    if (!seen.contains(address)) {
      seen.insert(address);
      addresses << address;
    }
  }
  return addresses.join(QLatin1Char('\n'));
}

QString ListCommands::AllLines(const QAbstractItemView& view) {
  QString text;
  for (int row = 0, n = view.model()->rowCount(); row < n; ++row)
    text += RowValue(view, row, kCopyLineRole) + QLatin1Char('\n');
  return text;
}

void ListCommands::SaveAs() {
  const QString csvFilter = tr("CSV (*.csv)");
  const QString jsonFilter = tr("JSON lines (*.jsonl)");
  QString chosenFilter = csvFilter;
  QString fileName =
      QFileDialog::getSaveFileName(m_view->window(), tr("Save as"), m_saveName + QStringLiteral(".csv"),
                                   csvFilter + QStringLiteral(";;") + jsonFilter, &chosenFilter);
  if (fileName.isEmpty()) return;
  // Only a name without an extension takes one from the chosen filter: "units" with the JSON
  // filter becomes "units.jsonl", while "units.txt" is kept.
  if (QFileInfo(fileName).suffix().isEmpty())
    fileName += chosenFilter == jsonFilter ? QStringLiteral(".jsonl") : QStringLiteral(".csv");
  QString error;
  if (!SaveTo(fileName, &error))
    QMessageBox::warning(m_view->window(), tr("Save as"),
                         tr("Could not save %1:\n%2").arg(QDir::toNativeSeparators(fileName), error));
}

bool ListCommands::SaveTo(const QString& fileName, QString* error) const {
  // The format follows from the name alone; the dialog's filter matters only through the extension
  // SaveAs may have added.
  const TableFormat format = TableFormatForFileName(fileName).value_or(TableFormat::Csv);
  return SaveLogFile(fileName, format, m_kind, m_exporter, error);
}
