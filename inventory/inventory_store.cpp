/*
 * Keeps units, their addresses and their events in one SQLite file. Open checks the file's version
 * before it changes anything, migrates the tables, counts the units and prepares the statements a
 * tick needs. Later changes go through Write, which runs a piece of work in one transaction and
 * commits or rolls back by the outcome it returns. A failing step leaves its reason in m_reason,
 * and Fault makes the caller's message of it; an empty StoreError means success. Apply works with
 * prepared statements and remembered row numbers, the rarer changes and the reads with Qt SQL
 * queries on the same connection.
 */
#include "inventory_store.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "inventory_schema.h"
#include "sqlite_statement.h"

namespace {

using namespace Qt::StringLiterals;

// How long SQLite keeps trying for a lock that another connection holds before the call fails as
// busy: five seconds.
constexpr int kBusyTimeoutMs = 5000;
// 64 bits wide so that a product with a number of days is too: 90 days are 7,776,000,000 ms, more
// than a 32-bit int holds.
constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;

// Qt SQL keeps its connections by name for the whole process, so each store takes a number of its
// own for its name. Atomic, as stores may be made on different threads.
std::atomic<int> g_connections{0};

// A connection is used by one thread at a time (the thread of the store that opened it), so SQLite's
// lock around every call on a connection, and its count of the memory it holds, cost without serving.
// Both can be set only before SQLite's first use in the process: when something opened a database
// before, SQLite stays as it is, which is also correct.
void LightenSqliteOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
}

// SQLite's own words when there are some; an error that Qt raised by itself has none, and then
// Qt's text is used.
QString Reason(const QSqlError& error) {
  const QString text = error.databaseText();
  return text.isEmpty() ? error.text() : text;
}

// Why the file cannot be written, when the file system says so: SQLite's own words ("attempt to write
// a readonly database", "unable to open database file") do not tell a read-only mount from the rest.
QString WritingHindrance(const QString& path) {
  // The folder counts as well as the file, because SQLite creates its journal beside the file.
  for (const QString& name : {path, QFileInfo(path).absolutePath()}) {
    // A file that does not exist yet is no hindrance: the folder then decides. errno is looked at
    // only after access has failed, so it belongs to this call.
    if (access(QFile::encodeName(name).constData(), W_OK) == 0 || errno == ENOENT) continue;
    if (errno == EROFS) return u"its file system is read-only"_s;
    return u"%1: %2"_s.arg(name, QString::fromLocal8Bit(std::strerror(errno)));
  }
  return {};
}

// An event's kind as the file keeps it: numbers of its own, so that the file does not depend on the
// order of the enumeration.
int KindCode(InventoryEvent::Kind kind) {
  // These numbers stand in files already written, so a number must keep its meaning. A new kind
  // needs a new number here and the same one in KindOfCode.
  switch (kind) {
    case InventoryEvent::Kind::UnitNew:
      return 1;
    case InventoryEvent::Kind::UnitMissing:
      return 2;
    case InventoryEvent::Kind::UnitRecovered:
      return 3;
    case InventoryEvent::Kind::AddressChanged:
      return 4;
    case InventoryEvent::Kind::IdentityConflict:
      return 5;
  }
  // Reached only by a value outside the enumeration; KindOfCode reads 0 back as no kind.
  return 0;
}

// The reverse of KindCode. A number it does not know gives nothing, which lets FindHistory pass
// over the row.
std::optional<InventoryEvent::Kind> KindOfCode(int code) {
  switch (code) {
    case 1:
      return InventoryEvent::Kind::UnitNew;
    case 2:
      return InventoryEvent::Kind::UnitMissing;
    case 3:
      return InventoryEvent::Kind::UnitRecovered;
    case 4:
      return InventoryEvent::Kind::AddressChanged;
    case 5:
      return InventoryEvent::Kind::IdentityConflict;
    default:
      return std::nullopt;
  }
}

// The numbers an event carries beyond its time, unit and address (see inventory_schema.cpp); empty when
// none.
std::string Details(const InventoryEvent& event) {
  std::vector<std::int64_t> numbers;
  switch (event.kind) {
    case InventoryEvent::Kind::UnitNew:
      break;
    case InventoryEvent::Kind::UnitMissing:
      // A unit that was never heard leaves no word at all, which keeps it apart from one heard at
      // time 0.
      if (event.lastHeardMs) numbers.push_back(*event.lastHeardMs);
      break;
    case InventoryEvent::Kind::UnitRecovered:
      numbers.push_back(event.missingForMs);
      break;
    case InventoryEvent::Kind::AddressChanged:
      numbers = {event.from, event.to};
      break;
    case InventoryEvent::Kind::IdentityConflict:
      numbers.assign(event.addresses.begin(), event.addresses.end());
      break;
  }
  std::string words;
  for (std::int64_t number : numbers) {
    if (!words.empty()) words += ' ';
    words += std::to_string(number);
  }
  return words;
}

