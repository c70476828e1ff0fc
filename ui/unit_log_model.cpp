/*
 * Serves a table view from compact stored rows, making each cell's text, colour and marker on
 * demand from the row, the core's scan state and the inventory. The first m_shown view rows are
 * heard units or messages and the m_missingShown rows follow them, so each change to either must
 * pass through the model's insert, remove, reset or layout signals. Add appends rows to m_rows and
 * then announces them; the filter narrows them through m_matches, and a sort lays them out through
 * m_sorted. While sorted, new rows wait behind m_resortDue until Resort calls ApplyOrder, which
 * inserts them and then reorders everything while persistent indexes are remapped.
 */
#include "unit_log_model.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "adapter_marker.h"
#include "conflict_marker.h"
#include "display_text.h"
#include "found_unit_order.h"
#include "inventory_session.h"
#include "list_roles.h"
#include "readable_colour.h"
#include "standing_marker.h"
#include "unit_pairs.h"

namespace {

// Formats milliseconds since the epoch in the local time zone, down to the millisecond.
QString WallTime(std::int64_t wallMs) {
  return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Quiet rows (silent, missing) are told by their slant too, not by their colour alone.
QFont QuietFont() {
  QFont italic;
  italic.setItalic(true);
  return italic;
}

// `otherPairs`: a found unit's pairs after its first, shown as "+N" after its serial number.
QString CellText(const UnitLogRow& row, int column, const QString& text, int otherPairs = 0) {
  switch (column) {
    case UnitLogModel::TextColumn:
      return text;
    case UnitLogModel::AddressColumn:
      return QString::fromStdString("IP= " + ColonAddress(row.unitAddress));
    case UnitLogModel::SerialColumn:
      // A found unit with three pairs on its address and first serial number 42 reads "Serial No:
      // 42 +2".
      if (otherPairs > 0) return QString::asprintf("Serial No: %i +%i", int(row.serialNumber), otherPairs);
      return QString::asprintf("Serial No: %i", int(row.serialNumber));
    case UnitLogModel::UnitIdColumn:
      return QString::asprintf("ID: %i", int(row.unitId));
  }
  return {};
}

}  // namespace

UnitLogModel::UnitLogModel(Kind kind, const CKeloScanCore& core, QObject* parent)
    : QAbstractTableModel(parent), m_kind(kind), m_core(core) {}

int UnitLogModel::rowCount(const QModelIndex& parent) const {
  // A table's cells have no children, so a valid parent gets 0. Since the count is read from
  // m_shown and m_missingShown, those two may change only between the matching begin and end
  // calls.
  return parent.isValid() ? 0 : static_cast<int>(m_shown + m_missingShown.size());
}

int UnitLogModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant UnitLogModel::data(const QModelIndex& index, int role) const {
  // Turns away invalid, foreign and out-of-range indexes, because the code below uses the row
  // number to index the vectors unchecked.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  // Heard rows come first: with 5 heard and 2 missing rows, view row 6 is m_missingShown[1]. The
  // rest of this method may take the row as a heard one.
  if (static_cast<std::size_t>(index.row()) >= m_shown)
    return MissingData(m_missingShown[static_cast<std::size_t>(index.row()) - m_shown], index.column(), role);
  const UnitLogRow& row = RowAt(index.row());
  const UnitRecord* unit = FoundUnit(row);
  // The first pair is the one the row itself shows, so it is taken off the count. Without a
  // conflict the count is not asked for and no "+N" appears.
  const int otherPairs = unit && unit->conflict ? State().Units().PairCount(static_cast<int>(row.id)) - 1 : 0;
  switch (role) {
    case Qt::DisplayRole:
      return CellText(row, index.column(), ShownText(TextId(row)), otherPairs);
    case Qt::ToolTipRole: {  // the narrow columns may cut a text short
      const QString text = CellText(row, index.column(), ShownText(TextId(row)), otherPairs);
      if (unit)
        return text + QLatin1Char('\n') + FoundUnitTooltip(*unit, static_cast<int>(row.id)) +
               StandingTooltip(UnitKey{row.serialNumber, row.unitId}, false);
      // Reached by message rows, and by a found row whose unit the registry does not hold, since
      // FoundUnit gives null for both.
      return text + QStringLiteral("\nReceived ") + WallTime(ReceivedWallMs(row));
    }
    case Qt::DecorationRole:
      if (index.column() != TextColumn) return {};
      if (unit) return FoundUnitDecoration(row, *unit);
      // Adapters numbered kMarkedAdapters or above have no marker of their own, so their rows go
      // without one.
      if (row.adapterIndex < kMarkedAdapters) return AdapterMarker(row.adapterIndex);
      return {};
    case Qt::ForegroundRole:
      if (!unit) return {};
      // The conflict is tested before silence, so a unit that is both has a red address while its
      // other columns are dimmed.
      if (unit->conflict && index.column() == AddressColumn) return QColor(Qt::red);
      if (unit->silent) return QuietText(QGuiApplication::palette());
      return {};
    case Qt::FontRole:
      if (unit && unit->silent) return QuietFont();
      return {};
    case AdapterIndexRole:
      return int(row.adapterIndex);
    case kCopyLineRole:
      return QStringLiteral("%1\t%2\t%3\t%4")
          .arg(ShownText(TextId(row)), QString::fromStdString(DottedAddress(row.unitAddress)))
          .arg(row.serialNumber)
          .arg(row.unitId);
    case kUnitAddressRole:
      return QString::fromStdString(DottedAddress(row.unitAddress));
    case kSerialNumberRole:
      return int(row.serialNumber);
    case kUnitIdRole:
      return int(row.unitId);
    case kMarkerToolTipRole:
      // The row keeps just the adapter's number. If the state has no record under that number, the
      // text falls back to the bare number below.
      if (const ListedAdapter* adapter = State().Adapter(row.adapterIndex))
        return tr("Heard on adapter %1 (%2)")
            .arg(QString::fromStdString(DottedAddress(AdapterAddressValue(adapter->ipAddress))),
                 QString::fromStdString(adapter->description));
      return tr("Heard on adapter record %1").arg(row.adapterIndex);
  }
  return {};
}

// Chooses one marker for the cell: the combined one as soon as a mark applies, else the plain
// adapter marker, else none. Without an inventory, or when it does not know the pair, newThisRun
// stays false.
QVariant UnitLogModel::FoundUnitDecoration(const UnitLogRow& row, const UnitRecord& unit) const {
  StandingMarks marks{.silent = unit.silent, .conflict = unit.conflict};
  if (m_inventory) {
    const auto standing = m_inventory->Standing(UnitKey{row.serialNumber, row.unitId});
    marks.newThisRun = standing && standing->newThisRun;
  }
  if (marks.silent || marks.newThisRun || marks.conflict) return StandingMarker(row.adapterIndex, marks);
  if (row.adapterIndex < kMarkedAdapters) return AdapterMarker(row.adapterIndex);
  return {};
}

// The counterpart of data() for a unit with no heard row. The model holds just its key, so note
// and address are fetched from the inventory at each call and may both be absent.
QVariant UnitLogModel::MissingData(UnitKey key, int column, int role) const {
  const auto standing = m_inventory ? m_inventory->Standing(key) : std::nullopt;
  // Address 0 stands for "not known" here: the address cell then shows "IP= -" and the dotted form
  // stays empty.
  const std::uint32_t address = standing ? standing->lastAddress : 0;
  const QString note = standing ? QString::fromStdString(EscapeControlCharacters(standing->note)) : QString();
  const QString dotted = address ? QString::fromStdString(DottedAddress(address)) : QString();
  // Takes the column as its own argument so that the display and tooltip roles share one wording.
  const auto cell = [&](int shown) -> QString {
    switch (shown) {
      case TextColumn:
        return note.isEmpty() ? tr("Missing") : tr("Missing: %1").arg(note);
      case AddressColumn:
        return address ? QString::fromStdString("IP= " + ColonAddress(address)) : QStringLiteral("IP= -");
      case SerialColumn:
        return QString::asprintf("Serial No: %i", int(key.serialNumber));
      case UnitIdColumn:
        return QString::asprintf("ID: %i", int(key.unitId));
    }
    return {};
  };
  switch (role) {
    case Qt::DisplayRole:
      return cell(column);
    case Qt::ToolTipRole:
      return cell(column) + QLatin1Char('\n') + tr("Not heard in this run") + StandingTooltip(key, true);
    case Qt::DecorationRole:
      if (column == TextColumn) return MissingMarker();
      return {};
    case Qt::ForegroundRole:
      return QuietText(QGuiApplication::palette());
    case Qt::FontRole:
      return QuietFont();
    case AdapterIndexRole:
      // No adapter heard the unit, and 0 would name a real record.
      return -1;
    case kCopyLineRole:
      return QStringLiteral("%1\t%2\t%3\t%4").arg(note, dotted).arg(key.serialNumber).arg(key.unitId);
    case kUnitAddressRole:
      return dotted;
    case kSerialNumberRole:
      return int(key.serialNumber);
    case kUnitIdRole:
      return int(key.unitId);
    case kMarkerToolTipRole:
      return tr("Not heard in this run");
  }
  return {};
}

// The result starts with a line break so that callers can append it straight to a tooltip, and it
// is empty when there is nothing to tell. A unit the inventory does not know gets no lines, not
// even "Never heard".
QString UnitLogModel::StandingTooltip(UnitKey key, bool lastHeard) const {
  const auto standing = m_inventory ? m_inventory->Standing(key) : std::nullopt;
  if (!standing) return {};
  QStringList lines;
  if (!standing->note.empty())
    lines << tr("Name: %1").arg(QString::fromStdString(EscapeControlCharacters(standing->note)));
  if (standing->newThisRun) lines << tr("New to the inventory in this run");
  if (standing->expected) lines << (standing->missing ? tr("Expected, missing") : tr("Expected"));
  if (lastHeard && standing->lastHeardMs)
    lines << tr("Last heard %1 at %2")
                 .arg(WallTime(*standing->lastHeardMs),
                      QString::fromStdString(DottedAddress(standing->lastAddress)));
  else if (lastHeard)
    lines << tr("Never heard");
  if (lines.isEmpty()) return {};
  return QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

// The pointer is replaced first, because InventoryChanged makes the missing rows from it. Passing
// null therefore empties them.
void UnitLogModel::SetInventory(const InventorySession* inventory) {
  m_inventory = inventory;
  InventoryChanged();
}

// Answers for heard and missing rows alike, unlike HeardUnit, which stops at m_shown because a
// missing row has no heard address.
std::optional<UnitKey> UnitLogModel::RowUnit(int viewRow) const {
  if (m_kind != Kind::FoundUnits || viewRow < 0 || viewRow >= rowCount()) return std::nullopt;
  if (static_cast<std::size_t>(viewRow) >= m_shown)
    return m_missingShown[static_cast<std::size_t>(viewRow) - m_shown];
  const UnitLogRow& row = RowAt(viewRow);
  return UnitKey{row.serialNumber, row.unitId};
}

std::optional<OneUnit> UnitLogModel::HeardUnit(int viewRow) const {
  if (viewRow < 0 || static_cast<std::size_t>(viewRow) >= m_shown) return std::nullopt;
  const UnitLogRow& row = RowAt(viewRow);
  return OneUnit{row.unitAddress, UnitKey{row.serialNumber, row.unitId}};
}

std::vector<UnitKey> UnitLogModel::FoundUnits() const {
  if (m_kind != Kind::FoundUnits) return {};
  return State().FoundKeys();
}

// Works out the missing rows anew: the inventory's missing units, less those whose key is among
// the heard pairs. The inventory and the scan state can differ on a unit, and this check keeps it
// from showing twice.
void UnitLogModel::InventoryChanged() {
  if (m_kind != Kind::FoundUnits) return;
  std::vector<UnitKey> missing;
  if (m_inventory) {
    // The binary search below needs these keys in ascending order and relies on FoundKeys to give
    // them so.
    const std::vector<UnitKey> found = FoundUnits();
    for (const MissingUnit& unit : m_inventory->MissingUnits())
      if (!std::binary_search(found.begin(), found.end(), unit.key)) missing.push_back(unit.key);
    // m_missing must stay in key order, since Add looks up newly heard units in it by binary
    // search.
    std::sort(missing.begin(), missing.end());
  }
  ShowMissing(std::move(missing));
  // Sent after the rows are replaced, so that the range fits the new row count. Heard rows are
  // included because their notes and marks come from the inventory too.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// The unit is tested by its note, last address, serial number and unit id; no adapter takes part,
// as none heard it. The method is not const because the filter remembers results as it tests.
bool UnitLogModel::MissingRowShown(UnitKey key) {
  if (!m_filter.IsActive()) return true;
  const auto standing = m_inventory ? m_inventory->Standing(key) : std::nullopt;
  const QString note = standing ? QString::fromStdString(EscapeControlCharacters(standing->note)) : QString();
  return m_filter.MatchesUnit(tr("Missing: %1").arg(note), standing ? standing->lastAddress : 0,
                              key.serialNumber, key.unitId);
}

// The missing rows are few beside the heard ones and change together, so they are replaced as a block.
void UnitLogModel::ShowMissing(std::vector<UnitKey> missing) {
  std::vector<UnitKey> shown;
  for (const UnitKey key : missing)
    if (MissingRowShown(key)) shown.push_back(key);
  // Stored even when the visible set turns out unchanged, because MissingRows and the next
  // SetFilter also count the units the filter hides.
  m_missing = std::move(missing);
  // Leaving here sends no row signals, so a selection on the missing rows survives an update that
  // does not affect them.
  if (shown == m_missingShown) return;
  // The missing block starts right below the heard rows; m_shown does not change in this method,
  // so the removal and the insertion share this start.
  const int first = static_cast<int>(m_shown);
  if (!m_missingShown.empty()) {
    beginRemoveRows(QModelIndex(), first, first + static_cast<int>(m_missingShown.size()) - 1);
    m_missingShown.clear();
    endRemoveRows();
  }
  if (!shown.empty()) {
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(shown.size()) - 1);
    m_missingShown = std::move(shown);
    endInsertRows();
  }
}

// Tests every stored row against the new text within one model reset. The steps build on each
// other: the filter's text and adapters come before the matches, the matches before m_shown and
// the sort.
void UnitLogModel::SetFilter(const QString& text) {
  beginResetModel();
  m_filter.SetText(text);
  m_filter.NoteAdapters(State().Adapters());
  const UnitFilter::TextLookup texts = TextLookup();
  m_matches.clear();
  if (m_filter.IsActive()) {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
      if (Matches(m_rows[i], texts)) m_matches.push_back(static_cast<std::uint32_t>(i));
    m_matches.shrink_to_fit();
  } else {
    m_matches = {};
  }
  // Rows that were waiting for a re-sort are counted here as well, which is why m_resortDue can be
  // cleared further down.
  m_shown = m_filter.IsActive() ? m_matches.size() : m_rows.size();
  m_sorted = {};
  if (m_sort.IsSorted()) {
    // ArrivalOrder reads the filter and m_matches, so both must be final by now.
    m_sorted = ArrivalOrder();
    SortFoundRows(m_sorted, m_sort, m_rows, State().Units(), m_textKeys);
  }
  m_resortDue = false;
  // Refilled directly rather than through ShowMissing, whose insert and remove signals must not be
  // sent inside a reset.
  m_missingShown.clear();
  for (const UnitKey key : m_missing)
    if (MissingRowShown(key)) m_missingShown.push_back(key);
  endResetModel();
}

// Tests the row's own values first and turns to the other pairs on its address when they fail.
bool UnitLogModel::Matches(const UnitLogRow& row, const UnitFilter::TextLookup& texts) {
  if (m_filter.Matches(TextId(row), row.unitAddress, row.serialNumber, row.unitId, HeardOn(row), texts))
    return true;
  // A found row in conflict stands for every pair heard on its address.
  if (m_kind != Kind::FoundUnits) return false;
  for (const HeardPair& heard : State().Units().ConflictPairs(static_cast<int>(row.id))) {
    if (m_filter.Matches(heard.pair.textId, row.unitAddress, heard.pair.serialNumber, heard.pair.unitId,
                         HeardOn(row), texts))
      return true;
  }
  return false;
}

// A conflict adds a pair to a unit whose row the filter may have turned down earlier, so such rows
// are tested again. Rows that already match are left alone: a new pair cannot hide them.
void UnitLogModel::ShowNewPairMatches(const QList<UnitEvent>& events) {
  if (m_kind != Kind::FoundUnits || !m_filter.IsActive()) return;
  const UnitFilter::TextLookup texts = TextLookup();
  for (const UnitEvent& event : events) {
    const auto stored = static_cast<std::size_t>(event.unit);
    // The event's unit index serves as the stored index, because found rows are stored in registry
    // order. A unit without a stored row yet is passed over.
    if (event.kind != UnitEvent::Kind::AddressConflict || stored >= m_rows.size()) continue;
    // One search answers both questions: whether the row is already listed, and where it belongs
    // so that m_matches stays ascending.
    const auto at = std::lower_bound(m_matches.begin(), m_matches.end(), stored);
    if ((at != m_matches.end() && *at == stored) || !Matches(m_rows[stored], texts)) continue;
    if (m_sort.IsSorted()) {
      // A sorted list takes the row at the next re-sort, as it takes a new one.
      m_matches.insert(at, static_cast<std::uint32_t>(stored));
      m_resortDue = true;
      continue;
    }
    // View rows run against the stored order. With matches 2, 5, 9 and stored row 7 joining, `at`
    // is at offset 2 and the view row is 3 - 2 = 1: below 9 and above 5.
    const int viewRow = static_cast<int>(m_shown) - static_cast<int>(at - m_matches.begin());
    beginInsertRows(QModelIndex(), viewRow, viewRow);
    m_matches.insert(at, static_cast<std::uint32_t>(stored));
    ++m_shown;
    endInsertRows();
  }
}

// A message row was heard on its own adapter, a found unit's row on every adapter that heard the unit.
std::uint16_t UnitLogModel::HeardOn(const UnitLogRow& row) const {
  if (const UnitRecord* unit = FoundUnit(row)) return unit->adapters;
  // Adapter 3 gives the mask 0x0008. The index is a 4-bit field, so the shift stays within 16
  // bits.
  return static_cast<std::uint16_t>(1u << row.adapterIndex);
}

// The inverse of StoredIndex for the unsorted order. With 10 rows shown, the oldest is view row 9
// and the newest is view row 0.
int UnitLogModel::ViewRow(std::size_t stored) const {
  if (stored >= m_rows.size()) return -1;
  std::size_t fromOldest = stored;
  if (m_filter.IsActive()) {
    const auto it = std::lower_bound(m_matches.begin(), m_matches.end(), stored);
    if (it == m_matches.end() || *it != stored) return -1;
    fromOldest = static_cast<std::size_t>(it - m_matches.begin());
  }
  // Covers rows that are stored but not yet announced to the views.
  if (fromOldest >= m_shown) return -1;
  return static_cast<int>(m_shown - 1 - fromOldest);
}

// A found row's id is a unit index, not a text id, so the text comes from the unit's first pair.
// Id 0 is the fallback when there is no such unit.
std::uint32_t UnitLogModel::FoundUnitTextId(const UnitLogRow& row) const {
  const UnitRecord* unit = FoundUnit(row);
  return unit ? unit->first.textId : 0;
}

// The message list keeps each escaped text after its first use, in a mutable cache that data() can
// fill although it is const.
QString UnitLogModel::ShownText(std::uint32_t textId) const {
  const auto render = [this, textId] {
    return QString::fromStdString(EscapeControlCharacters(RawText(textId)));
  };
  if (m_kind == Kind::FoundUnits) return render();
  // The cache is indexed by text id and grows to the highest id asked for. Entries in between stay
  // null, which marks them as not made yet.
  if (textId >= m_shownTexts.size()) m_shownTexts.resize(textId + 1);
  QString& shown = m_shownTexts[textId];
  if (shown.isNull()) shown = render();
  return shown;
}

// Writes the heard rows and then the missing ones, as the view shows them. The first failure ends
// the export, and Finish is reached only once every row was accepted.
bool UnitLogModel::Export(LogExporter& exporter) const {
  if (!exporter.Begin()) return false;
  for (int viewRow = 0, n = FoundRows(); viewRow < n; ++viewRow) {
    const UnitLogRow& row = RowAt(viewRow);
    LogExportRow out;
    out.adapterIndex = row.adapterIndex;
    if (const ListedAdapter* adapter = State().Adapter(row.adapterIndex))
      out.adapterAddress = AdapterAddressValue(adapter->ipAddress);
    // The text goes out as the unit sent it, without the escaping used for display.
    out.text = RawText(TextId(row));
    out.unitAddress = row.unitAddress;
    out.serialNumber = row.serialNumber;
    out.unitId = row.unitId;
    out.receivedWallMs = ReceivedWallMs(row);
    if (const UnitRecord* unit = FoundUnit(row)) {
      out.firstHeardWallMs = unit->firstHeardWallMs;
      out.lastHeardWallMs = unit->lastHeardWallMs;
      out.announcements = unit->announcements;
      out.adapters = unit->adapters;
      out.silent = unit->silent;
      out.conflict = unit->conflict;
      out.pairs = ExportPairs(State(), static_cast<int>(row.id), m_inventory);
    }
    const auto standing =
        m_inventory ? m_inventory->Standing(UnitKey{row.serialNumber, row.unitId}) : std::nullopt;
    if (standing) {
      out.expected = standing->expected;
      out.note = standing->note;
    }
    if (!exporter.Row(out)) return false;
  }
  // Missing rows are made only from an inventory, and taking it away empties them, so the pointer
  // needs no test inside this loop.
  for (const UnitKey key : m_missingShown) {
    const auto standing = m_inventory->Standing(key);
    LogExportRow out;
    out.serialNumber = key.serialNumber;
    out.unitId = key.unitId;
    out.missing = true;
    out.expected = true;
    if (standing) {
      out.unitAddress = standing->lastAddress;
      // 0 stands for a unit the inventory has no last heard time for.
      out.lastHeardWallMs = standing->lastHeardMs.value_or(0);
      out.note = standing->note;
    }
    if (!exporter.Row(out)) return false;
  }
  return exporter.Finish();
}

// Gives null for a message row and for an id past the registry's count, so callers must test the
// result.
const UnitRecord* UnitLogModel::FoundUnit(const UnitLogRow& row) const {
  if (m_kind != Kind::FoundUnits) return nullptr;
  const UnitRegistry& units = State().Units();
  return row.id < static_cast<std::uint32_t>(units.Count()) ? &units.Unit(static_cast<int>(row.id)) : nullptr;
}

QString UnitLogModel::FoundUnitTooltip(const UnitRecord& unit, int unitIndex) const {
  // The age comes from the monotonic clock, so setting the wall clock does not distort it: 2500 ms
  // reads "2.5 s ago".
  const double agoSeconds =
      static_cast<double>(m_core.Now().monotonicMs - unit.lastHeardMonotonicMs) / 1000.0;
  QStringList lines;
  lines << tr("First heard %1").arg(WallTime(unit.firstHeardWallMs));
  lines << tr("Last heard %1 (%2 s ago)%3")
               .arg(WallTime(unit.lastHeardWallMs))
               .arg(agoSeconds, 0, 'f', 1)
               .arg(unit.silent ? tr(", silent") : QString());
  lines << tr("Announcements %1").arg(unit.announcements);
  QStringList adapters;
  for (const ListedAdapter& adapter : State().Adapters()) {
    // unit.adapters has one bit for each of the records 0 to 15. The index test comes first
    // because shifting by the width of the type or more is undefined.
    if (adapter.index < 16 && (unit.adapters & (1u << adapter.index)))
      adapters << QString::fromStdString(DottedAddress(AdapterAddressValue(adapter.ipAddress)) + " " +
                                         EscapeControlCharacters(adapter.description));
  }
  lines << tr("Heard on %1").arg(adapters.join(QStringLiteral(", ")));
  lines << ConflictPairLines(State(), unitIndex);
  return lines.join(QLatin1Char('\n'));
}

// The message list takes every announcement, the found list only those that brought a new unit.
bool UnitLogModel::Keeps(const AcceptedAnnouncement& accepted) const {
  return m_kind == Kind::Messages || accepted.isNew;
}

void UnitLogModel::Add(const QList<AcceptedAnnouncement>& batch) {
  // The rows are stored first and announced to the views afterwards in one insertion: with a filter
  // set, only the matching ones become view rows, and which those are is known only once they are made.
  const std::size_t firstNew = m_rows.size();
  // The rows stored here stay invisible at first: StoredIndex counts back from m_shown, so old
  // view rows still lead to the same stored rows although m_rows has grown.
  for (const AcceptedAnnouncement& accepted : batch) {
    if (!Keeps(accepted)) continue;
    // The first row fixes the base, and after Clear the next first row does so again. That row
    // holds 2147483648 ms, and one received 5 seconds later holds 2147488648.
    if (m_rows.empty()) m_baseWallMs = accepted.received.wallMs - kReceivedBefore;
    UnitLogRow row{};
    // For found units the id should equal the row's place in m_rows, since ViewRow and
    // ShowNewPairMatches use a unit's index as its stored index.
    row.id = m_kind == Kind::FoundUnits ? static_cast<std::uint32_t>(accepted.unit) : accepted.textId;
    row.unitAddress = accepted.unitAddress;
    row.serialNumber = static_cast<std::uint16_t>(accepted.serialNumber);
    row.unitId = static_cast<std::uint8_t>(accepted.unitId);
    row.adapterIndex = accepted.adapterIndex & 0xF;
    // Beyond the reach of the row's bits, the row keeps the nearest time it can.
    row.SetReceived(static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(accepted.received.wallMs - m_baseWallMs, 0, kLatestReceived)));
    m_rows.push_back(row);
  }
  // The number of rows to announce: all the new ones, or just the matching ones once the filter
  // below has tested them.
  std::size_t count = m_rows.size() - firstNew;
  if (m_filter.IsActive()) {
    m_filter.NoteAdapters(State().Adapters());
    const UnitFilter::TextLookup texts = TextLookup();
    const std::size_t matchesBefore = m_matches.size();
    for (std::size_t i = firstNew; i < m_rows.size(); ++i)
      if (Matches(m_rows[i], texts)) m_matches.push_back(static_cast<std::uint32_t>(i));
    count = m_matches.size() - matchesBefore;
  }
  if (m_sort.IsSorted()) {
    // A sorted list takes its new rows, and its units' new last heard times, at the next Resort.
    if (count > 0 || (m_sort.key == FoundSortKey::LastHeard && !batch.isEmpty())) m_resortDue = true;
  } else if (count > 0) {
    // The newest rows are on top, so the new ones take view rows 0 to count - 1. Raising m_shown
    // between the two calls is what makes them visible.
    beginInsertRows(QModelIndex(), 0, static_cast<int>(count) - 1);
    m_shown += count;
    endInsertRows();
  }
  // A missing unit heard now has a row of its own.
  for (std::size_t i = firstNew; i < m_rows.size() && !m_missing.empty(); ++i) {
    if (std::binary_search(m_missing.begin(), m_missing.end(),
                           UnitKey{m_rows[i].serialNumber, m_rows[i].unitId})) {
      // One call rebuilds the missing rows for the whole batch, so the loop ends after the first
      // hit. The message list has no missing rows and does not enter the loop.
      InventoryChanged();
      break;
    }
  }
}

void UnitLogModel::UnitsChanged(const QList<UnitEvent>& events) {
  // Comes first because it can insert rows, which would shift view rows worked out earlier.
  ShowNewPairMatches(events);
  if (m_sort.IsSorted()) {
    // A sorted list keeps no map from unit to row: its rows are drawn again, those in view.
    if (!events.isEmpty() && m_shown > 0)
      emit dataChanged(index(0, 0), index(static_cast<int>(m_shown) - 1, ColumnCount - 1));
    return;
  }
  // Collects one span over the changed rows: changes at view rows 3 and 8 redraw 3 to 8. If the
  // filter hides them all, `last` stays -1 and nothing is sent.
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

void UnitLogModel::Clear() {
  beginResetModel();
  m_rows = {};  // gives the memory back
  m_matches = {};
  m_shown = 0;
  m_sorted = {};
  m_resortDue = false;
  m_textKeys.Clear();
  m_shownTexts = {};  // the registry's ids name other texts from now on
  // The filter remembers results by text id, and those ids will name other texts, so the same text
  // is set again to start it afresh.
  m_filter.SetText(m_filter.Text());
  endResetModel();
  // Called after the reset has ended, as it sends row signals of its own. Expected units whose
  // rows were just dropped may now be missing again.
  InventoryChanged();
}

// Three stored rows without a filter give 2, 1, 0. In a sorted list the result can be longer than
// m_shown, as it includes rows still waiting to be shown; ApplyOrder relies on this.
std::vector<std::uint32_t> UnitLogModel::ArrivalOrder() const {
  std::vector<std::uint32_t> order;
  if (m_filter.IsActive()) {
    order.assign(m_matches.rbegin(), m_matches.rend());
  } else {
    order.resize(m_rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
      order[i] = static_cast<std::uint32_t>(order.size() - 1 - i);
  }
  return order;
}

void UnitLogModel::SetSort(FoundSort sort) {
  if (m_kind != Kind::FoundUnits || sort == m_sort) return;
  ApplyOrder(sort);
}

// Does nothing until Add or a new conflict match has set m_resortDue, so it can be called often at
// little cost.
void UnitLogModel::Resort() {
  if (m_sort.IsSorted() && m_resortDue) ApplyOrder(m_sort);
}

void UnitLogModel::ApplyOrder(FoundSort sort) {
  std::vector<std::uint32_t> order = ArrivalOrder();
  // Rows the sorted list does not show yet (heard since the last order, or matching the filter since a
  // conflict) join below the rows shown, and then every row moves to its place with one layout change.
  if (m_sort.IsSorted() && order.size() > m_shown) {
    // Marks the stored rows already in view, so that the waiting ones are found in one pass. With
    // 5 rows shown and 7 in `order`, the other two enter as view rows 5 and 6, above the missing
    // rows.
    std::vector<bool> shown(m_rows.size());
    for (const std::uint32_t stored : m_sorted) shown[stored] = true;
    beginInsertRows(QModelIndex(), static_cast<int>(m_shown), static_cast<int>(order.size()) - 1);
    for (const std::uint32_t stored : order)
      if (!shown[stored]) m_sorted.push_back(stored);
    m_shown = order.size();
    endInsertRows();
  }
  // The text keys serve the text order alone, so any other order drops them.
  if (sort.key != FoundSortKey::Text) m_textKeys.Clear();
  // Sorts the separate `order`; m_sorted keeps the old order until the held indexes have been read
  // through it.
  SortFoundRows(order, sort, m_rows, State().Units(), m_textKeys);

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // The selection and the current row stay on their rows: each persistent index on a heard row follows
  // the row's stored index to its new place; the missing rows below keep theirs.
  const QModelIndexList before = persistentIndexList();
  // The largest size_t cannot be a stored index, so it marks a held index on a missing row.
  constexpr std::size_t kMissingRow = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> storedBefore;
  // Keyed by stored row, so held cells in several columns of one row share an entry. The old place
  // is just a first value, overwritten below with the new one.
  std::unordered_map<std::size_t, int> placeAfter;
  for (const QModelIndex& held : before) {
    const auto row = static_cast<std::size_t>(held.row());
    storedBefore.push_back(row < m_shown ? StoredIndex(held.row()) : kMissingRow);
    if (row < m_shown) placeAfter.emplace(storedBefore.back(), held.row());
  }
  // Must come after the loop above: StoredIndex reads m_sort and m_sorted, and from here on it
  // answers for the new order.
  m_sort = sort;
  m_sorted = sort.IsSorted() ? std::move(order) : std::vector<std::uint32_t>{};
  m_resortDue = false;
  QModelIndexList after;
  // One pass over the view finds every held row's new place, and it is skipped when no heard row
  // is held.
  if (!placeAfter.empty()) {
    for (int viewRow = 0; viewRow < static_cast<int>(m_shown); ++viewRow)
      if (const auto it = placeAfter.find(StoredIndex(viewRow)); it != placeAfter.end()) it->second = viewRow;
  }
  // Both lists must match entry by entry, as Qt pairs old and new indexes by position. Missing
  // rows keep their index because the number of heard rows above them does not change here.
  for (qsizetype i = 0; i < before.size(); ++i) {
    const std::size_t stored = storedBefore[static_cast<std::size_t>(i)];
    after << (stored == kMissingRow ? before[i] : index(placeAfter.at(stored), before[i].column()));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
