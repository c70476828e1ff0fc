#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdint>
#include <filesystem>
#include <string>

#include "inventory_store.h"

// A folder of the test's own with the path of an inventory file in it.
class TemporaryInventory {
 public:
  QString Path() const { return m_folder.filePath(QStringLiteral("inventory.sqlite")); }
  QString Folder() const { return m_folder.path(); }

 private:
  QTemporaryDir m_folder;
};

// A tick in which `key` was heard at `address` through adapter 198.18.0.1 (lab0).
inline InventoryTick HeardTick(UnitKey key, std::int64_t timeMs, std::uint32_t address, std::string text,
                               bool firstThisRun = true, std::uint32_t announcements = 1) {
  InventoryTick tick;
  tick.timeMs = timeMs;
  tick.units.push_back({key, timeMs, announcements, std::move(text), address, firstThisRun, 0});
  tick.addresses.push_back({key, address, timeMs, timeMs, 0xc6120001, "lab0"});
  return tick;
}

inline InventoryEvent Event(InventoryEvent::Kind kind, std::int64_t timeMs, UnitKey key,
                            std::uint32_t address) {
  InventoryEvent event;
  event.kind = kind;
  event.timeMs = timeMs;
  event.key = key;
  event.unitAddress = address;
  return event;
}

// The first column of the first row `sql` gives, read past the store on a connection of its own.
inline QVariant RawValue(const QString& path, const QString& sql) {
  const QString name = QStringLiteral("raw-look");
  QVariant value;
  {
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    database.setDatabaseName(path);
    if (database.open()) {
      QSqlQuery query(database);
      if (query.exec(sql) && query.next()) value = query.value(0);
    }
    database.close();
  }
  QSqlDatabase::removeDatabase(name);
  return value;
}

// This test binary, to start it again as one of its children.
inline std::string ThisProgram() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// The children this binary runs as (inventory_children.cpp), by their first argument.
inline constexpr char kApplyTicksChild[] = "--apply-ticks-until-killed";
inline constexpr char kKeepOnReadOnlyChild[] = "--keep-on-read-only";
// Applies ticks to the inventory at `path`, one new unit each, printing "applied N" after the Nth.
int ApplyTicksUntilKilled(const char* path);
// Opens the inventory at `path` and applies a tick; prints "kept" or "error: " and the message.
int KeepOnReadOnly(const char* path);