// Undoes Details. The event's kind must be set before the call, since the words alone do not tell
// what they mean.
void ReadDetails(InventoryEvent& event, const QString& details) {
  const QStringList words = details.split(u' ', Qt::SkipEmptyParts);
  // A word that is not there reads as 0, so a row with too few details still gives an event.
  auto number = [&words](qsizetype i) { return i < words.size() ? words[i].toLongLong() : 0; };
  switch (event.kind) {
    case InventoryEvent::Kind::UnitNew:
      break;
    case InventoryEvent::Kind::UnitMissing:
      if (!words.isEmpty()) event.lastHeardMs = number(0);
      break;
    case InventoryEvent::Kind::UnitRecovered:
      event.missingForMs = number(0);
      break;
    case InventoryEvent::Kind::AddressChanged:
      event.from = static_cast<std::uint32_t>(number(0));
      event.to = static_cast<std::uint32_t>(number(1));
      break;
    case InventoryEvent::Kind::IdentityConflict:
      for (qsizetype i = 0; i < words.size(); ++i)
        event.addresses.push_back(static_cast<std::uint32_t>(number(i)));
      break;
  }
}

// ReadUnit takes these columns by position, so a column added, removed or moved here must be
// changed there too. FindHistory puts the id in front and lets ReadUnit start at column 1.
const QString kUnitColumns =
    u"serial, unit_id, first_heard, last_heard, last_address, runs, announcements, latest_text, expected, "
    u"note, interval_ms, missing_since"_s;

// A unit's columns (kUnitColumns) from column `first` on.
KnownUnit ReadUnit(const QSqlQuery& query, int first = 0) {
  auto value = [&query, first](int column) { return query.value(first + column); };
  KnownUnit unit;
  unit.key.serialNumber = static_cast<std::uint16_t>(value(0).toUInt());
  unit.key.unitId = static_cast<std::uint8_t>(value(1).toUInt());
  unit.firstHeardMs = value(2).toLongLong();
  unit.lastHeardMs = value(3).toLongLong();
  unit.lastAddress = static_cast<std::uint32_t>(value(4).toLongLong());
  unit.runs = static_cast<std::uint32_t>(value(5).toLongLong());
  unit.announcements = static_cast<std::uint64_t>(value(6).toLongLong());
  const QByteArray text = value(7).toByteArray();
  // Assigned with its length, so that a zero byte within the text does not cut it short.
  unit.latestText.assign(text.constData(), static_cast<std::size_t>(text.size()));
  unit.expected = value(8).toBool();
  unit.note = value(9).toString().toStdString();
  unit.intervalMs = static_cast<std::uint32_t>(value(10).toLongLong());
  // NULL means not missing, so the field stays empty rather than becoming time 0.
  if (!value(11).isNull()) unit.missingSinceMs = value(11).toLongLong();
  return unit;
}

// Each unit once, so that a unit named twice is not taken for an unknown one the second time.
std::vector<UnitKey> Distinct(std::span<const UnitKey> keys) {
  // Sorting brings equal keys together for unique. The result is therefore in key order, not the
  // caller's, and so are the unknown units that ChangeKnownUnits reports.
  std::vector<UnitKey> distinct(keys.begin(), keys.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  return distinct;
}

}  // namespace

// The statements a tick runs, prepared once on the SQLite connection under the Qt SQL one.
struct InventoryStore::Statements {
  // This statement and updateUnitRow give ?1 to ?8 the same meaning, so that WriteUnit can fill
  // either with one binder; a parameter changed in one must be changed in the other.
  SqliteStatement upsertUnit;
  SqliteStatement updateUnitRow;
  SqliteStatement updateAddress;
  SqliteStatement upsertAddress;
  SqliteStatement leaveAddress;
  SqliteStatement setMissing;
  SqliteStatement insertEvent;
  SqliteStatement begin;
  SqliteStatement commit;
  SqliteStatement lastUnitId;
};

InventoryStore::InventoryStore(InventoryLimits limits)
    : m_limits(limits), m_connectionName(u"kelo-inventory-%1"_s.arg(g_connections.fetch_add(1))) {}

InventoryStore::~InventoryStore() {
  // Every query and handle of the connection must be gone before it is removed.
  m_statements.reset();
  m_database.close();
  // Closing is not enough: this member is itself a reference to the connection, and Qt complains
  // about a connection removed while still referred to.
  m_database = QSqlDatabase();
  QSqlDatabase::removeDatabase(m_connectionName);
}

// Empty when the platform names no data folder; Open turns that into a fault of its own.
QString InventoryStore::DefaultPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return folder.isEmpty() ? QString() : folder + u"/inventory.sqlite"_s;
}

// Adds what the file system says to the reason when it has an objection, as in "disk I/O error
// (its file system is read-only)". m_path must be set before. The part that follows the path stays
// in m_faultReason for callers that want it alone.
StoreError InventoryStore::Fault(const QString& reason) const {
  const QString hindrance = WritingHindrance(m_path);
  m_faultReason = hindrance.isEmpty() ? reason : u"%1 (%2)"_s.arg(reason, hindrance);
  return u"the inventory %1 is not kept: %2"_s.arg(m_path, m_faultReason);
}

