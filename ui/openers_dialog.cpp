/*
 * Lets the user edit the kept openers as rows of a table, one name and one command each. The
 * constructor fills the table from ScannerSettings, and the edits live only in the table until the
 * dialog is accepted. Accepting reads the rows back in order and checks them one at a time; the
 * first bad row stops it with a message, and only a full pass replaces the kept list. Cancelling
 * leaves the settings as they were.
 */
#include "openers_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "opener_command.h"
#include "scanner_settings.h"

namespace {

enum Column { NameColumn, CommandColumn };

// A cell without an item counts as empty, and trimming makes a cell of blanks empty too.
QString CellText(const QTableWidget& table, int row, int column) {
  const QTableWidgetItem* item = table.item(row, column);
  return item ? item->text().trimmed() : QString();
}

}  // namespace

OpenersDialog::OpenersDialog(QWidget* parent)
    : QDialog(parent), m_table(new QTableWidget(0, 2)), m_problem(new QLabel) {
  setObjectName(QStringLiteral("OpenersDialog"));
  setWindowTitle(tr("Openers"));
  m_table->setHorizontalHeaderLabels({tr("Name"), tr("Command")});
  m_table->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::ResizeToContents);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->verticalHeader()->hide();
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Tab moves on to the buttons instead of from cell to cell.
  m_table->setTabKeyNavigation(false);
  for (const OpenerCommand& opener : ScannerSettings().Openers()) AddRow(opener.name, opener.command);

  auto* add = new QPushButton(tr("Add"));
  connect(add, &QPushButton::clicked, this, [this] {
    AddRow({}, {});
    // The new row is the last one; its name cell must be made current first, because editItem is
    // given the current item.
    m_table->setCurrentCell(m_table->rowCount() - 1, NameColumn);
    m_table->editItem(m_table->currentItem());
  });
  auto* remove = new QPushButton(tr("Remove"));
  connect(remove, &QPushButton::clicked, this, [this] {
    // The current row is -1 when there is none, as in an empty table.
    if (m_table->currentRow() >= 0) m_table->removeRow(m_table->currentRow());
  });
  // Enter, also in a cell being edited, is for OK.
  for (QPushButton* button : {add, remove}) button->setAutoDefault(false);
  auto* rowButtons = new QHBoxLayout;
  rowButtons->addWidget(add);
  rowButtons->addWidget(remove);
  rowButtons->addStretch();

  auto* note = new QLabel(
      tr("{address}, {serial} and {id} stand for the unit's values. A command runs without a shell: its "
         "words are split as a shell splits them, and nothing else is interpreted."));
  note->setWordWrap(true);
  m_problem->setObjectName(QStringLiteral("OpenersProblem"));
  m_problem->setWordWrap(true);
  // The message quotes what the user typed, which must not be read as rich text.
  m_problem->setTextFormat(Qt::PlainText);
  m_problem->hide();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // accept is virtual, so OK reaches the override below with its checks.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_table);
  layout->addLayout(rowButtons);
  layout->addWidget(note);
  layout->addWidget(m_problem);
  layout->addWidget(buttons);
  resize(560, 300);
}

void OpenersDialog::AddRow(const QString& name, const QString& command) {
  const int row = m_table->rowCount();
  m_table->insertRow(row);
  m_table->setItem(row, NameColumn, new QTableWidgetItem(name));
  m_table->setItem(row, CommandColumn, new QTableWidgetItem(command));
}

void OpenersDialog::accept() {
  QList<OpenerCommand> openers;
  for (int row = 0; row < m_table->rowCount(); ++row) {
    const OpenerCommand opener{CellText(*m_table, row, NameColumn), CellText(*m_table, row, CommandColumn)};
    // A row left wholly blank is dropped silently, so an unused Add does not block OK.
    if (opener.name.isEmpty() && opener.command.isEmpty()) continue;
    QString problem;
    if (opener.name.isEmpty())
      problem = tr("The command %1 has no name.").arg(opener.command);
    else if (!ExpandOpenerCommand(opener.command, {}))
      problem =
          tr("The command of %1 is empty, has a quote that is not closed or ends in \\.").arg(opener.name);
    if (!problem.isEmpty()) {
      m_problem->setText(problem);
      m_problem->show();
      // Puts the user on the cell to correct: the name if it is missing, otherwise the command.
      m_table->setCurrentCell(row, opener.name.isEmpty() ? NameColumn : CommandColumn);
      return;
    }
    openers.append(opener);
  }
  // Reached only when no row had a problem, so the kept list is never replaced by part of the
  // table. With no rows left, an empty list is stored.
  ScannerSettings().SetOpeners(openers);
  QDialog::accept();
}
