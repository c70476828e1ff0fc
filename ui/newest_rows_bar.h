#pragma once

#include <QObject>
#include <functional>

class QAbstractItemView;
class QPushButton;

// A bar over the top of a log list while the list does not follow its newest rows (a selection, or
// scrolled away from the top): "N new announcements — show newest", N the rows added on top since it
// stopped following. A click on the bar, or Ctrl+End in the list, clears the selection and the current
// row and scrolls to the top, so that the list follows again. The bar is hidden whenever the list
// follows.
class NewestRowsBar : public QObject {
  Q_OBJECT

 public:
  // `follows` tells whether new rows scroll into `view` on top.
  NewestRowsBar(QAbstractItemView* view, std::function<bool()> follows);

  QPushButton* Bar() const { return m_bar; }
  // `added` rows went in on top: they count while the list does not follow.
  void RowsAdded(int added);
  // Jumps to the newest row and follows again.
  void ShowNewest();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Place();
  void HideWhileFollowing();

  QAbstractItemView* m_view;
  std::function<bool()> m_follows;
  QPushButton* m_bar;
  qint64 m_added = 0;
};
