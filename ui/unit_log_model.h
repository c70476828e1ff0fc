#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "found_sort.h"
#include "log_export.h"
#include "scan_core.h"
#include "text_sort_keys.h"
#include "unit_filter.h"

class InventorySession;

// One row of the message list or the found-unit list: the announcement's values, the adapter that
// heard it and when. The log grows without limit, so the row stays this small; its texts are made in
// data().
struct UnitLogRow {
  // The receive time is kept in 36 bits: the 4 the adapter index leaves free and 32 more.
  static constexpr int kReceivedBits = 36;

  // Message rows: the text's id in the scan state's unit registry. Found-unit rows: the unit's index there.
  std::uint32_t id;
  std::uint32_t unitAddress;
  std::uint16_t serialNumber;
  std::uint8_t unitId;
  std::uint8_t adapterIndex : 4;  // records are numbered 0-15
  std::uint8_t receivedHigh : 4;
  std::uint32_t receivedLow;

  // The receive time (wall clock) in ms after the model's base time.
  std::uint64_t Received() const { return std::uint64_t{receivedHigh} << 32 | receivedLow; }
  void SetReceived(std::uint64_t sinceBase) {
    receivedHigh = (sinceBase >> 32) & 0xFu;
    receivedLow = static_cast<std::uint32_t>(sinceBase);
  }
};
static_assert(sizeof(UnitLogRow) == 16);

