#include "unit_log_model.h"

#include <algorithm>

#include "adapter_marker.h"
#include "display_text.h"
#include "list_roles.h"

UnitLogModel::UnitLogModel(Kind kind, QObject* parent) : QAbstractTableModel(parent), m_kind(kind) {}

int UnitLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_shown);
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
    case kCopyLineRole:
      return QStringLiteral("%1\t%2\t%3\t%4")
          .arg(m_texts.Text(row.textId), QString::fromStdString(DottedAddress(row.unitAddress)))
          .arg(row.serialNumber)
          .arg(row.unitId);
    case kUnitAddressRole:
      return QString::fromStdString(DottedAddress(row.unitAddress));
    case kMarkerToolTipRole:
      if (row.adapterIndex < m_adapters.size()) return m_adapters[row.adapterIndex].toolTip;
      return tr("Heard on adapter record %1").arg(row.adapterIndex);
  }
  return {};
}

void UnitLogModel::SetAdapters(const QList<ListedAdapter>& adapters) {
  m_adapters.clear();
  for (const ListedAdapter& a : adapters) {
    const std::uint32_t address = AdapterAddressValue(a.ipAddress);
    if (m_adapters.size() <= static_cast<std::size_t>(a.index)) m_adapters.resize(a.index + 1);
    m_adapters[a.index] = AdapterName{address, tr("Heard on adapter %1 (%2)")
                                                   .arg(QString::fromStdString(DottedAddress(address)),
                                                        QString::fromStdString(a.description))};
  }
}

void UnitLogModel::SetFilter(const QString& text) {
  beginResetModel();
  m_filter.SetText(text, m_texts);
  m_matches.clear();
  if (m_filter.IsActive()) {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
      if (Matches(m_rows[i])) m_matches.push_back(static_cast<std::uint32_t>(i));
    m_matches.shrink_to_fit();
  } else {
    m_matches = {};
  }
  m_shown = m_filter.IsActive() ? m_matches.size() : m_rows.size();
  endResetModel();
}

bool UnitLogModel::Matches(const UnitLogRow& row) {
  return m_filter.Matches(row.textId, row.unitAddress, row.serialNumber, row.unitId, m_texts);
}

bool UnitLogModel::Export(LogExporter& exporter) const {
  if (!exporter.Begin()) return false;
  for (int viewRow = 0, n = rowCount(); viewRow < n; ++viewRow) {
    const UnitLogRow& row = RowAt(viewRow);
    LogExportRow out;
    out.adapterIndex = row.adapterIndex;
    if (row.adapterIndex < m_adapters.size()) out.adapterAddress = m_adapters[row.adapterIndex].address;
    out.text = m_texts.Raw(row.textId);
    out.unitAddress = row.unitAddress;
    out.serialNumber = row.serialNumber;
    out.unitId = row.unitId;
    if (!exporter.Row(out)) return false;
  }
  return exporter.Finish();
}

bool UnitLogModel::Keeps(const AcceptedAnnouncement& accepted) const {
  return m_kind == Kind::Messages || accepted.isNew;
}

void UnitLogModel::Add(const QList<AcceptedAnnouncement>& batch) {
  // The rows are stored first and announced to the views afterwards in one insertion: with a filter
  // set, only the matching ones become view rows, and which those are is known only once they are made.
  const std::size_t firstNew = m_rows.size();
  for (const AcceptedAnnouncement& accepted : batch) {
    if (!Keeps(accepted)) continue;
    const Announcement& a = accepted.announcement;
    m_rows.push_back(
        UnitLogRow{m_texts.Intern(a.text), a.unitAddress, static_cast<std::uint16_t>(a.serialNumber),
                   static_cast<std::uint8_t>(a.unitId), static_cast<std::uint8_t>(accepted.adapterIndex)});
  }
  std::size_t count = m_rows.size() - firstNew;
  if (m_filter.IsActive()) {
    const std::size_t matchesBefore = m_matches.size();
    for (std::size_t i = firstNew; i < m_rows.size(); ++i)
      if (Matches(m_rows[i])) m_matches.push_back(static_cast<std::uint32_t>(i));
    count = m_matches.size() - matchesBefore;
  }
  if (count == 0) return;
  beginInsertRows(QModelIndex(), 0, static_cast<int>(count) - 1);
  m_shown += count;
  endInsertRows();
}

void UnitLogModel::Clear() {
  beginResetModel();
  m_rows = {};  // gives the memory back
  m_matches = {};
  m_shown = 0;
  m_texts.Clear();
  m_filter.SetText(m_filter.Text(), m_texts);
  endResetModel();
}
