#include "inventory_store.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "inventory_schema.h"

namespace {

using namespace Qt::StringLiterals;

constexpr int kBusyTimeoutMs = 5000;
constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;

std::atomic<int> g_connections{0};

QString Reason(const QSqlError& error) {
  const QString text = error.databaseText();
  return text.isEmpty() ? error.text() : text;
}

// Why the file cannot be written, when the file system says so: SQLite's own words ("attempt to write
// a readonly database", "unable to open database file") do not tell a read-only mount from the rest.
QString WritingHindrance(const QString& path) {
  for (const QString& name : {path, QFileInfo(path).absolutePath()}) {
    if (access(QFile::encodeName(name).constData(), W_OK) == 0 || errno == ENOENT) continue;
    if (errno == EROFS) return u"its file system is read-only"_s;
    return u"%1: %2"_s.arg(name, QString::fromLocal8Bit(std::strerror(errno)));
  }
  return {};
}

// An event's kind as the file keeps it: numbers of its own, so that the file does not depend on the
// order of the enumeration.
int KindCode(InventoryEvent::Kind kind) {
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
  return 0;
}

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

// The numbers an event carries beyond its time, unit and address (see inventory_schema.cpp).
QVariant Details(const InventoryEvent& event) {
  QStringList words;
  switch (event.kind) {
    case InventoryEvent::Kind::UnitNew:
      break;
    case InventoryEvent::Kind::UnitMissing:
      if (event.lastHeardMs) words << QString::number(*event.lastHeardMs);
      break;
    case InventoryEvent::Kind::UnitRecovered:
      words << QString::number(event.missingForMs);
      break;
    case InventoryEvent::Kind::AddressChanged:
      words << QString::number(event.from) << QString::number(event.to);
      break;
    case InventoryEvent::Kind::IdentityConflict:
      for (std::uint32_t address : event.addresses) words << QString::number(address);
      break;
  }
  if (words.isEmpty()) return QVariant(QMetaType::fromType<QString>());
  return words.join(u' ');
}

void ReadDetails(InventoryEvent& event, const QString& details) {
  const QStringList words = details.split(u' ', Qt::SkipEmptyParts);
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
  unit.latestText.assign(text.constData(), static_cast<std::size_t>(text.size()));
  unit.expected = value(8).toBool();
  unit.note = value(9).toString().toStdString();
  unit.intervalMs = static_cast<std::uint32_t>(value(10).toLongLong());
  if (!value(11).isNull()) unit.missingSinceMs = value(11).toLongLong();
  return unit;
}

// Each unit once, so that a unit named twice is not taken for an unknown one the second time.
std::vector<UnitKey> Distinct(std::span<const UnitKey> keys) {
  std::vector<UnitKey> distinct(keys.begin(), keys.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  return distinct;
}

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The statements a tick runs, prepared once.
struct InventoryStore::Statements {
  explicit Statements(const QSqlDatabase& database)
      : upsertUnit(database), upsertAddress(database), setMissing(database), insertEvent(database) {}
  QSqlQuery upsertUnit;
  QSqlQuery upsertAddress;
  QSqlQuery setMissing;
  QSqlQuery insertEvent;
};

InventoryStore::InventoryStore(InventoryLimits limits)
    : m_limits(limits), m_connectionName(u"kelo-inventory-%1"_s.arg(g_connections.fetch_add(1))) {}

InventoryStore::~InventoryStore() {
  // Every query and handle of the connection must be gone before it is removed.
  m_statements.reset();
  m_database.close();
  m_database = QSqlDatabase();
  QSqlDatabase::removeDatabase(m_connectionName);
}

QString InventoryStore::DefaultPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return folder.isEmpty() ? QString() : folder + u"/inventory.sqlite"_s;
}

StoreError InventoryStore::Fault(const QString& reason) const {
  const QString hindrance = WritingHindrance(m_path);
  m_faultReason = hindrance.isEmpty() ? reason : u"%1 (%2)"_s.arg(reason, hindrance);
  return u"the inventory %1 is not kept: %2"_s.arg(m_path, m_faultReason);
}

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
  m_path = path;
  if (path.isEmpty()) return Fault(u"there is no data folder to keep it in"_s);
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) return Fault(u"cannot create the folder %1"_s.arg(folder));

  m_database = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
  if (!m_database.isValid())
    return Fault(u"Qt SQL has no SQLite driver here (Debian: install libqt6sql6-sqlite)"_s);
  m_database.setDatabaseName(path);
  m_database.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(kBusyTimeoutMs));
  if (!m_database.open()) return Fault(Reason(m_database.lastError()));

  // Read before anything is written: a file that is not an inventory, or of a newer version, is left
  // exactly as it is.
  const std::optional<QString> version = PragmaText(u"user_version"_s);
  if (!version) return Fault(m_reason);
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
  if (!Exec(u"PRAGMA synchronous=NORMAL"_s) || !Exec(u"PRAGMA foreign_keys=ON"_s)) return Fault(m_reason);
  if (m_limits.maxPageCount > 0 && !Exec(u"PRAGMA max_page_count=%1"_s.arg(m_limits.maxPageCount)))
    return Fault(m_reason);

  // Also tries the file for writing (the version is written even when it stands), so that a file that
  // cannot be written is told at once rather than at the first tick.
  if (!Exec(u"BEGIN IMMEDIATE"_s)) return Fault(m_reason);
  if (!Migrate() || !Exec(u"COMMIT"_s)) {
    const QString reason = m_reason;
    Exec(u"ROLLBACK"_s);
    return Fault(reason);
  }

  QSqlQuery count(m_database);
  if (!count.exec(u"SELECT COUNT(*) FROM unit"_s) || !count.next()) return Fault(Reason(count.lastError()));
  m_unitCount = count.value(0).toLongLong();

  m_statements = std::make_unique<Statements>(m_database);
  const bool prepared =
      m_statements->upsertUnit.prepare(
          u"INSERT INTO unit (serial, unit_id, first_heard, last_heard, last_address, runs, announcements, "
          u"latest_text, interval_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
          u"ON CONFLICT (serial, unit_id) DO UPDATE SET "
          u"first_heard = CASE WHEN first_heard = 0 THEN excluded.first_heard ELSE first_heard END, "
          u"last_heard = MAX(last_heard, excluded.last_heard), last_address = excluded.last_address, "
          u"runs = runs + excluded.runs, announcements = announcements + excluded.announcements, "
          u"latest_text = excluded.latest_text, "
          u"interval_ms = CASE WHEN excluded.interval_ms = 0 THEN interval_ms ELSE excluded.interval_ms END"_s) &&
      m_statements->upsertAddress.prepare(
          u"INSERT INTO unit_address (unit, address, first_heard, last_heard, adapter_address, interface) "
          u"VALUES ((SELECT id FROM unit WHERE serial = ? AND unit_id = ?), ?, ?, ?, ?, ?) "
          u"ON CONFLICT (unit, address) DO UPDATE SET "
          u"first_heard = MIN(first_heard, excluded.first_heard), "
          u"last_heard = MAX(last_heard, excluded.last_heard), "
          u"adapter_address = excluded.adapter_address, interface = excluded.interface"_s) &&
      m_statements->setMissing.prepare(
          u"UPDATE unit SET missing_since = ? WHERE serial = ? AND unit_id = ?"_s) &&
      m_statements->insertEvent.prepare(
          u"INSERT INTO event (time, kind, serial, unit_id, unit_address, details) VALUES (?, ?, ?, ?, ?, ?)"_s);
  if (!prepared) return Fault(Reason(m_database.lastError()));
  return std::nullopt;
}