// For prepared queries with bound values; the one below takes plain statements. Both leave the
// reason in m_reason, where the next failure overwrites it.
bool InventoryStore::Exec(QSqlQuery& query) {
  if (query.exec()) return true;
  m_reason = Reason(query.lastError());
  return false;
}

bool InventoryStore::Exec(const QString& statement) {
  QSqlQuery query(m_database);
  if (query.exec(statement)) return true;
  m_reason = Reason(query.lastError());
  return false;
}

std::optional<QString> InventoryStore::PragmaText(const QString& pragma) {
  QSqlQuery query(m_database);
  if (!query.exec(u"PRAGMA "_s + pragma)) {
    m_reason = Reason(query.lastError());
    return std::nullopt;
  }
  return query.next() ? query.value(0).toString() : QString();
}

StoreError InventoryStore::Open(const QString& path) {
  // Set before the first check, because Fault names the file from it.
  m_path = path;
  if (path.isEmpty()) return Fault(u"there is no data folder to keep it in"_s);
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) return Fault(u"cannot create the folder %1"_s.arg(folder));

  // Must come before the database is opened, which starts SQLite and ends the time for such
  // settings.
  LightenSqliteOnce();
  m_database = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
  if (!m_database.isValid())
    return Fault(u"Qt SQL has no SQLite driver here (Debian: install libqt6sql6-sqlite)"_s);
  m_database.setDatabaseName(path);
  // The driver reads its options while opening, so they have to be set before open.
  m_database.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(kBusyTimeoutMs));
  if (!m_database.open()) return Fault(Reason(m_database.lastError()));

  // Read before anything is written: a file that is not an inventory, or of a newer version, is left
  // exactly as it is.
  const std::optional<QString> version = PragmaText(u"user_version"_s);
  if (!version) return Fault(m_reason);
  // A file that was just created has version 0 and passes.
  if (version->toInt() > kInventorySchemaVersion)
    return Fault(
        u"it was written by a newer version of the program (file version %1; this one knows up "
        u"to %2)"_s.arg(*version)
            .arg(kInventorySchemaVersion));

  const std::optional<QString> journal = PragmaText(u"journal_mode=WAL"_s);
  if (!journal) return Fault(m_reason);
  if (journal->compare(u"wal"_s, Qt::CaseInsensitive) != 0)
    m_notice =
        u"the inventory %1 cannot use write-ahead logging on its file system; it keeps a %2 journal "
        u"instead, and scanners sharing it wait for each other's writes"_s.arg(path, *journal);
  // Foreign keys are off in SQLite unless each connection asks for them; without them a deleted
  // unit would leave its unit_address rows behind. Neither setting can be changed inside a
  // transaction, so both come before BEGIN.
  if (!Exec(u"PRAGMA synchronous=NORMAL"_s) || !Exec(u"PRAGMA foreign_keys=ON"_s)) return Fault(m_reason);
  // 0 sets no limit. With one, a write that would make the file larger fails as a full database,
  // and Write rolls it back.
  if (m_limits.maxPageCount > 0 && !Exec(u"PRAGMA max_page_count=%1"_s.arg(m_limits.maxPageCount)))
    return Fault(m_reason);

  // Also tries the file for writing (the version is written even when it stands), so that a file that
  // cannot be written is told at once rather than at the first tick.
  if (!Exec(u"BEGIN IMMEDIATE"_s)) return Fault(m_reason);
  if (!Migrate() || !Exec(u"COMMIT"_s)) {
    // Copied first, since a ROLLBACK that fails would put its own reason in m_reason.
    const QString reason = m_reason;
    Exec(u"ROLLBACK"_s);
    return Fault(reason);
  }

  QSqlQuery count(m_database);
  if (!count.exec(u"SELECT COUNT(*) FROM unit"_s) || !count.next()) return Fault(Reason(count.lastError()));
  m_unitCount = count.value(0).toLongLong();

  // Qt SQL's driver hands out its connection's handle as a "sqlite3*".
  const QVariant handle = m_database.driver()->handle();
  // The type's name is compared before the cast below, because a driver built differently could
  // hand out something else. The variant holds the pointer itself, so its data is a pointer to
  // that pointer.
  if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
    return Fault(u"Qt SQL's SQLite driver does not give its connection's handle"_s);
  sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
  m_statements = std::make_unique<Statements>();
  // The chain stops at the first statement that fails. In the unit statements a first_heard of 0
  // is filled by the first hearing, last_heard only moves forward, and runs and announcements are
  // added up: 40 stored and 3 in the change give 43. A NULL text or an interval of 0 leaves the
  // stored value alone. The upsert returns the row's id whether it inserted or updated. The
  // address statements take the unit's row number when it is bound and look it up by serial and
  // unit id when it is NULL.
  const bool prepared =
      m_statements->upsertUnit.Prepare(
          connection,
          "INSERT INTO unit (serial, unit_id, first_heard, last_heard, last_address, runs, announcements, "
          "latest_text, interval_ms) VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?6, COALESCE(?7, x''), ?8) "
          "ON CONFLICT (serial, unit_id) DO UPDATE SET "
          "first_heard = CASE WHEN first_heard = 0 THEN excluded.first_heard ELSE first_heard END, "
          "last_heard = MAX(last_heard, excluded.last_heard), last_address = excluded.last_address, "
          "runs = runs + excluded.runs, announcements = announcements + excluded.announcements, "
          "latest_text = COALESCE(?7, latest_text), "
          "interval_ms = CASE WHEN excluded.interval_ms = 0 THEN interval_ms ELSE excluded.interval_ms "
          "END RETURNING id") &&
      m_statements->updateUnitRow.Prepare(
          connection,
          "UPDATE unit SET first_heard = CASE WHEN first_heard = 0 THEN ?3 ELSE first_heard END, "
          "last_heard = MAX(last_heard, ?3), last_address = ?4, runs = runs + ?5, "
          "announcements = announcements + ?6, latest_text = COALESCE(?7, latest_text), "
          "interval_ms = CASE WHEN ?8 = 0 THEN interval_ms ELSE ?8 END "
          "WHERE id = ?9 AND serial = ?1 AND unit_id = ?2") &&
      m_statements->updateAddress.Prepare(
          connection,
          "UPDATE unit_address SET first_heard = MIN(first_heard, ?3), last_heard = MAX(last_heard, ?4), "
          "adapter_address = ?5, interface = ?6 "
          "WHERE unit = COALESCE(?7, (SELECT id FROM unit WHERE serial = ?1 AND unit_id = ?2)) "
          "AND address = ?8") &&
      m_statements->upsertAddress.Prepare(
          connection,
          "INSERT INTO unit_address (unit, address, first_heard, last_heard, adapter_address, interface) "
          "VALUES (COALESCE(?8, (SELECT id FROM unit WHERE serial = ?1 AND unit_id = ?2)), ?3, ?4, ?5, ?6, "
          "?7) "
          "ON CONFLICT (unit, address) DO UPDATE SET "
          "first_heard = MIN(first_heard, excluded.first_heard), "
          "last_heard = MAX(last_heard, excluded.last_heard), "
          "adapter_address = excluded.adapter_address, interface = excluded.interface") &&
      m_statements->leaveAddress.Prepare(
          connection,
          "UPDATE unit_address SET last_heard = MAX(last_heard, ?3) "
          "WHERE unit = COALESCE(?5, (SELECT id FROM unit WHERE serial = ?1 AND unit_id = ?2)) "
          "AND address = ?4") &&
      m_statements->setMissing.Prepare(
          connection, "UPDATE unit SET missing_since = ?1 WHERE serial = ?2 AND unit_id = ?3") &&
      m_statements->insertEvent.Prepare(connection,
                                        "INSERT INTO event (time, kind, serial, unit_id, unit_address, "
                                        "details) VALUES (?1, ?2, ?3, ?4, ?5, ?6)") &&
      m_statements->begin.Prepare(connection, "BEGIN IMMEDIATE") &&
      m_statements->commit.Prepare(connection, "COMMIT") &&
      m_statements->lastUnitId.Prepare(connection, "SELECT MAX(id) FROM unit");
  if (!prepared) return Fault(QString::fromUtf8(m_statements->upsertUnit.Error()));
  return std::nullopt;
}