// The rows of the message list (every accepted announcement) or of the found-unit list (the first
// announcement of each unit address), newest on top. Rows are stored oldest first; view row r shows
// stored row n-1-r, so adding rows on top costs the same however long the log is. With a filter set,
// the model shows only the matching rows: it keeps their stored indexes, oldest first, and adds new
// matching rows on top as they arrive. Found-unit rows are stored in the order of the scan core's
// registry and show what it knows of each unit: silent units dimmed and italic, address conflicts marked, the
// unit's life in the tooltip. Texts, units and adapter records are read from the core's scan state by
// the ids the rows keep; the model holds no copy of them. With an inventory kept, the found-unit rows
// also show what it knows of each unit (new in this run, its name), and the expected units without a
// row of their own follow the heard ones as "missing" rows, by serial number and unit id; the model
// keeps only their identities and asks the inventory for the rest as it shows them. The found-unit
// list may be sorted (FoundSort): it then keeps the stored indexes of its heard rows in the order shown.
class UnitLogModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum class Kind { Messages, FoundUnits };
  enum Column { TextColumn, AddressColumn, SerialColumn, UnitIdColumn, ColumnCount };
  static constexpr int AdapterIndexRole = Qt::UserRole;

  // The core whose batches the model takes, cleared at each of its restarts; it must outlive the model.
  UnitLogModel(Kind kind, const CKeloScanCore& core, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Puts the batch's rows that this list keeps on top, the batch's last one topmost, in one insertion.
  void Add(const QList<AcceptedAnnouncement>& batch);
  // Found-unit rows whose units changed in a tick are drawn again, with one notification; with a filter
  // set, a row that a new pair on its address makes match shows.
  void UnitsChanged(const QList<UnitEvent>& events);
  // Forgets every row, as a restart starts afresh.
  void Clear();

  // The inventory whose knowledge the found-unit rows show; null while none is kept. It must outlive
  // the model, or be taken away first.
  void SetInventory(const InventorySession* inventory);
  // The inventory's events or marks changed: the missing rows are made again and every row redrawn.
  void InventoryChanged();
  // The rows of units heard in this scan, on top; the missing rows follow them.
  int FoundRows() const { return static_cast<int>(m_shown); }
  // The expected units without a row of their own among the found ones, whether the filter shows them
  // or not.
  int MissingRows() const { return static_cast<int>(m_missing.size()); }
  // The (serial number, unit id) a row shows; nothing for a message row.
  std::optional<UnitKey> RowUnit(int viewRow) const;
  // The unit a message row or a found unit's row was heard from, by address and pair; nothing for a
  // missing row.
  std::optional<OneUnit> HeardUnit(int viewRow) const;
  // Every (serial number, unit id) heard on the found units' addresses, all of an address in conflict.
  std::vector<UnitKey> FoundUnits() const;

  // Shows only the rows that contain `text` (see UnitFilter); an empty text shows every row.
  void SetFilter(const QString& text);
  // Every row held, whether the filter shows it or not.
  int TotalRows() const { return static_cast<int>(m_rows.size() + m_missing.size()); }
  // Writes the rows shown, in view order.
  bool Export(LogExporter& exporter) const;

  // The found-unit list's order; the message list stays in arrival order. A new order is applied at
  // once, keeping the selection. While sorted, the rows heard since and the new last heard times take
  // their places only at the next Resort, so that rows move no more often than the caller says.
  void SetSort(FoundSort sort);
  FoundSort Sort() const { return m_sort; }
  // Applies the sort again when rows were heard since it was last applied.
  void Resort();

 private:
  const ScanState& State() const { return m_core.State(); }
  bool Keeps(const AcceptedAnnouncement& accepted) const;
  // Whether the filter shows a row: a found row in conflict when any pair heard on its address matches.
  bool Matches(const UnitLogRow& row, const UnitFilter::TextLookup& texts);
  void ShowNewPairMatches(const QList<UnitEvent>& events);
  std::size_t StoredIndex(int viewRow) const {
    if (m_sort.IsSorted()) return m_sorted[static_cast<std::size_t>(viewRow)];
    const std::size_t fromOldest = m_shown - 1 - static_cast<std::size_t>(viewRow);
    return m_filter.IsActive() ? m_matches[fromOldest] : fromOldest;
  }
  // The view row of a stored row, or -1 when the filter hides it; for the unsorted order.
  int ViewRow(std::size_t stored) const;
  // The stored indexes of the rows the filter shows, newest first: the order before any sort.
  std::vector<std::uint32_t> ArrivalOrder() const;
  // Shows the heard rows in `sort`'s order; rows heard since the last order join first.
  void ApplyOrder(FoundSort sort);
  std::uint16_t HeardOn(const UnitLogRow& row) const;
  const UnitLogRow& RowAt(int viewRow) const { return m_rows[StoredIndex(viewRow)]; }
  // The unit a found-unit row stands for; null for a message row.
  const UnitRecord* FoundUnit(const UnitLogRow& row) const;
  // The registry's id of a row's text. The filter asks for every row's, so a message row answers at once.
  std::uint32_t TextId(const UnitLogRow& row) const {
    return m_kind == Kind::Messages ? row.id : FoundUnitTextId(row);
  }
  std::uint32_t FoundUnitTextId(const UnitLogRow& row) const;
  // A text as shown (control characters made visible) and as the unit sent it.
  QString ShownText(std::uint32_t textId) const;
  std::string_view RawText(std::uint32_t textId) const { return State().Units().Text(textId); }
  UnitFilter::TextLookup TextLookup() const {
    return [this](std::uint32_t textId) { return ShownText(textId); };
  }
  QString FoundUnitTooltip(const UnitRecord& unit, int unitIndex) const;
  // What the inventory knows of the unit, as lines that follow a tooltip; with `lastHeard`, when and where
  // it was heard last.
  QString StandingTooltip(UnitKey key, bool lastHeard) const;
  QVariant FoundUnitDecoration(const UnitLogRow& row, const UnitRecord& unit) const;
  QVariant MissingData(UnitKey key, int column, int role) const;
  bool MissingRowShown(UnitKey key);
  void ShowMissing(std::vector<UnitKey> missing);

  Kind m_kind;
  const CKeloScanCore& m_core;
  // A deque grows without moving what it holds: a vector would copy the whole log now and then, and
  // that tick would stall the window.
  std::deque<UnitLogRow> m_rows;
  // The message list's texts as shown, by registry text id, made when first shown: the log repeats a
  // few texts over and over. The found-unit list, with about a text per row, makes them as it shows them.
  mutable std::vector<QString> m_shownTexts;
  UnitFilter m_filter;
  std::size_t m_shown = 0;               // view rows: stored rows or matches, as far as announced
  std::vector<std::uint32_t> m_matches;  // stored indexes of the rows the filter shows, oldest first
  FoundSort m_sort;
  std::vector<std::uint32_t> m_sorted;  // while sorted: the view rows' stored indexes, top down
  bool m_resortDue = false;             // rows were heard since the sort was applied
  TextSortKeys m_textKeys;              // kept while sorted by text
  const InventorySession* m_inventory = nullptr;
  std::vector<UnitKey> m_missing;       // the missing rows' units, in key order
  std::vector<UnitKey> m_missingShown;  // those the filter shows
  // The rows' receive times count from m_baseWallMs, 24.8 days before the first row's: a wall clock set
  // back that far still fits, and the rest of the rows' 36 bits (over two years) lies ahead.
  static constexpr std::int64_t kReceivedBefore = std::int64_t{1} << 31;
  static constexpr std::int64_t kLatestReceived = (std::int64_t{1} << UnitLogRow::kReceivedBits) - 1;
  std::int64_t ReceivedWallMs(const UnitLogRow& row) const {
    return m_baseWallMs + static_cast<std::int64_t>(row.Received());
  }
  std::int64_t m_baseWallMs = 0;
};
