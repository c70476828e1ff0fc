#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <cstdint>
#include <deque>
#include <vector>

#include "log_export.h"
#include "scan_core.h"
#include "text_pool.h"
#include "unit_filter.h"

// One row of the message list or the found-unit list: the announcement's values and the adapter that
// heard it. The log grows without limit, so the row stays this small; its texts are made in data().
struct UnitLogRow {
  std::uint32_t textId;  // into the model's TextPool
  std::uint32_t unitAddress;
  std::uint16_t serialNumber;
  std::uint8_t unitId;
  std::uint8_t adapterIndex;
};
static_assert(sizeof(UnitLogRow) == 12);

// The rows of the message list (every accepted announcement) or of the found-unit list (the first
// announcement of each unit address), newest on top. Rows are stored oldest first; view row r shows
// stored row n-1-r, so adding rows on top costs the same however long the log is. With a filter set,
// the model shows only the matching rows: it keeps their stored indexes, oldest first, and adds new
// matching rows on top as they arrive.
class UnitLogModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum class Kind { Messages, FoundUnits };
  enum Column { TextColumn, AddressColumn, SerialColumn, UnitIdColumn, ColumnCount };
  static constexpr int AdapterIndexRole = Qt::UserRole;

  explicit UnitLogModel(Kind kind, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Puts the batch's rows that this list keeps on top, the batch's last one topmost, in one insertion.
  void Add(const QList<AcceptedAnnouncement>& batch);
  void Clear();

  // The adapter records of the last restart, for the markers' tooltips and for files.
  void SetAdapters(const QList<ListedAdapter>& adapters);
  // Shows only the rows that contain `text` (see UnitFilter); an empty text shows every row.
  void SetFilter(const QString& text);
  // Every row held, whether the filter shows it or not.
  int TotalRows() const { return static_cast<int>(m_rows.size()); }
  // Writes the rows shown, in view order.
  bool Export(LogExporter& exporter) const;

 private:
  struct AdapterName {
    std::uint32_t address;  // first octet in bits 24-31
    QString toolTip;
  };
  bool Keeps(const AcceptedAnnouncement& accepted) const;
  bool Matches(const UnitLogRow& row);
  std::size_t StoredIndex(int viewRow) const {
    const std::size_t fromOldest = m_shown - 1 - static_cast<std::size_t>(viewRow);
    return m_filter.IsActive() ? m_matches[fromOldest] : fromOldest;
  }
  const UnitLogRow& RowAt(int viewRow) const { return m_rows[StoredIndex(viewRow)]; }

  Kind m_kind;
  // A deque grows without moving what it holds: a vector would copy the whole log now and then, and
  // that tick would stall the window.
  std::deque<UnitLogRow> m_rows;
  TextPool m_texts;
  UnitFilter m_filter;
  std::size_t m_shown = 0;               // view rows: stored rows or matches, as far as announced
  std::vector<std::uint32_t> m_matches;  // stored indexes of the rows the filter shows, oldest first
  std::vector<AdapterName> m_adapters;   // by record index
};