bool InventoryStore::Migrate() {
  // Runs inside the transaction Open has begun, so a step that fails halfway is undone together
  // with the steps before it.
  const std::optional<QString> version = PragmaText(u"user_version"_s);
  if (!version) return false;
  // Another scanner may have brought the file up to date, or beyond, since it was first read.
  const int from = version->toInt();
  if (from > kInventorySchemaVersion) {
    m_reason = u"it was written by a newer version of the program"_s;
    return false;
  }
  const auto steps = InventoryMigrationSteps();
  // A file of version 1 runs only the step at index 1, a new file runs both, and one at version 2
  // runs none.
  for (int step = from; step < kInventorySchemaVersion; ++step) {
    for (const char* statement : steps[static_cast<std::size_t>(step)])
      if (!Exec(QString::fromUtf8(statement))) return false;
  }
  return Exec(u"PRAGMA user_version=%1"_s.arg(kInventorySchemaVersion));
}

StoreError InventoryStore::Write(const std::function<Outcome()>& work) {
  // Null until Open gets as far as preparing the statements.
  if (!m_statements) return Fault(u"it is not open"_s);
  // When this fails no transaction was begun, so there is nothing to roll back.
  if (!Run(m_statements->begin)) return Fault(m_reason);
  m_removedUnits = 0;
  // DropBeyondLimit adds to the total before the commit; the old value is put back when the
  // transaction does not go through.
  const std::int64_t droppedBefore = m_droppedUnits;
  std::int64_t idsBefore = 0;
  std::int64_t idsAfter = 0;
  std::int64_t unitCount = 0;
  Outcome outcome = LastUnitId(idsBefore) ? work() : Outcome::Failed;
  if (outcome == Outcome::Commit) {
    // Rows are numbered on from the highest number, so the units added are the difference.
    if (LastUnitId(idsAfter)) {
      unitCount = m_unitCount + (idsAfter - idsBefore) - m_removedUnits;
      // Done inside the transaction, so that the units added and those dropped for them reach the
      // file together.
      if (!DropBeyondLimit(unitCount)) outcome = Outcome::Failed;
    } else {
      outcome = Outcome::Failed;
    }
  }
  // A commit that fails falls through to the rollback below, like work that failed.
  if (outcome == Outcome::Commit && Run(m_statements->commit)) {
    m_unitCount = unitCount;
    return std::nullopt;
  }
  m_droppedUnits = droppedBefore;
  // Kept from before the rollback, which may overwrite m_reason.
  const QString reason = m_reason;
  Exec(u"ROLLBACK"_s);
  // Not a fault: the work decided against its changes and has told the caller why by other means,
  // such as its list of unknown units.
  if (outcome == Outcome::Discard) return std::nullopt;
  return Fault(reason);
}

