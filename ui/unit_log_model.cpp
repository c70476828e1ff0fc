#include "unit_log_model.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <limits>

#include "adapter_marker.h"
#include "conflict_marker.h"
#include "display_text.h"

namespace {

QString WallTime(std::int64_t wallMs) {
  return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString CellText(const UnitLogRow& row, int column, const TextPool& texts, const CKeloScanCore* core) {
  switch (column) {
    case UnitLogModel::TextColumn:
      // Found-unit rows take their texts from the core's registry, which keeps each once anyway.
      if (core) return QString::fromStdString(EscapeControlCharacters(core->Units().Text(row.textId)));
      return texts.Text(row.textId);
    case UnitLogModel::AddressColumn:
      return QString::fromStdString("IP= " + ColonAddress(row.unitAddress));
    case UnitLogModel::SerialColumn:
      return QString::asprintf("Serial No: %i", int(row.serialNumber));
    case UnitLogModel::UnitIdColumn:
      return QString::asprintf("ID: %i", int(row.unitId));
  }
  return {};
}

}  // namespace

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
  const UnitRecord* unit = FoundUnit(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return CellText(row, index.column(), m_texts, TextSource());
    case Qt::ToolTipRole: {  // the narrow columns may cut a text short
      const QString text = CellText(row, index.column(), m_texts, TextSource());
      if (unit) return text + QLatin1Char('\n') + FoundUnitTooltip(*unit, StoredRow(index.row()));
      return text + QStringLiteral("\nReceived ") + WallTime(m_baseWallMs + row.receivedMs);
    }
    case Qt::DecorationRole:
      if (index.column() != TextColumn) return {};
      if (unit && unit->conflict) return ConflictMarker(row.adapterIndex);
      if (row.adapterIndex < kMarkedAdapters) return AdapterMarker(row.adapterIndex);
      return {};
    case Qt::ForegroundRole:
      if (!unit) return {};
      if (unit->conflict && index.column() == AddressColumn) return QColor(Qt::red);
      if (unit->silent) return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
      return {};
    case AdapterIndexRole:
      return int(row.adapterIndex);
  }
  return {};
}

const UnitRecord* UnitLogModel::FoundUnit(int viewRow) const {
  if (m_kind != Kind::FoundUnits || m_core == nullptr) return nullptr;
  const int stored = StoredRow(viewRow);
  return stored < m_core->Units().Count() ? &m_core->Units().Unit(stored) : nullptr;
}

QString UnitLogModel::FoundUnitTooltip(const UnitRecord& unit, int storedRow) const {
  const double agoSeconds =
      static_cast<double>(m_core->Now().monotonicMs - unit.lastHeardMonotonicMs) / 1000.0;
  QStringList lines;
  lines << tr("First heard %1").arg(WallTime(unit.firstHeardWallMs));
  lines << tr("Last heard %1 (%2 s ago)%3")
               .arg(WallTime(unit.lastHeardWallMs))
               .arg(agoSeconds, 0, 'f', 1)
               .arg(unit.silent ? tr(", silent") : QString());
  lines << tr("Announcements %1").arg(unit.announcements);
  QStringList adapters;
  for (const ListedAdapter& adapter : m_core->Adapters()) {
    if (adapter.index < 16 && (unit.adapters & (1u << adapter.index)))
      adapters << QString::fromStdString(DottedAddress(AdapterAddressValue(adapter.ipAddress)) + " " +
                                         EscapeControlCharacters(adapter.description));
  }
  lines << tr("Heard on %1").arg(adapters.join(QStringLiteral(", ")));
  if (unit.conflict) {
    QStringList pairs;
    for (const UnitPair& pair : m_core->Units().Pairs(storedRow))
      pairs << tr("serial %1 id %2").arg(pair.serialNumber).arg(pair.unitId);
    lines << tr("Address conflict: %1").arg(pairs.join(QStringLiteral(", ")));
  }
  return lines.join(QLatin1Char('\n'));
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
    if (m_rows.empty()) m_baseWallMs = a.received.wallMs;
    const std::uint32_t textId =
        TextSource() ? TextSource()->Units().Unit(static_cast<int>(m_rows.size())).first.textId
                     : m_texts.Intern(a.text);
    // 32 bits of milliseconds reach 24 days either way from the first row; beyond, the row keeps the
    // nearest time it can.
    const std::int64_t offset =
        std::clamp<std::int64_t>(a.received.wallMs - m_baseWallMs, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
    m_rows.push_back(UnitLogRow{textId, a.unitAddress, static_cast<std::uint16_t>(a.serialNumber),
                                static_cast<std::uint8_t>(a.unitId),
                                static_cast<std::uint8_t>(accepted.adapterIndex),
                                static_cast<std::int32_t>(offset)});
  }
  endInsertRows();
}

void UnitLogModel::UnitsChanged(const QList<UnitEvent>& events) {
  int first = std::numeric_limits<int>::max();
  int last = -1;
  for (const UnitEvent& event : events) {
    if (event.unit >= static_cast<int>(m_rows.size())) continue;
    const int viewRow = StoredRow(event.unit);  // the same mapping both ways
    first = std::min(first, viewRow);
    last = std::max(last, viewRow);
  }
  if (last >= 0) emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

void UnitLogModel::Clear() {
  beginResetModel();
  m_rows = {};  // gives the memory back
  m_texts.Clear();
  endResetModel();
}
