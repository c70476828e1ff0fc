/*
 * Counts the rows added while the m_follows callback says the view is not following, and shows the
 * count on a button laid over the viewport's top. RowsAdded brings the button up; scrolling,
 * selection changes and model resets lead to HideWhileFollowing, which asks the callback again.
 * The view needs its model before construction, as signals of its model and selection model are
 * connected there.
 */
#include "newest_rows_bar.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>

NewestRowsBar::NewestRowsBar(QAbstractItemView* view, std::function<bool()> follows)
    : QObject(view), m_view(view), m_follows(std::move(follows)), m_bar(new QPushButton(view)) {
  // A child of the view, not of its viewport: the viewport scrolls its children with the rows.
  m_bar->setFocusPolicy(Qt::NoFocus);  // Ctrl+End in the list does the same from the keyboard
  m_bar->setAutoDefault(false);        // Enter stays with the window's default button
  m_bar->setCursor(Qt::PointingHandCursor);
  m_bar->hide();
  connect(m_bar, &QPushButton::clicked, this, &NewestRowsBar::ShowNewest);
  connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &NewestRowsBar::HideWhileFollowing);
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &NewestRowsBar::HideWhileFollowing);
  connect(view->model(), &QAbstractItemModel::modelReset, this, &NewestRowsBar::HideWhileFollowing);
  view->installEventFilter(this);
  view->viewport()->installEventFilter(this);
}

void NewestRowsBar::RowsAdded(int added) {
  if (added <= 0 || m_follows()) return;
  // The count runs on across calls: 3 rows and then 2 show as 5.
  m_added += added;
  m_bar->setText(m_added == 1 ? tr("1 new announcement — show newest")
                              : tr("%1 new announcements — show newest").arg(m_added));
  if (m_bar->isHidden()) {
    m_bar->show();
    Place();
  }
}

void NewestRowsBar::ShowNewest() {
  m_view->selectionModel()->clear();
  m_view->scrollToTop();
  // Called directly because no signal fires when the list was already at the top with nothing
  // selected.
  HideWhileFollowing();
}

void NewestRowsBar::HideWhileFollowing() {
  if (!m_follows()) return;
  m_added = 0;
  m_bar->hide();
}

void NewestRowsBar::Place() {
  // The viewport's geometry is in the view's coordinates, which are also those of the bar, its
  // sibling.
  const QRect rows = m_view->viewport()->geometry();
  m_bar->setGeometry(rows.left(), rows.top(), rows.width(), m_bar->sizeHint().height());
  m_bar->raise();
}

bool NewestRowsBar::eventFilter(QObject* watched, QEvent* event) {
  // Resizes are ignored while the bar is hidden, so RowsAdded places it anew on showing it.
  if (event->type() == QEvent::Resize && !m_bar->isHidden()) Place();
  if (watched == m_view && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::MoveToEndOfDocument)) {
    ShowNewest();
    return true;
  }
  return QObject::eventFilter(watched, event);
}
