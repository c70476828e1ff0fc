/*
 * Wraps one SQLite statement through its cycle: Prepare once, then bind and Run as often as
 * needed. Each Run resets the statement, while its bindings stay until they are bound anew.
 */
#include "sqlite_statement.h"

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(m_statement);
}

bool SqliteStatement::Prepare(sqlite3* database, std::string_view sql) {
  m_database = database;
  // Finalizing null does nothing, so the first Prepare passes too. The pointer is cleared so that
  // the old handle is not finalized twice.
  sqlite3_finalize(m_statement);
  m_statement = nullptr;
  return sqlite3_prepare_v3(database, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                            &m_statement, nullptr) == SQLITE_OK;
}

void SqliteStatement::Bind(int parameter, std::int64_t value) {
  sqlite3_bind_int64(m_statement, parameter, value);
}

// The bytes stay the caller's until Run(): SQLite reads them there and need not copy them.
void SqliteStatement::BindBlob(int parameter, std::string_view bytes) {
  sqlite3_bind_blob64(m_statement, parameter, bytes.data(), bytes.size(), SQLITE_STATIC);
}

void SqliteStatement::BindText(int parameter, std::string_view text) {
  sqlite3_bind_text64(m_statement, parameter, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void SqliteStatement::BindNull(int parameter) {
  sqlite3_bind_null(m_statement, parameter);
}

bool SqliteStatement::Run() {
  int result = sqlite3_step(m_statement);
  while (result == SQLITE_ROW) result = sqlite3_step(m_statement);
  // Reset after failures too, so the next values can be bound; `result` keeps the outcome of the
  // steps.
  sqlite3_reset(m_statement);
  return result == SQLITE_DONE;
}

bool SqliteStatement::Run(std::int64_t& returned) {
  int result = sqlite3_step(m_statement);
  const bool hasRow = result == SQLITE_ROW;
  // Read before the next step, which ends the row's life.
  if (hasRow) returned = sqlite3_column_int64(m_statement, 0);
  while (result == SQLITE_ROW) result = sqlite3_step(m_statement);
  sqlite3_reset(m_statement);
  // Without a row `returned` is untouched; when a later step fails it is already set, but the
  // answer is still false.
  return hasRow && result == SQLITE_DONE;
}

std::int64_t SqliteStatement::Changes() const {
  return sqlite3_changes64(m_database);
}

const char* SqliteStatement::Error() const {
  return sqlite3_errmsg(m_database);
}
