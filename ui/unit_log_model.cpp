#include "unit_log_model.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <limits>

#include "adapter_marker.h"
#include "conflict_marker.h"
#include "display_text.h"
#include "list_roles.h"

namespace {

QString WallTime(std::int64_t wallMs) {
  return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString CellText(const UnitLogRow& row, int column, const QString& text) {
  switch (column) {
    case UnitLogModel::TextColumn:
      return text;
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
  return parent.isValid() ? 0 : static_cast<int>(m_shown);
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
      return CellText(row, index.column(), ShownText(row.textId));
    case Qt::ToolTipRole: {  // the narrow columns may cut a text short
      const QString text = CellText(row, index.column(), ShownText(row.textId));
      if (unit)
        return text + QLatin1Char('\n') + FoundUnitTooltip(*unit, static_cast<int>(StoredIndex(index.row())));
      return text + QStringLiteral("\nReceived ") + WallTime(ReceivedWallMs(row));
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
    case kCopyLineRole:
      return QStringLiteral("%1\t%2\t%3\t%4")
          .arg(ShownText(row.textId), QString::fromStdString(DottedAddress(row.unitAddress)))
          .arg(row.serialNumber)
          .arg(row.unitId);
    case kUnitAddressRole:
      return QString::fromStdString(DottedAddress(row.unitAddress));
    case kMarkerToolTipRole:
      if (const AdapterName* adapter = Adapter(row.adapterIndex)) return adapter->toolTip;
      return tr("Heard on adapter record %1").arg(row.adapterIndex);
  }
  return {};
}

void UnitLogModel::SetAdapters(const QList<ListedAdapter>& adapters) {
  m_adapters.clear();
  for (const ListedAdapter& adapter : adapters) SetAdapter(adapter);
}

void UnitLogModel::SetAdapter(const ListedAdapter& adapter) {
  const std::uint32_t address = AdapterAddressValue(adapter.ipAddress);
  if (m_adapters.size() <= static_cast<std::size_t>(adapter.index)) m_adapters.resize(adapter.index + 1);
  m_adapters[adapter.index] = AdapterName{address, tr("Heard on adapter %1 (%2)")
                                                       .arg(QString::fromStdString(DottedAddress(address)),
                                                            QString::fromStdString(adapter.description))};
}

void UnitLogModel::SetFilter(const QString& text) {
  beginResetModel();
  m_filter.SetText(text);
  const UnitFilter::TextLookup texts = TextLookup();
  m_matches.clear();
  if (m_filter.IsActive()) {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
      if (Matches(m_rows[i], texts)) m_matches.push_back(static_cast<std::uint32_t>(i));
    m_matches.shrink_to_fit();
  } else {
    m_matches = {};
  }
  m_shown = m_filter.IsActive() ? m_matches.size() : m_rows.size();
  endResetModel();
}

bool UnitLogModel::Matches(const UnitLogRow& row, const UnitFilter::TextLookup& texts) {
  return m_filter.Matches(row.textId, row.unitAddress, row.serialNumber, row.unitId, texts);
}

int UnitLogModel::ViewRow(std::size_t stored) const {
  if (stored >= m_rows.size()) return -1;
  std::size_t fromOldest = stored;
  if (m_filter.IsActive()) {
    const auto it = std::lower_bound(m_matches.begin(), m_matches.end(), stored);
    if (it == m_matches.end() || *it != stored) return -1;
    fromOldest = static_cast<std::size_t>(it - m_matches.begin());
  }
  if (fromOldest >= m_shown) return -1;
  return static_cast<int>(m_shown - 1 - fromOldest);
}

QString UnitLogModel::ShownText(std::uint32_t textId) const {
  // Found-unit rows take their texts from the core's registry, which keeps each once anyway.
  if (const CKeloScanCore* core = TextSource())
    return QString::fromStdString(EscapeControlCharacters(core->State().Units().Text(textId)));
  return m_texts.Text(textId);
}

std::string_view UnitLogModel::RawText(std::uint32_t textId) const {
  if (const CKeloScanCore* core = TextSource()) return core->State().Units().Text(textId);
  return m_texts.Raw(textId);
}

bool UnitLogModel::Export(LogExporter& exporter) const {
  if (!exporter.Begin()) return false;
  for (int viewRow = 0, n = rowCount(); viewRow < n; ++viewRow) {
    const UnitLogRow& row = RowAt(viewRow);
    LogExportRow out;
    out.adapterIndex = row.adapterIndex;
    if (const AdapterName* adapter = Adapter(row.adapterIndex)) out.adapterAddress = adapter->address;
    out.text = RawText(row.textId);
    out.unitAddress = row.unitAddress;
    out.serialNumber = row.serialNumber;
    out.unitId = row.unitId;
    out.receivedWallMs = ReceivedWallMs(row);
    if (const UnitRecord* unit = FoundUnit(viewRow)) {
      out.firstHeardWallMs = unit->firstHeardWallMs;
      out.lastHeardWallMs = unit->lastHeardWallMs;
      out.announcements = unit->announcements;
      out.adapters = unit->adapters;
      out.silent = unit->silent;
      out.conflict = unit->conflict;
    }
    if (!exporter.Row(out)) return false;
  }
  return exporter.Finish();
}

const UnitRecord* UnitLogModel::FoundUnit(int viewRow) const {
  if (m_kind != Kind::FoundUnits || m_core == nullptr) return nullptr;
  const auto stored = static_cast<int>(StoredIndex(viewRow));
  const UnitRegistry& units = m_core->State().Units();
  return stored < units.Count() ? &units.Unit(stored) : nullptr;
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
  for (const ListedAdapter& adapter : m_core->State().Adapters()) {
    if (adapter.index < 16 && (unit.adapters & (1u << adapter.index)))
      adapters << QString::fromStdString(DottedAddress(AdapterAddressValue(adapter.ipAddress)) + " " +
                                         EscapeControlCharacters(adapter.description));
  }
  lines << tr("Heard on %1").arg(adapters.join(QStringLiteral(", ")));
  if (unit.conflict) {
    QStringList pairs;
    for (const UnitPair& pair : m_core->State().Units().Pairs(storedRow))
      pairs << tr("serial %1 id %2").arg(pair.serialNumber).arg(pair.unitId);
    lines << tr("Address conflict: %1").arg(pairs.join(QStringLiteral(", ")));
  }
  return lines.join(QLatin1Char('\n'));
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
    if (m_rows.empty()) m_baseWallMs = accepted.received.wallMs - kReceivedBefore;
    const std::uint32_t textId =
        TextSource() ? TextSource()->State().Units().Unit(static_cast<int>(m_rows.size())).first.textId
                     : PoolId(accepted);
    UnitLogRow row{};
    row.textId = textId;
    row.unitAddress = accepted.unitAddress;
    row.serialNumber = static_cast<std::uint16_t>(accepted.serialNumber);
    row.unitId = static_cast<std::uint8_t>(accepted.unitId);
    row.adapterIndex = accepted.adapterIndex & 0xF;
    // Beyond the reach of the row's bits, the row keeps the nearest time it can.
    row.SetReceived(static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(accepted.received.wallMs - m_baseWallMs, 0, kLatestReceived)));
    m_rows.push_back(row);
  }
  std::size_t count = m_rows.size() - firstNew;
  if (m_filter.IsActive()) {
    const UnitFilter::TextLookup texts = TextLookup();
    const std::size_t matchesBefore = m_matches.size();
    for (std::size_t i = firstNew; i < m_rows.size(); ++i)
      if (Matches(m_rows[i], texts)) m_matches.push_back(static_cast<std::uint32_t>(i));
    count = m_matches.size() - matchesBefore;
  }
  if (count == 0) return;
  beginInsertRows(QModelIndex(), 0, static_cast<int>(count) - 1);
  m_shown += count;
  endInsertRows();
}

void UnitLogModel::UnitsChanged(const QList<UnitEvent>& events) {
  int first = std::numeric_limits<int>::max();
  int last = -1;
  for (const UnitEvent& event : events) {
    const int viewRow = ViewRow(static_cast<std::size_t>(event.unit));
    if (viewRow < 0) continue;
    first = std::min(first, viewRow);
    last = std::max(last, viewRow);
  }
  if (last >= 0) emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

// An announcement names its text by the scan core's id as well, so the pool id that id led to before
// serves again without hashing the text. The ids of the model's own core name the same text until its
// next restart, which clears the model. Without a core (a batch made by hand) the pool id is checked
// by content, and any mismatch falls back to the pool's lookup.
std::uint32_t UnitLogModel::PoolId(const AcceptedAnnouncement& accepted) {
  if (accepted.textId >= m_poolIds.size()) m_poolIds.resize(accepted.textId + 1, kNoPoolId);
  std::uint32_t& known = m_poolIds[accepted.textId];
  if (known != kNoPoolId && (m_core != nullptr || m_texts.Raw(known) == accepted.text)) return known;
  known = m_texts.Intern(accepted.text);
  return known;
}

void UnitLogModel::Clear() {
  beginResetModel();
  m_rows = {};  // gives the memory back
  m_matches = {};
  m_shown = 0;
  m_texts.Clear();
  m_poolIds = {};
  m_adapters.clear();
  m_filter.SetText(m_filter.Text());
  endResetModel();
}
