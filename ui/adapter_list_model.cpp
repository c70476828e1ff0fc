/*
 * Presents the scan state's records as a flat table in reverse order. Cell contents are read from
 * the state on every request; the model itself keeps only m_shown, the number of records the views
 * know of. The state may already hold more, so the notification methods move m_shown between Qt's
 * begin and end calls, and changes to records not yet announced are dropped.
 */
#include "adapter_list_model.h"

#include <QFont>
#include <QGuiApplication>

#include "adapter_marker.h"
#include "display_text.h"
#include "idle_adapter_marker.h"
#include "list_roles.h"
#include "readable_colour.h"

namespace {

// Only records that are up are read: one down, gone or skipped (or in any other state) reads nothing.
bool ReadsNothing(const QString& status) {
  // Tests the text shown in the status column, so it depends on AdapterStatusText giving exactly
  // "Up" for a record that is up.
  return status != QLatin1String("Up");
}

}  // namespace

AdapterListModel::AdapterListModel(const ScanState& state, QObject* parent)
    : QAbstractTableModel(parent), m_state(state), m_shown(state.AdapterCount()) {}

int AdapterListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_shown;
}

int AdapterListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant AdapterListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  // With three records shown, row 0 is record 2 and row 2 is record 0.
  const ListedAdapter* record = RecordAt(index.row());
  if (record == nullptr) return {};
  const auto description = [record] { return QString::fromStdString(record->description); };
  const auto status = [record] {
    // Skipped is tested first, so it hides whether the record is up, down or gone.
    if (record->skipped) return tr("Skipped");
    return QString::fromStdString(AdapterStatusText(record->operStatus, record->gone));
  };
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case AddressColumn:
          return QString::fromStdString(ColonAddress(AdapterAddressValue(record->ipAddress)));
        case DescriptionColumn:
          return description();
        case StatusColumn:
          return status();
      }
      return {};
    case Qt::DecorationRole:
      if (index.column() != AddressColumn) return {};
      // The idle marker is chosen before the kMarkedAdapters limit is tested, so that limit
      // applies just to records that are up.
      if (ReadsNothing(status())) return IdleAdapterMarker(record->index);
      if (record->index < kMarkedAdapters) return AdapterMarker(record->index);
      return {};
    case Qt::ForegroundRole:
      if (ReadsNothing(status())) return ReadableDisabledText(QGuiApplication::palette());
      return {};
    case Qt::FontRole:
      if (ReadsNothing(status())) {
        QFont italic;
        italic.setItalic(true);
        return italic;
      }
      return {};
    case Qt::ToolTipRole:
      return Tooltip(*record, status());
    case AdapterIndexRole:
      return record->index;
    // The copied line is tab-separated and has the dotted address, unlike the address column,
    // which uses ColonAddress.
    case kCopyLineRole:
      return QStringLiteral("%1\t%2\t%3")
          .arg(QString::fromStdString(DottedAddress(AdapterAddressValue(record->ipAddress))), description(),
               status());
  }
  return {};
}

QString AdapterListModel::Tooltip(const ListedAdapter& record, const QString& status) const {
  const quint64 dropped = m_state.ReportedDrops(record.index);
  QStringList lines;
  lines << tr("Interface: %1").arg(QString::fromStdString(EscapeControlCharacters(record.interfaceName)));
  lines
      << tr("Address: %1").arg(QString::fromStdString(DottedAddress(AdapterAddressValue(record.ipAddress))));
  lines << tr("Status: %1").arg(status);
  lines << (dropped == 0 ? tr("Announcements dropped: 0")
                         : tr("Announcements dropped: %1 (receive buffers full)").arg(dropped));
  return lines.join(QLatin1Char('\n'));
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

void AdapterListModel::AdaptersListed() {
  beginResetModel();
  m_shown = m_state.AdapterCount();
  endResetModel();
}

void AdapterListModel::AdapterChanged(int index) {
  // An empty role list tells the views that all roles may have changed: the status affects text,
  // marker, font, colour and tooltip.
  RecordChanged(index, {});
}

void AdapterListModel::DroppedChanged(int index) {
  RecordChanged(index, {Qt::ToolTipRole});
}

void AdapterListModel::RecordChanged(int index, const QList<int>& roles) {
  // After Clear m_shown is 0, so changes are ignored until records are announced again.
  if (index < 0 || index >= m_shown) return;
  const int viewRow = ViewRow(index);
  emit dataChanged(this->index(viewRow, 0), this->index(viewRow, ColumnCount - 1), roles);
}

void AdapterListModel::AdapterAdded(int index) {
  // Records are added in order, each taking the next free number.
  if (index < m_shown || index >= m_state.AdapterCount()) return;
  // The new records take the top rows and push the others down. With m_shown 3 and index 4, rows 0
  // and 1 are inserted, m_shown becomes 5 and record 2 moves from row 0 to row 2. An index already
  // shown never gets here, so a repeated call adds nothing.
  beginInsertRows({}, 0, index - m_shown);
  m_shown = index + 1;
  endInsertRows();
}

void AdapterListModel::Clear() {
  beginResetModel();
  m_shown = 0;
  endResetModel();
}