bool InventoryStore::Migrate() {
  const std::optional<QString> version = PragmaText(u"user_version"_s);
  if (!version) return false;
  // Another scanner may have brought the file up to date, or beyond, since it was first read.
  const int from = version->toInt();
  if (from > kInventorySchemaVersion) {
    m_reason = u"it was written by a newer version of the program"_s;
    return false;
  }
  const auto steps = InventoryMigrationSteps();
  for (int step = from; step < kInventorySchemaVersion; ++step) {
    for (const char* statement : steps[static_cast<std::size_t>(step)])
      if (!Exec(QString::fromUtf8(statement))) return false;
  }
  return Exec(u"PRAGMA user_version=%1"_s.arg(kInventorySchemaVersion));
}

StoreError InventoryStore::Write(const std::function<Outcome()>& work) {
  if (!Exec(u"BEGIN IMMEDIATE"_s)) return Fault(m_reason);
  m_removedUnits = 0;
  const std::int64_t droppedBefore = m_droppedUnits;
  std::int64_t idsBefore = 0;
  std::int64_t idsAfter = 0;
  std::int64_t unitCount = 0;
  Outcome outcome = LastUnitId(idsBefore) ? work() : Outcome::Failed;
  if (outcome == Outcome::Commit) {
    // Rows are numbered on from the highest number, so the units added are the difference.
    if (LastUnitId(idsAfter)) {
      unitCount = m_unitCount + (idsAfter - idsBefore) - m_removedUnits;
      if (!DropBeyondLimit(unitCount)) outcome = Outcome::Failed;
    } else {
      outcome = Outcome::Failed;
    }
  }
  if (outcome == Outcome::Commit && Exec(u"COMMIT"_s)) {
    m_unitCount = unitCount;
    return std::nullopt;
  }
  m_droppedUnits = droppedBefore;
  const QString reason = m_reason;
  Exec(u"ROLLBACK"_s);
  if (outcome == Outcome::Discard) return std::nullopt;
  return Fault(reason);
}

bool InventoryStore::LastUnitId(std::int64_t& id) {
  QSqlQuery query(m_database);
  if (!query.exec(u"SELECT MAX(id) FROM unit"_s) || !query.next()) {
    m_reason = Reason(query.lastError());
    return false;
  }
  id = query.value(0).toLongLong();
  return true;
}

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

