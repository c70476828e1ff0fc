/*
 * Works out where the style draws a cell's decoration and shows the marker's tip there, leaving
 * other help events to the base class.
 */
#include "marker_tooltip_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

#include "list_roles.h"

bool MarkerToolTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip && index.isValid()) {
    // The passed option lacks the item's own data; initStyleOption adds the decoration, which the
    // style needs to place the marker.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (item.features.testFlag(QStyleOptionViewItem::HasDecoration)) {
      const QWidget* widget = option.widget;
      QStyle* style = widget ? widget->style() : view->style();
      const QRect marker = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &item, widget);
      const QString tip = index.data(kMarkerToolTipRole).toString();
      if (marker.contains(event->pos()) && !tip.isEmpty()) {
        // Passing the marker's rectangle makes the tip vanish once the pointer leaves it.
        QToolTip::showText(event->globalPos(), tip, view->viewport(), marker);
        return true;
      }
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}
