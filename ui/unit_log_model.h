#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <cstdint>
#include <deque>

#include "scan_core.h"
#include "text_pool.h"

// One row of the message list or the found-unit list: the announcement's values, the adapter that
// heard it and when. The log grows without limit, so the row stays this small; its texts are made in
// data().
struct UnitLogRow {
  std::uint32_t textId;  // into the model's TextPool, or the core's registry for found units
  std::uint32_t unitAddress;
  std::uint16_t serialNumber;
  std::uint8_t unitId;
  std::uint8_t adapterIndex;
  std::int32_t receivedMs;  // receive time (wall clock), in ms from the model's base time
};
static_assert(sizeof(UnitLogRow) == 16);

// The rows of the message list (every accepted announcement) or of the found-unit list (the first
// announcement of each unit address), newest on top. Rows are stored oldest first; view row r shows
// stored row n-1-r, so adding rows on top costs the same however long the log is. Found-unit rows
// are stored in the order of the scan core's registry and show what it knows of each unit: silent
// units greyed, address conflicts marked, the unit's life in the tooltip.
class UnitLogModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum class Kind { Messages, FoundUnits };
  enum Column { TextColumn, AddressColumn, SerialColumn, UnitIdColumn, ColumnCount };
  static constexpr int AdapterIndexRole = Qt::UserRole;

  explicit UnitLogModel(Kind kind, QObject* parent = nullptr);
  // For the found-unit list: the core whose registry the rows stand for.
  void SetCore(const CKeloScanCore* core) { m_core = core; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Puts the batch's rows that this list keeps on top, the batch's last one topmost, in one insertion.
  void Add(const QList<AcceptedAnnouncement>& batch);
  // Found-unit rows whose units changed in a tick are drawn again, with one notification.
  void UnitsChanged(const QList<UnitEvent>& events);
  void Clear();

 private:
  bool Keeps(const AcceptedAnnouncement& accepted) const;
  const UnitLogRow& RowAt(int viewRow) const { return m_rows[m_rows.size() - 1 - viewRow]; }
  int StoredRow(int viewRow) const { return static_cast<int>(m_rows.size()) - 1 - viewRow; }
  // The unit a found-unit row stands for, or null.
  const UnitRecord* FoundUnit(int viewRow) const;
  // The core whose registry holds this list's texts: set for the found-unit list only.
  const CKeloScanCore* TextSource() const { return m_kind == Kind::FoundUnits ? m_core : nullptr; }
  QString FoundUnitTooltip(const UnitRecord& unit, int storedRow) const;

  Kind m_kind;
  // A deque grows without moving what it holds: a vector would copy the whole log now and then, and
  // that tick would stall the window.
  std::deque<UnitLogRow> m_rows;
  TextPool m_texts;
  std::int64_t m_baseWallMs = 0;  // the first row's receive time
  const CKeloScanCore* m_core = nullptr;
};