StoreError InventoryStore::Apply(const InventoryTick& tick) {
  if (!m_statements) return Fault(u"it is not open"_s);
  return Write([this, &tick] {
    QSqlQuery& unit = m_statements->upsertUnit;
    for (const InventoryTick::UnitChange& change : tick.units) {
      unit.bindValue(0, change.key.serialNumber);
      unit.bindValue(1, change.key.unitId);
      unit.bindValue(2, QVariant::fromValue<qint64>(change.heardMs));
      unit.bindValue(3, QVariant::fromValue<qint64>(change.heardMs));
      unit.bindValue(4, QVariant::fromValue<qint64>(change.address));
      unit.bindValue(5, change.firstThisRun ? 1 : 0);
      unit.bindValue(6, QVariant::fromValue<qint64>(change.announcements));
      unit.bindValue(7, Bytes(change.latestText));
      unit.bindValue(8, QVariant::fromValue<qint64>(change.intervalMs));
      if (!Exec(unit)) return Outcome::Failed;
    }
    QSqlQuery& address = m_statements->upsertAddress;
    for (const InventoryTick::AddressChange& change : tick.addresses) {
      address.bindValue(0, change.key.serialNumber);
      address.bindValue(1, change.key.unitId);
      address.bindValue(2, QVariant::fromValue<qint64>(change.address));
      address.bindValue(3, QVariant::fromValue<qint64>(change.firstHeardMs));
      address.bindValue(4, QVariant::fromValue<qint64>(change.lastHeardMs));
      address.bindValue(5, QVariant::fromValue<qint64>(change.adapterAddress));
      address.bindValue(6, QString::fromStdString(change.interfaceName));
      if (!Exec(address)) return Outcome::Failed;
    }
    QSqlQuery& missing = m_statements->setMissing;
    for (const InventoryTick::MissingChange& change : tick.missing) {
      missing.bindValue(0, change.sinceMs ? QVariant::fromValue<qint64>(*change.sinceMs)
                                          : QVariant(QMetaType::fromType<qint64>()));
      missing.bindValue(1, change.key.serialNumber);
      missing.bindValue(2, change.key.unitId);
      if (!Exec(missing)) return Outcome::Failed;
    }
    QSqlQuery& event = m_statements->insertEvent;
    for (const InventoryEvent& happened : tick.events) {
      event.bindValue(0, QVariant::fromValue<qint64>(happened.timeMs));
      event.bindValue(1, KindCode(happened.kind));
      event.bindValue(2, happened.key.serialNumber);
      event.bindValue(3, happened.key.unitId);
      event.bindValue(4, QVariant::fromValue<qint64>(happened.unitAddress));
      event.bindValue(5, Details(happened));
      if (!Exec(event)) return Outcome::Failed;
    }
    return Outcome::Commit;
  });
}

StoreError InventoryStore::Prune(std::int64_t nowMs) {
  if (m_limits.retentionDays <= 0) return std::nullopt;
  const std::int64_t cutoff = nowMs - m_limits.retentionDays * kDayMs;
  return Write([this, cutoff] {
    QSqlQuery events(m_database);
    events.prepare(u"DELETE FROM event WHERE time < ?"_s);
    events.addBindValue(QVariant::fromValue<qint64>(cutoff));
    // Units added by hand and never heard stay until forgotten.
    QSqlQuery units(m_database);
    units.prepare(u"DELETE FROM unit WHERE expected = 0 AND last_heard > 0 AND last_heard < ?"_s);
    units.addBindValue(QVariant::fromValue<qint64>(cutoff));
    if (!Exec(events) || !Exec(units)) return Outcome::Failed;
    m_removedUnits += units.numRowsAffected();
    return Outcome::Commit;
  });
}

StoreError InventoryStore::ListUnits(const UnitSelection& selection, std::vector<KnownUnit>& units) {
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
  if (selection.kind == UnitSelection::Kind::NewSince)
    query.addBindValue(QVariant::fromValue<qint64>(selection.sinceMs));
  if (!Exec(query)) return Fault(m_reason);
  units.clear();
  while (query.next()) units.push_back(ReadUnit(query));
  if (query.lastError().isValid()) return Fault(Reason(query.lastError()));
  return std::nullopt;
}

StoreError InventoryStore::FindHistory(UnitKey key, std::optional<UnitHistory>& history) {
  history.reset();
  QSqlQuery unit(m_database);
  unit.prepare(u"SELECT id, "_s + kUnitColumns + u" FROM unit WHERE serial = ? AND unit_id = ?"_s);
  unit.addBindValue(key.serialNumber);
  unit.addBindValue(key.unitId);
  if (!Exec(unit)) return Fault(m_reason);
  if (!unit.next()) return std::nullopt;
  const qint64 id = unit.value(0).toLongLong();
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

  QSqlQuery events(m_database);
  events.setForwardOnly(true);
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
        if (queries[i].numRowsAffected() == 0) {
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
    name.addBindValue(QString::fromStdString(note));
    name.addBindValue(key.serialNumber);
    name.addBindValue(key.unitId);
    if (!Exec(name)) return Outcome::Failed;
    if (name.numRowsAffected() == 0) unknown.push_back(key);
    return unknown.empty() ? Outcome::Commit : Outcome::Discard;
  });
}

StoreError InventoryStore::Import(std::span<const ImportedUnit> units) {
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
