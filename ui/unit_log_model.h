#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <cstdint>
#include <deque>

#include "scan_core.h"
#include "text_pool.h"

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
// stored row n-1-r, so adding rows on top costs the same however long the log is.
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

 private:
  bool Keeps(const AcceptedAnnouncement& accepted) const;
  const UnitLogRow& RowAt(int viewRow) const { return m_rows[m_rows.size() - 1 - viewRow]; }

  Kind m_kind;
  // A deque grows without moving what it holds: a vector would copy the whole log now and then, and
  // that tick would stall the window.
  std::deque<UnitLogRow> m_rows;
  TextPool m_texts;
};
