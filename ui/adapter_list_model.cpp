#include "adapter_list_model.h"

#include "adapter_marker.h"
#include "display_text.h"
#include "list_roles.h"

int AdapterListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int AdapterListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant AdapterListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const Row& row = RowAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case AddressColumn:
          return QString::fromStdString(ColonAddress(AdapterAddressValue(row.ipAddress)));
        case DescriptionColumn:
          return row.description;
        case StatusColumn:
          return QString::fromStdString(AdapterStatusText(row.operStatus, row.gone));
      }
      return {};
    case Qt::DecorationRole:
      if (index.column() == AddressColumn && row.index < kMarkedAdapters) return AdapterMarker(row.index);
      return {};
    case Qt::ToolTipRole:
      if (row.dropped == 0) return {};
      return tr("%1 announcements were dropped on this adapter (receive buffers full)").arg(row.dropped);
    case AdapterIndexRole:
      return int(row.index);
    case kCopyLineRole:
      return QStringLiteral("%1\t%2\t%3")
          .arg(QString::fromStdString(DottedAddress(AdapterAddressValue(row.ipAddress))), row.description,
               QString::fromStdString(AdapterStatusText(row.operStatus, row.gone)));
  }
  return {};
}

QVariant AdapterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case AddressColumn:
      return QStringLiteral("IP");
    case DescriptionColumn:
      return QStringLiteral("Type");
    case StatusColumn:
      return QStringLiteral("Status");
  }
  return {};
}

void AdapterListModel::SetAdapters(const QList<ListedAdapter>& adapters) {
  beginResetModel();
  m_rows.clear();
  for (const ListedAdapter& a : adapters) {
    m_rows.push_back(Row{a.ipAddress, QString::fromStdString(a.description), a.operStatus,
                         static_cast<std::uint8_t>(a.index), 0, false});
  }
  endResetModel();
}

void AdapterListModel::SetDropped(int index, quint64 total) {
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i].index != index) continue;
    m_rows[i].dropped = total;
    const int viewRow = static_cast<int>(m_rows.size() - 1 - i);
    emit dataChanged(this->index(viewRow, 0), this->index(viewRow, ColumnCount - 1), {Qt::ToolTipRole});
    return;
  }
}

void AdapterListModel::UpdateAdapter(const ListedAdapter& adapter, bool gone) {
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    Row& row = m_rows[i];
    if (row.index != adapter.index) continue;
    row.ipAddress = adapter.ipAddress;
    row.description = QString::fromStdString(adapter.description);
    row.operStatus = adapter.operStatus;
    row.gone = gone;
    const int viewRow = static_cast<int>(m_rows.size() - 1 - i);
    emit dataChanged(this->index(viewRow, 0), this->index(viewRow, ColumnCount - 1));
    return;
  }
}

void AdapterListModel::AddAdapter(const ListedAdapter& adapter) {
  beginInsertRows({}, 0, 0);
  m_rows.push_back(Row{adapter.ipAddress, QString::fromStdString(adapter.description), adapter.operStatus,
                       static_cast<std::uint8_t>(adapter.index), 0, false});
  endInsertRows();
}

void AdapterListModel::Clear() {
  beginResetModel();
  m_rows.clear();
  endResetModel();
}