bool InventoryStore::LastUnitId(std::int64_t& id) {
  if (m_statements->lastUnitId.Run(id)) return true;
  m_reason = QString::fromUtf8(m_statements->lastUnitId.Error());
  return false;
}

// Makes room by deleting the units heard longest ago, those never heard first. With a limit of 100
// and a count of 105, up to 5 go. Expected units are not touched, so the count can stay above the
// limit when too few others are left. The addresses go with their unit, while its events stay.
bool InventoryStore::DropBeyondLimit(std::int64_t& unitCount) {
  if (unitCount <= m_limits.maxUnits) return true;
  QSqlQuery drop(m_database);
  drop.prepare(
      u"DELETE FROM unit WHERE id IN (SELECT id FROM unit WHERE expected = 0 ORDER BY last_heard, id LIMIT ?)"_s);
  drop.addBindValue(QVariant::fromValue<qint64>(unitCount - m_limits.maxUnits));
  if (!Exec(drop)) return false;
  const int dropped = drop.numRowsAffected();
  unitCount -= dropped;
  m_droppedUnits += dropped;
  return true;
}

bool InventoryStore::Run(SqliteStatement& statement) {
  if (statement.Run()) return true;
  m_reason = QString::fromUtf8(statement.Error());
  return false;
}

// A unit this store wrote before is updated by its row number, which saves looking its identity up in
// the index. The row is checked to still be the unit's: another program on the file may have forgotten
// it, and its number may have gone to another unit since; then the unit is written as if new to the store.
bool InventoryStore::WriteUnit(const InventoryTick::UnitChange& change) {
  const std::uint32_t packed = PackedKey(change.key);
  // One binder for both statements, whose first eight parameters agree; only the update has a
  // ninth.
  const auto bind = [&change](SqliteStatement& statement) {
    statement.Bind(1, change.key.serialNumber);
    statement.Bind(2, change.key.unitId);
    statement.Bind(3, change.heardMs);
    statement.Bind(4, change.address);
    // Added to the unit's runs, so a run counts once however many ticks it brings.
    statement.Bind(5, change.firstThisRun ? 1 : 0);
    statement.Bind(6, static_cast<std::int64_t>(change.announcements));
    // NULL says that this change brings no text; the statement then keeps the one stored.
    if (change.latestText)
      statement.BindBlob(7, *change.latestText);
    else
      statement.BindNull(7);
    statement.Bind(8, change.intervalMs);
  };
  if (const auto row = m_unitRows.find(packed); row != m_unitRows.end()) {
    SqliteStatement& update = m_statements->updateUnitRow;
    bind(update);
    update.Bind(9, row->second.id);
    if (!Run(update)) return false;
    // No row changed means that the number is no longer this unit's; the entry is dropped and the
    // upsert below finds or makes the right row.
    if (update.Changes() == 1) {
      // Marks the row as confirmed in this tick, which BindRowWrittenThisTick looks for.
      row->second.tick = m_ticksApplied;
      return true;
    }
    m_unitRows.erase(row);
  }
  SqliteStatement& upsert = m_statements->upsertUnit;
  bind(upsert);
  std::int64_t id = 0;
  if (!upsert.Run(id)) {
    m_reason = QString::fromUtf8(upsert.Error());
    return false;
  }
  m_unitRows.insert_or_assign(packed, UnitRow{id, m_ticksApplied});
  return true;
}

// Gives an address statement the unit's row number when this same tick wrote the unit. The write
// lock is held since then, so no other program can have removed the row. A number from an earlier
// tick may be out of date; NULL then makes the statement look the unit up by its identity.
void InventoryStore::BindRowWrittenThisTick(SqliteStatement& statement, int index, UnitKey key) const {
  const auto row = m_unitRows.find(PackedKey(key));
  if (row != m_unitRows.end() && row->second.tick == m_ticksApplied)
    statement.Bind(index, row->second.id);
  else
    statement.BindNull(index);
}

