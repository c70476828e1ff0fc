#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

#include "scan_core.h"

// The adapter records of the last restart: address, description and status, with the record's
// marker. Each record is written on top, so the last record shows first.
class AdapterListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { AddressColumn, DescriptionColumn, StatusColumn, ColumnCount };
  static constexpr int AdapterIndexRole = Qt::UserRole;

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  void SetAdapters(const QList<ListedAdapter>& adapters);
  // Record `adapter.index` changed its status, is gone (shown as "Gone") or back.
  void UpdateAdapter(const ListedAdapter& adapter, bool gone);
  // A new record, shown on top.
  void AddAdapter(const ListedAdapter& adapter);
  // `total` announcements were dropped on record `index` (by the kernel or at the queue cap) since its
  // listener opened.
  void SetDropped(int index, quint64 total);
  void Clear();

 private:
  struct Row {
    std::uint32_t ipAddress;  // network byte order
    QString description;
    std::uint8_t operStatus;
    std::uint8_t index;
    quint64 dropped;
    bool gone;
  };
  const Row& RowAt(int viewRow) const { return m_rows[m_rows.size() - 1 - viewRow]; }

  std::vector<Row> m_rows;
};
