#pragma once

#include <QAbstractTableModel>

#include "scan_state.h"

// The scan state's adapter records: address, description and status, with the record's marker. Each
// record is shown on top of those before it, so the last record shows first. A record that reads nothing
// (down, gone, skipped) shows a no-entry sign on its marker and italic text in the palette's disabled
// colour, kept readable. The rows are the state's records themselves; the model is told which of them
// changed.
class AdapterListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { AddressColumn, DescriptionColumn, StatusColumn, ColumnCount };
  static constexpr int AdapterIndexRole = Qt::UserRole;

  // Shows the records `state` holds now; `state` must outlive the model.
  explicit AdapterListModel(const ScanState& state, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // A restart listed the state's records afresh.
  void AdaptersListed();
  // Record `index` changed its status, is gone (shown as "Gone") or back, skipped (shown as "Skipped")
  // or chosen again.
  void AdapterChanged(int index);
  // Record `index` was added: it shows on top.
  void AdapterAdded(int index);
  // The drop total reported for record `index` changed.
  void DroppedChanged(int index);
  // Shows no record until the next listing, as a restart starts afresh.
  void Clear();

 private:
  // The record view row `viewRow` shows, or null.
  const ListedAdapter* RecordAt(int viewRow) const { return m_state.Adapter(m_shown - 1 - viewRow); }
  int ViewRow(int index) const { return m_shown - 1 - index; }
  void RecordChanged(int index, const QList<int>& roles);
  // The record's interface, address, status and drop count.
  QString Tooltip(const ListedAdapter& record, const QString& status) const;

  const ScanState& m_state;
  int m_shown = 0;  // records 0 .. m_shown-1 are announced to the views
};