StoreError InventoryStore::Apply(const InventoryTick& tick) {
  if (!m_statements) return Fault(u"it is not open"_s);
  // Raised before the work, so that rows noted by earlier ticks, including one that was rolled
  // back, do not count as written in this one.
  ++m_ticksApplied;
  return Write([this, &tick] {
    // Units come first: an address row refers to its unit's row, which for a new unit exists only
    // after this loop.
    for (const InventoryTick::UnitChange& change : tick.units) {
      if (!WriteUnit(change)) return Outcome::Failed;
    }
    SqliteStatement& update = m_statements->updateAddress;
    SqliteStatement& address = m_statements->upsertAddress;
    SqliteStatement& left = m_statements->leaveAddress;
    for (const InventoryTick::AddressChange& change : tick.addresses) {
      // The unit has moved away from this address: only the time it was last heard there is
      // brought forward, and no row is made if there is none.
      if (change.leftOnly) {
        left.Bind(1, change.key.serialNumber);
        left.Bind(2, change.key.unitId);
        left.Bind(3, change.lastHeardMs);
        left.Bind(4, change.address);
        BindRowWrittenThisTick(left, 5, change.key);
        if (!Run(left)) return Outcome::Failed;
        continue;
      }
      // Most entries are of addresses the unit was heard at before: an update by key finds those in
      // one look-up, where an upsert would first try the insert.
      update.Bind(1, change.key.serialNumber);
      update.Bind(2, change.key.unitId);
      update.Bind(3, change.firstHeardMs);
      update.Bind(4, change.lastHeardMs);
      update.Bind(5, change.adapterAddress);
      update.BindText(6, change.interfaceName);
      BindRowWrittenThisTick(update, 7, change.key);
      update.Bind(8, change.address);
      if (!Run(update)) return Outcome::Failed;
      // No row changed means an address new to this unit, which the upsert then inserts. The two
      // statements number their parameters differently, so all are bound again.
      if (update.Changes() == 1) continue;
      address.Bind(1, change.key.serialNumber);
      address.Bind(2, change.key.unitId);
      address.Bind(3, change.address);
      address.Bind(4, change.firstHeardMs);
      address.Bind(5, change.lastHeardMs);
      address.Bind(6, change.adapterAddress);
      address.BindText(7, change.interfaceName);
      BindRowWrittenThisTick(address, 8, change.key);
      if (!Run(address)) return Outcome::Failed;
    }
    SqliteStatement& missing = m_statements->setMissing;
    for (const InventoryTick::MissingChange& change : tick.missing) {
      // A change without a time ends the absence by setting the column back to NULL.
      if (change.sinceMs)
        missing.Bind(1, *change.sinceMs);
      else
        missing.BindNull(1);
      missing.Bind(2, change.key.serialNumber);
      missing.Bind(3, change.key.unitId);
      if (!Run(missing)) return Outcome::Failed;
    }
    SqliteStatement& event = m_statements->insertEvent;
    for (const InventoryEvent& happened : tick.events) {
      event.Bind(1, happened.timeMs);
      event.Bind(2, KindCode(happened.kind));
      // Events carry the unit's identity instead of its row number, so they can outlive the row
      // when the unit is pruned or dropped for the limit.
      event.Bind(3, happened.key.serialNumber);
      event.Bind(4, happened.key.unitId);
      event.Bind(5, happened.unitAddress);
      const std::string details = Details(happened);
      if (details.empty())
        event.BindNull(6);
      else
        event.BindText(6, details);
      if (!Run(event)) return Outcome::Failed;
    }
    return Outcome::Commit;
  });
}

StoreError InventoryStore::Prune(std::int64_t nowMs) {
  // A retention of 0 keeps everything, so not even a transaction is begun.
  if (m_limits.retentionDays <= 0) return std::nullopt;
  // With 90 days this is 7,776,000,000 ms before now. Both deletions compare with "<", so a row
  // exactly at the cutoff stays.
  const std::int64_t cutoff = nowMs - m_limits.retentionDays * kDayMs;
  return Write([this, cutoff] {
    QSqlQuery events(m_database);
    events.prepare(u"DELETE FROM event WHERE time < ?"_s);
    events.addBindValue(QVariant::fromValue<qint64>(cutoff));
    // Units added by hand and never heard stay until forgotten.
    QSqlQuery units(m_database);
    // Expected units stay however long they have been silent, though their old events go like the
    // others.
    units.prepare(u"DELETE FROM unit WHERE expected = 0 AND last_heard > 0 AND last_heard < ?"_s);
    units.addBindValue(QVariant::fromValue<qint64>(cutoff));
    if (!Exec(events) || !Exec(units)) return Outcome::Failed;
    m_removedUnits += units.numRowsAffected();
    return Outcome::Commit;
  });
}

