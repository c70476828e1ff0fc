#include "unit_log_model.h"

#include <algorithm>

#include "adapter_marker.h"
#include "display_text.h"

UnitLogModel::UnitLogModel(Kind kind, QObject* parent) : QAbstractTableModel(parent), m_kind(kind) {}

int UnitLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int UnitLogModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant UnitLogModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const UnitLogRow& row = RowAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:  // the narrow columns may cut a text short
      switch (index.column()) {
        case TextColumn:
          return m_texts.Text(row.textId);
        case AddressColumn:
          return QString::fromStdString("IP= " + ColonAddress(row.unitAddress));
        case SerialColumn:
          return QString::asprintf("Serial No: %i", int(row.serialNumber));
        case UnitIdColumn:
          return QString::asprintf("ID: %i", int(row.unitId));
      }
      return {};
    case Qt::DecorationRole:
      if (index.column() == TextColumn && row.adapterIndex < kMarkedAdapters)
        return AdapterMarker(row.adapterIndex);
      return {};
    case AdapterIndexRole:
      return int(row.adapterIndex);
  }
  return {};
}

bool UnitLogModel::Keeps(const AcceptedAnnouncement& accepted) const {
  return m_kind == Kind::Messages || accepted.isNew;
}

void UnitLogModel::Add(const QList<AcceptedAnnouncement>& batch) {
  const auto count = std::count_if(batch.begin(), batch.end(), [this](const auto& a) { return Keeps(a); });
  if (count == 0) return;

  beginInsertRows(QModelIndex(), 0, static_cast<int>(count) - 1);
  for (const AcceptedAnnouncement& accepted : batch) {
    if (!Keeps(accepted)) continue;
    const Announcement& a = accepted.announcement;
    m_rows.push_back(
        UnitLogRow{m_texts.Intern(a.text), a.unitAddress, static_cast<std::uint16_t>(a.serialNumber),
                   static_cast<std::uint8_t>(a.unitId), static_cast<std::uint8_t>(accepted.adapterIndex)});
  }
  endInsertRows();
}

void UnitLogModel::Clear() {
  beginResetModel();
  m_rows = {};  // gives the memory back
  m_texts.Clear();
  endResetModel();
}
