#pragma once

#include <QStyledItemDelegate>

// Answers a tooltip request over a row's marker with the row's kMarkerToolTipRole (the adapter that
// heard it); elsewhere in the cell the cell's own tooltip shows.
class MarkerToolTipDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};