StoreError InventoryStore::ListUnits(const UnitSelection& selection, std::vector<KnownUnit>& units) {
  // Stays empty for all units. Missing takes in expected units that were never heard as well as
  // those that fell silent.
  QString where;
  switch (selection.kind) {
    case UnitSelection::Kind::All:
      break;
    case UnitSelection::Kind::Missing:
      where = u" WHERE expected = 1 AND (missing_since IS NOT NULL OR last_heard = 0)"_s;
      break;
    case UnitSelection::Kind::Expected:
      where = u" WHERE expected = 1"_s;
      break;
    case UnitSelection::Kind::NewSince:
      where = u" WHERE first_heard >= ?"_s;
      break;
  }
  QSqlQuery query(m_database);
  query.setForwardOnly(true);
  query.prepare(u"SELECT "_s + kUnitColumns + u" FROM unit"_s + where + u" ORDER BY serial, unit_id"_s);
  // Only this selection has a placeholder; binding a value for the others would not match their
  // statement. A unit first heard at exactly sinceMs is included.
  if (selection.kind == UnitSelection::Kind::NewSince)
    query.addBindValue(QVariant::fromValue<qint64>(selection.sinceMs));
  if (!Exec(query)) return Fault(m_reason);
  // Cleared only once the query has run, so a query that fails to start leaves the caller's list
  // as it was.
  units.clear();
  while (query.next()) units.push_back(ReadUnit(query));
  // next() returns false both at the end and on an error, so the error has to be asked for
  // separately.
  if (query.lastError().isValid()) return Fault(Reason(query.lastError()));
  return std::nullopt;
}

StoreError InventoryStore::FindHistory(UnitKey key, std::optional<UnitHistory>& history) {
  // Stays empty for an unknown unit, which is no fault, and after a failure, since the result is
  // moved in only at the end.
  history.reset();
  QSqlQuery unit(m_database);
  unit.prepare(u"SELECT id, "_s + kUnitColumns + u" FROM unit WHERE serial = ? AND unit_id = ?"_s);
  unit.addBindValue(key.serialNumber);
  unit.addBindValue(key.unitId);
  if (!Exec(unit)) return Fault(m_reason);
  if (!unit.next()) return std::nullopt;
  const qint64 id = unit.value(0).toLongLong();
  // Column 0 is the id, so the unit's own columns begin at 1.
  UnitHistory found{ReadUnit(unit, 1), {}, {}};

  QSqlQuery addresses(m_database);
  addresses.setForwardOnly(true);
  addresses.prepare(
      u"SELECT address, first_heard, last_heard, adapter_address, interface FROM unit_address WHERE unit = ? "
      u"ORDER BY first_heard, address"_s);
  addresses.addBindValue(QVariant::fromValue(id));
  if (!Exec(addresses)) return Fault(m_reason);
  while (addresses.next()) {
    found.addresses.push_back(AddressHistoryEntry{
        static_cast<std::uint32_t>(addresses.value(0).toLongLong()), addresses.value(1).toLongLong(),
        addresses.value(2).toLongLong(), static_cast<std::uint32_t>(addresses.value(3).toLongLong()),
        addresses.value(4).toString().toStdString()});
  }
  // The row of the address the unit was last heard at is not written while the unit stays there.
  for (AddressHistoryEntry& entry : found.addresses) {
    // If the row says 1000 and the unit was last heard at 5000, the entry shows 5000; a row that
    // is already later keeps its time.
    if (entry.address == found.unit.lastAddress)
      entry.lastHeardMs = std::max(entry.lastHeardMs, found.unit.lastHeardMs);
  }

  QSqlQuery events(m_database);
  events.setForwardOnly(true);
  // Events of the same time come in the order they were inserted, which the rowid keeps.
  events.prepare(
      u"SELECT time, kind, unit_address, details FROM event WHERE serial = ? AND unit_id = ? "
      u"ORDER BY time, rowid"_s);
  events.addBindValue(key.serialNumber);
  events.addBindValue(key.unitId);
  if (!Exec(events)) return Fault(m_reason);
  while (events.next()) {
    // A kind a later version added is left out rather than shown as something it is not.
    const std::optional<InventoryEvent::Kind> kind = KindOfCode(events.value(1).toInt());
    if (!kind) continue;
    InventoryEvent event;
    // Set before ReadDetails, which chooses by the kind how to read the words.
    event.kind = *kind;
    event.timeMs = events.value(0).toLongLong();
    event.key = key;
    event.unitAddress = static_cast<std::uint32_t>(events.value(2).toLongLong());
    ReadDetails(event, events.value(3).toString());
    found.events.push_back(std::move(event));
  }
  history = std::move(found);
  return std::nullopt;
}

