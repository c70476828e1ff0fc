#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "inventory_types.h"

class SqliteStatement;

// How much the inventory keeps.
struct InventoryLimits {
  // Events older than this go, and so do units never marked expected and not heard for as long; 0
  // keeps them for ever.
  int retentionDays = 90;
  // Beyond this many units the least recently heard unexpected ones go, so that a flood of made-up
  // identities cannot fill the disk.
  std::int64_t maxUnits = 1'000'000;
  // The most pages the file may take (PRAGMA max_page_count); 0 leaves it to the disk.
  int maxPageCount = 0;
};

// Which units a listing shows.
struct UnitSelection {
  enum class Kind {
    All,
    Missing,   // expected, with an episode of missing open or never heard
    Expected,  // marked expected
    NewSince   // first heard at or after sinceMs
  };
  Kind kind = Kind::All;
  std::int64_t sinceMs = 0;
};

// What the inventory knows of one unit: itself, where it was heard and what happened to it.
struct UnitHistory {
  KnownUnit unit;
  std::vector<AddressHistoryEntry> addresses;  // by when first heard
  std::vector<InventoryEvent> events;          // oldest first
};

// A unit as an import names it: what it sets, never what it clears.
struct ImportedUnit {
  UnitKey key;
  bool expected = false;  // true marks it expected; false leaves its mark as it is
  std::string note;       // non-empty sets its name; empty leaves it as it is
};

// Why the inventory cannot be kept or read: one line for the user. Nothing when all went well.
using StoreError = std::optional<QString>;

// The inventory file: SQLite through Qt SQL. A store is opened and used on one thread (a Qt SQL
// connection belongs to the thread that made it); each store has a connection of its own, so several
// stores, on one file or several, can live side by side. Every write is one transaction: a failed one
// leaves the file as it was, and a process killed at any point loses at most the write under way.
class InventoryStore {
 public:
  explicit InventoryStore(InventoryLimits limits = {});
  ~InventoryStore();
  InventoryStore(const InventoryStore&) = delete;
  InventoryStore& operator=(const InventoryStore&) = delete;

  // inventory.sqlite in this user's data folder for the program (XDG_DATA_HOME/keloscanner).
  static QString DefaultPath();

  // Opens the file at `path`, creating it and its folder on first use, and brings an older file's
  // tables up to date. A file of a newer version, or one that is not an inventory, is left untouched.
  StoreError Open(const QString& path);
  const QString& Path() const { return m_path; }
  // What the user should know about how the file is kept (a journal mode other than write-ahead
  // logging); empty when nothing.
  const QString& Notice() const { return m_notice; }
  // Why the inventory is not kept, as the last failure's message says it after the file's name.
  const QString& FaultReason() const { return m_faultReason; }

  // Writes what one poll tick changed, in one transaction; enforces the unit limit.
  StoreError Apply(const InventoryTick& tick);
  // The units dropped for the unit limit since the store was opened.
  std::int64_t DroppedUnits() const { return m_droppedUnits; }
  // Removes what the retention period lets go, as of `nowMs`.
  StoreError Prune(std::int64_t nowMs);

  // By serial number and unit id.
  StoreError ListUnits(const UnitSelection& selection, std::vector<KnownUnit>& units);
  // Nothing in `history` when the inventory does not know the unit.
  StoreError FindHistory(UnitKey key, std::optional<UnitHistory>& history);

  // Marks the units expected, adding those never heard (provisioning ahead of their installation).
  StoreError Expect(std::span<const UnitKey> keys);
  StoreError ExpectAll();
  // These change nothing when one of the units is not known: `unknown` then names each such unit.
  StoreError Unexpect(std::span<const UnitKey> keys, std::vector<UnitKey>& unknown);
  StoreError Forget(std::span<const UnitKey> keys, std::vector<UnitKey>& unknown);
  StoreError Name(UnitKey key, const std::string& note, std::vector<UnitKey>& unknown);
  // Adds the units not known yet and sets the marks and names given; deletes and clears nothing.
  StoreError Import(std::span<const ImportedUnit> units);

 private:
  struct Statements;
  enum class Outcome { Commit, Discard, Failed };

  StoreError Fault(const QString& reason) const;
  bool Exec(QSqlQuery& query);
  bool Exec(const QString& statement);
  bool Run(SqliteStatement& statement);
  std::optional<QString> PragmaText(const QString& pragma);
  bool Migrate();
  bool LastUnitId(std::int64_t& id);
  // Runs `work` in one write transaction: committed, discarded or, failing, rolled back. Keeps the
  // count of units (work that removes units adds them to m_removedUnits) and enforces the limit.
  StoreError Write(const std::function<Outcome()>& work);
  // Runs `statements`, bound to each key's serial number and unit id, for each unit; the first one tells
  // whether the unit is known (a row changed) and, with `removes`, removes it. Unknown units discard
  // the lot.
  StoreError ChangeKnownUnits(std::span<const UnitKey> keys, const std::vector<QString>& statements,
                              std::vector<UnitKey>& unknown, bool removes);
  bool DropBeyondLimit(std::int64_t& unitCount);
  // Inserts or updates the unit's row; false, with the reason in m_reason, on failure.
  bool WriteUnit(const InventoryTick::UnitChange& change);
  // Binds the row number of the unit with `key` to `index` when the tick under way wrote its row, else
  // null (the statement then looks the unit up by its identity).
  void BindRowWrittenThisTick(SqliteStatement& statement, int index, UnitKey key) const;

  InventoryLimits m_limits;
  QString m_connectionName;
  QSqlDatabase m_database;
  std::unique_ptr<Statements> m_statements;
  QString m_path;
  QString m_notice;
  QString m_reason;  // of the statement that failed last
  mutable QString m_faultReason;
  std::int64_t m_unitCount = 0;
  std::int64_t m_removedUnits = 0;  // by the write under way
  std::int64_t m_droppedUnits = 0;
  // The row numbers of the units this store wrote, by serial number and unit id packed into one number,
  // each with the number of the tick that last wrote it (checked it to still be the unit's).
  struct UnitRow {
    std::int64_t id = 0;
    std::uint64_t tick = 0;
  };
  std::unordered_map<std::uint32_t, UnitRow> m_unitRows;
  std::uint64_t m_ticksApplied = 0;
};
