/*
 * Filters two unit lists by one text field and shows how many rows of each remain. Typing,
 * ShowText and Hide all change the field's text, and its textChanged signal leads to Apply, which
 * sets both models' filters before counting. The event filter on the field takes Escape and Enter
 * for the bar itself. While the field is not visible, arriving rows are not counted; showing it
 * counts afresh.
 */
#include "filter_bar.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

#include "unit_log_model.h"

FilterBar::FilterBar(QWidget* window, UnitLogModel& messages, UnitLogModel& found,
                     QAbstractItemView* messageList)
    : QObject(window),
      m_messages(messages),
      m_found(found),
      m_messageList(messageList),
      m_field(new QLineEdit(window)),
      m_count(new QLabel(window)) {
  m_field->setPlaceholderText(tr("Find: text, address, serial, id or adapter"));
  m_field->setClearButtonEnabled(true);
  m_field->hide();
  connect(m_field, &QLineEdit::textChanged, this, &FilterBar::Apply);
  m_field->installEventFilter(this);

  m_count->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_count->hide();

  auto* find = new QShortcut(QKeySequence::Find, window);
  connect(find, &QShortcut::activated, this, &FilterBar::Show);
}

void FilterBar::Show() {
  m_field->show();
  m_count->show();
  m_field->setFocus(Qt::ShortcutFocusReason);
  m_field->selectAll();
  UpdateCount();
}

void FilterBar::ShowText(const QString& text) {
  // setText signals a change only when the text differs; for the same text the filter is already
  // in force, and the UpdateCount below still refreshes the numbers.
  m_field->setText(text);
  m_field->show();
  m_count->show();
  UpdateCount();
}

void FilterBar::Hide() {
  // Clearing runs Apply with an empty text, so both lists lose their filter before the field
  // disappears; merely hiding it would leave rows filtered out with nothing to show why.
  m_field->clear();
  m_field->hide();
  m_count->hide();
  m_messageList->setFocus(Qt::OtherFocusReason);
}

void FilterBar::RowsAdded() {
  if (m_field->isVisible()) UpdateCount();
}

bool FilterBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_field && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Escape:
        Hide();
        // Returning true ends the key event here, so neither the field nor its parents handle it.
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        GoToFirstMatch();
        return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void FilterBar::GoToFirstMatch() {
  if (m_messages.rowCount() == 0) return;
  const QModelIndex first = m_messages.index(0, 0);
  m_messageList->setFocus(Qt::OtherFocusReason);
  m_messageList->setCurrentIndex(first);
  m_messageList->scrollTo(first);
}

void FilterBar::Apply(const QString& text) {
  m_messages.SetFilter(text);
  m_found.SetFilter(text);
  UpdateCount();
}

void FilterBar::UpdateCount() {
  // A text of blanks only shows no count, like an empty one.
  if (m_field->text().trimmed().isEmpty()) {
    m_count->clear();
    return;
  }
  m_count->setText(tr("%1 of %2 units, %3 of %4 messages")
                       .arg(m_found.rowCount())
                       .arg(m_found.TotalRows())
                       .arg(m_messages.rowCount())
                       .arg(m_messages.TotalRows()));
}