// A unit not in the file yet is added with only its mark; its last_heard of 0 makes ListUnits
// count it as missing until it is heard. A key given twice merely sets the mark again.
StoreError InventoryStore::Expect(std::span<const UnitKey> keys) {
  return Write([this, keys] {
    QSqlQuery expect(m_database);
    expect.prepare(
        u"INSERT INTO unit (serial, unit_id, expected) VALUES (?, ?, 1) "
        u"ON CONFLICT (serial, unit_id) DO UPDATE SET expected = 1"_s);
    for (const UnitKey& key : keys) {
      expect.bindValue(0, key.serialNumber);
      expect.bindValue(1, key.unitId);
      if (!Exec(expect)) return Outcome::Failed;
    }
    return Outcome::Commit;
  });
}

StoreError InventoryStore::ExpectAll() {
  return Write(
      [this] { return Exec(u"UPDATE unit SET expected = 1"_s) ? Outcome::Commit : Outcome::Failed; });
}

StoreError InventoryStore::ChangeKnownUnits(std::span<const UnitKey> keys,
                                            const std::vector<QString>& statements,
                                            std::vector<UnitKey>& unknown, bool removes) {
  // All or nothing: one unknown unit undoes the changes to the others. With keys A, B and C of
  // which B is not in the file, unknown holds B, and A and C are left as they were. Each statement
  // must take the serial number and then the unit id as its two placeholders.
  unknown.clear();
  const std::vector<UnitKey> distinct = Distinct(keys);
  return Write([this, &distinct, &statements, &unknown, removes] {
    std::vector<QSqlQuery> queries;
    for (const QString& statement : statements) {
      queries.emplace_back(m_database);
      queries.back().prepare(statement);
    }
    for (const UnitKey& key : distinct) {
      // The first statement says whether the unit is known.
      for (std::size_t i = 0; i < queries.size(); ++i) {
        queries[i].bindValue(0, key.serialNumber);
        queries[i].bindValue(1, key.unitId);
        if (!Exec(queries[i])) return Outcome::Failed;
        if (i > 0) continue;
        // SQLite counts the rows a statement matched, even when the new value equals the old, so a
        // unit that was already not expected is still a known one.
        if (queries[i].numRowsAffected() == 0) {
          // Skips the remaining statements for this key only; the outer loop goes on, so that the
          // caller learns of all unknown units at once.
          unknown.push_back(key);
          break;
        }
        if (removes) ++m_removedUnits;
      }
    }
    return unknown.empty() ? Outcome::Commit : Outcome::Discard;
  });
}

StoreError InventoryStore::Unexpect(std::span<const UnitKey> keys, std::vector<UnitKey>& unknown) {
  return ChangeKnownUnits(keys, {u"UPDATE unit SET expected = 0 WHERE serial = ? AND unit_id = ?"_s}, unknown,
                          false);
}

StoreError InventoryStore::Forget(std::span<const UnitKey> keys, std::vector<UnitKey>& unknown) {
  // The unit comes first, as its deletion tells whether it was known. Its addresses go by the
  // foreign key, but events have none and need a statement of their own.
  return ChangeKnownUnits(keys,
                          {u"DELETE FROM unit WHERE serial = ? AND unit_id = ?"_s,
                           u"DELETE FROM event WHERE serial = ? AND unit_id = ?"_s},
                          unknown, true);
}

StoreError InventoryStore::Name(UnitKey key, const std::string& note, std::vector<UnitKey>& unknown) {
  unknown.clear();
  return Write([this, key, &note, &unknown] {
    QSqlQuery name(m_database);
    name.prepare(u"UPDATE unit SET note = ? WHERE serial = ? AND unit_id = ?"_s);
    // The bind order follows the statement, note first. An empty note clears the one stored.
    name.addBindValue(QString::fromStdString(note));
    name.addBindValue(key.serialNumber);
    name.addBindValue(key.unitId);
    if (!Exec(name)) return Outcome::Failed;
    if (name.numRowsAffected() == 0) unknown.push_back(key);
    return unknown.empty() ? Outcome::Commit : Outcome::Discard;
  });
}

StoreError InventoryStore::Import(std::span<const ImportedUnit> units) {
  // Merges without taking anything away: a mark can be set but not cleared, and an empty note
  // keeps the stored one. A unit stored as expected with the note "hall" stays so when the import
  // says false and gives no note. Times and counts of known units are not touched, and a new unit
  // starts as never heard.
  return Write([this, units] {
    QSqlQuery merge(m_database);
    merge.prepare(
        u"INSERT INTO unit (serial, unit_id, expected, note) VALUES (?, ?, ?, ?) "
        u"ON CONFLICT (serial, unit_id) DO UPDATE SET expected = MAX(expected, excluded.expected), "
        u"note = CASE WHEN excluded.note = '' THEN note ELSE excluded.note END"_s);
    for (const ImportedUnit& unit : units) {
      merge.bindValue(0, unit.key.serialNumber);
      merge.bindValue(1, unit.key.unitId);
      merge.bindValue(2, unit.expected ? 1 : 0);
      merge.bindValue(3, QString::fromStdString(unit.note));
      if (!Exec(merge)) return Outcome::Failed;
    }
    return Outcome::Commit;
  });
}
