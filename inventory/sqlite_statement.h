#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

// One prepared statement on the SQLite connection under a Qt SQL one, for the statements a tick runs
// thousands of times: binding through Qt SQL costs more per row than SQLite's own work. Finalized when
// it goes, which must be before the connection closes.
class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // False, with the reason in Error(), when SQLite does not take the statement.
  bool Prepare(sqlite3* database, std::string_view sql);

  // Parameters are numbered from 1, as SQLite numbers them.
  void Bind(int parameter, std::int64_t value);
  void BindBlob(int parameter, std::string_view bytes);
  void BindText(int parameter, std::string_view text);
  void BindNull(int parameter);

  // Runs the statement to its end and makes it ready for the next values; false on failure.
  bool Run();
  // The same for a statement that returns one row of one number: false on failure or without a row.
  bool Run(std::int64_t& returned);
  // The rows the last statement that ran on the connection changed.
  std::int64_t Changes() const;
  // SQLite's words for the last failure on the connection.
  const char* Error() const;

 private:
  sqlite3* m_database = nullptr;
  sqlite3_stmt* m_statement = nullptr;
};
