/*
 * Adds the opening actions to each list view and leads double-clicks, Enter and menu items to
 * OpenWebPage or RunOpener. Menu items look up their row when triggered, while UpdateEnabled
 * refreshes their state whenever the current row, the selection or the model's content changes.
 * Both opening methods check the address again themselves, since double-click and Enter do not
 * pass through the actions' enabled state. The lists share m_commands: each list's opener actions
 * are built from it in order, and an accepted edit reloads it and rebuilds them.
 */
#include "unit_open_commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QKeyEvent>
#include <QMessageBox>

#include "list_roles.h"
#include "openable_address.h"
#include "openers_dialog.h"
#include "scanner_settings.h"
#include "unit_opener.h"

namespace {

QString UnitAddress(const QModelIndex& row) {
  return row.siblingAtColumn(0).data(kUnitAddressRole).toString();
}

// The row the context menu's items act on: the current one, while it is selected.
QModelIndex MenuRow(const QAbstractItemView& view) {
  const QModelIndex current = view.currentIndex();
  // A row can be current without being selected, for example after a Ctrl-click that deselects it.
  // The empty index returned then disables the items.
  if (!current.isValid() || !view.selectionModel()->isSelected(current)) return {};
  return current;
}

}  // namespace

UnitOpenCommands::UnitOpenCommands(const QList<QAbstractItemView*>& views, UnitOpener& opener,
                                   QObject* parent)
    : QObject(parent), m_opener(opener), m_commands(ScannerSettings().Openers()) {
  for (QAbstractItemView* view : views) {
    ListActions& list = m_lists.emplace_back();
    list.view = view;
    auto* separator = new QAction(view);
    separator->setSeparator(true);
    view->addAction(separator);
    list.webPage = new QAction(tr("Open web page"), view);
    connect(list.webPage, &QAction::triggered, this, [this, view] { OpenWebPage(MenuRow(*view)); });
    view->addAction(list.webPage);
    list.edit = new QAction(tr("Openers…"), view);
    connect(list.edit, &QAction::triggered, this, [this, view] { EditOpeners(view->window()); });
    view->addAction(list.edit);
    // Must come after list.edit is added, because the openers are inserted before that action. It
    // also sets the first enabled state.
    AddOpenerActions(list);

    connect(view, &QAbstractItemView::doubleClicked, this, &UnitOpenCommands::OpenWebPage);
    view->installEventFilter(this);
    // Refers to the element in m_lists, not to a copy, so it sees the opener actions of later
    // rebuilds.
    const auto update = [this, &list] { UpdateEnabled(list); };
    // A view needs its model before it is passed in: setting another one later would replace the
    // selection model and leave these connections on the old one.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, update);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, update);
    // A selection model emits no signals when a model reset clears it, so the reset is watched
    // separately.
    connect(view->model(), &QAbstractItemModel::modelReset, this, update);
  }
}

void UnitOpenCommands::AddOpenerActions(ListActions& list) {
  qDeleteAll(list.openers);  // a deleted action leaves its widget's action list
  list.openers.clear();
  for (const OpenerCommand& command : m_commands) {
    auto* action = new QAction(command.name, list.view);
    QAbstractItemView* view = list.view;
    // The command is captured by value, because EditOpeners replaces m_commands and a reference
    // into it would dangle.
    connect(action, &QAction::triggered, this, [this, view, command] { RunOpener(MenuRow(*view), command); });
    list.view->insertAction(list.edit, action);
    list.openers.append(action);
  }
  UpdateEnabled(list);
}

void UnitOpenCommands::UpdateEnabled(ListActions& list) {
  const QModelIndex row = MenuRow(*list.view);
  const QString address = row.isValid() ? UnitAddress(row) : QString();
  // An empty reason stands for "can be opened"; the enabled state and the tips below all follow
  // from it.
  const QString reason = row.isValid() ? WhyNotOpenable(address) : tr("Select a unit first");
  list.webPage->setEnabled(reason.isEmpty());
  list.webPage->setToolTip(reason.isEmpty() ? UnitWebPage(address).toString() : reason);
  list.webPage->setStatusTip(reason);
  for (int i = 0; i < list.openers.size(); ++i) {
    QAction* action = list.openers[i];
    action->setEnabled(reason.isEmpty());
    // Index i fits both lists because AddOpenerActions appends one action per command in order.
    // Any change to m_commands must therefore be followed by a rebuild before this runs.
    action->setToolTip(reason.isEmpty() ? m_commands[i].command : reason);
    action->setStatusTip(reason);
  }
}

bool UnitOpenCommands::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // The cast holds because the constructor installs this filter on item views only.
      const QModelIndex current = static_cast<QAbstractItemView*>(watched)->currentIndex();
      if (current.isValid()) OpenWebPage(current);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void UnitOpenCommands::OpenWebPage(const QModelIndex& row) {
  // An invalid index gives an empty address here, so its validity can be tested afterwards. The
  // address is read from column 0 whichever column was double-clicked.
  const QString address = UnitAddress(row);
  if (!row.isValid() || !WhyNotOpenable(address).isEmpty()) return;
  const QUrl url = UnitWebPage(address);
  if (!m_opener.OpenUrl(url))
    QMessageBox::warning(qobject_cast<QWidget*>(parent()), tr("Open web page"),
                         tr("No web browser was found to open %1.").arg(url.toString()));
}

void UnitOpenCommands::RunOpener(const QModelIndex& row, const OpenerCommand& opener) {
  const QString address = UnitAddress(row);
  if (!row.isValid() || !WhyNotOpenable(address).isEmpty()) return;
  const OpenerValues values{address, QString::number(row.siblingAtColumn(0).data(kSerialNumberRole).toInt()),
                            QString::number(row.siblingAtColumn(0).data(kUnitIdRole).toInt())};
  QWidget* window = qobject_cast<QWidget*>(parent());
  const std::optional<QStringList> words = ExpandOpenerCommand(opener.command, values);
  if (!words) {
    QMessageBox::warning(window, opener.name,
                         tr("The command of %1 is empty, has a quote that is not closed or ends in \\: %2")
                             .arg(opener.name, opener.command));
    return;
  }
  QString error;
  // The first word is the program and the rest its arguments: "ping", "-c", "4" starts ping with
  // two arguments. front() needs at least one word, which is why an empty command has to be
  // refused above.
  if (!m_opener.Start(words->front(), words->mid(1), &error))
    QMessageBox::warning(window, opener.name, tr("%1 could not be run: %2").arg(opener.name, error));
}

void UnitOpenCommands::EditOpeners(QWidget* window) {
  OpenersDialog dialog(window);
  if (dialog.exec() != QDialog::Accepted) return;
  m_commands = ScannerSettings().Openers();
  // Every list is rebuilt, not just the one whose menu opened the dialog, since all take their
  // openers from m_commands.
  for (ListActions& list : m_lists) AddOpenerActions(list);
}
