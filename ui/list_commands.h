#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "log_export.h"

class QAbstractItemView;
class QAction;

// The commands of one list: whole-row extended selection, and a context menu with Copy (also Ctrl+C:
// the selected rows as tab-separated lines in view order; without a selection it copies nothing), Copy
// unit address (dotted, for a browser or a shell), Copy all and Save as…. Escape in the list clears its
// selection; only with nothing selected does it reach the window. The menu is the view's action list,
// so other commands join it with QWidget::addAction on the view.
class ListCommands : public QObject {
  Q_OBJECT

 public:
  // Writes the rows the list shows; empty for a list that cannot be saved.
  using Exporter = std::function<bool(LogExporter&)>;

  // `unitRows`: the rows are units (they answer kUnitAddressRole). `saveName` is the file name the
  // save dialog suggests, without extension.
  ListCommands(QAbstractItemView* view, bool unitRows, LogKind kind, Exporter exporter, QString saveName);

  // The selected rows' lines (kCopyLineRole), in view order, each ending in a newline.
  static QString SelectedLines(const QAbstractItemView& view);
  // The selected rows' distinct unit addresses, in view order, one per line.
  static QString SelectedUnitAddresses(const QAbstractItemView& view);
  static QString AllLines(const QAbstractItemView& view);

  // Asks for a file name and saves the list there; a failure is shown in a message box.
  void SaveAs();
  // Saves the list to `fileName` (format by its extension, CSV when it has none it knows); false with
  // the reason in `error` when it could not.
  bool SaveTo(const QString& fileName, QString* error) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateEnabled();

  QAbstractItemView* m_view;
  LogKind m_kind;
  Exporter m_exporter;
  QString m_saveName;
  QAction* m_copy = nullptr;
  QAction* m_copyAddress = nullptr;
};
