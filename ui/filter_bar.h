#pragma once

#include <QObject>

class QAbstractItemView;
class QLabel;
class QLineEdit;
class QWidget;
class UnitLogModel;

// The find field and, beside it, how many rows match, both hidden until Ctrl+F in `window`. What is
// typed narrows the message list and the found-unit list alike. Enter in the field moves the focus to
// the message list's first row shown (its newest); Escape clears and hides the field and gives the
// focus back to the message list. Neither key reaches the window, which would close. The window lays
// out the field and the count.
class FilterBar : public QObject {
  Q_OBJECT

 public:
  FilterBar(QWidget* window, UnitLogModel& messages, UnitLogModel& found, QAbstractItemView* messageList);

  QLineEdit* Field() const { return m_field; }
  QLabel* Count() const { return m_count; }

  // Counts the matching rows again after rows arrived.
  void RowsAdded();
  // Shows the field with `text` in it, applied; the focus stays where it is.
  void ShowText(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows the field, focused, with its text selected to be typed over.
  void Show();
  void Hide();
  void Apply(const QString& text);
  void GoToFirstMatch();
  void UpdateCount();

  UnitLogModel& m_messages;
  UnitLogModel& m_found;
  QAbstractItemView* m_messageList;
  QLineEdit* m_field;
  QLabel* m_count;
};
