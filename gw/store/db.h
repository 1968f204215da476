// The project database `.gantrywell/gantrywell.db`: opening, schema, migrations,
// and thin wrappers over SQLite connections and prepared statements.
// A connection is used by one thread at a time and never outlives one task;
// open_store may hand out again one that an earlier task of the process left.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "gw/core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace gw::store {

struct StoreError {
  enum class Form { Io, Database };
  Form form = Form::Database;
  int os_code = 0;      // Io: the system's error number
  std::string message;  // Database: the engine's message

  /// "store error: {}" for the database form; the system's text for the I/O form.
  std::string text() const;
  /// The failure as an operation reports it: a Parse error carrying text().
  core::CoreError core_error() const;
};

template <typename T>
using StoreResult = std::expected<T, StoreError>;

/// The database form of an error from the engine's message.
StoreError store_error(std::string_view engine_message);

class Statement;

/// An owned connection; closed when dropped. One that open_store made goes
/// back to the process's idle connections instead, when nothing of it is left
/// open (no statement, no transaction), for the next open_store of the same
/// database to take up.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)), idle_key_(std::move(o.idle_key_)) {}
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* raw() const { return db_; }
  /// Runs one or more statements without results.
  StoreResult<void> exec(std::string_view sql);
  StoreResult<Statement> prepare(std::string_view sql);
  int64_t last_insert_rowid() const;
  /// Rows inserted, changed or deleted by the last statement that finished.
  int64_t changes() const;
  /// The engine's message of the connection's last error, as a StoreError.
  StoreError last_error() const;

 private:
  friend StoreResult<Connection> open_store(const std::filesystem::path& root);
  void release();

  sqlite3* db_ = nullptr;
  // The database file's path when the connection may be kept idle for reuse.
  std::string idle_key_;
};

/// A prepared statement. Parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3_stmt* st, sqlite3* db) : st_(st), db_(db) {}
  Statement(Statement&& o) noexcept : st_(std::exchange(o.st_, nullptr)), db_(o.db_) {}
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  StoreResult<void> bind(int i, int64_t v);
  StoreResult<void> bind(int i, double v);
  StoreResult<void> bind(int i, std::string_view text);
  StoreResult<void> bind_blob(int i, std::string_view bytes);
  StoreResult<void> bind_null(int i);
  StoreResult<void> bind(int i, const std::optional<std::string>& text);
  StoreResult<void> bind(int i, const std::optional<int64_t>& v);

  /// True when a row is ready, false when the statement is done.
  StoreResult<bool> step();
  /// Steps until done; for statements without rows.
  StoreResult<void> run();
  void reset();

  // Column readers with strict storage classes: an integer needs INTEGER, a
  // float takes REAL or INTEGER, a text needs TEXT, a blob needs BLOB; the
  // optional forms read NULL as absent. Any other class is an error.
  StoreResult<int64_t> integer(int col) const;
  StoreResult<double> real(int col) const;
  StoreResult<std::string> text(int col) const;
  StoreResult<std::string> blob(int col) const;
  StoreResult<std::optional<int64_t>> opt_integer(int col) const;
  StoreResult<std::optional<double>> opt_real(int col) const;
  StoreResult<std::optional<std::string>> opt_text(int col) const;
  bool is_null(int col) const;
  /// A TEXT or BLOB column's bytes without a copy, valid until the next step
  /// or reset; none for any other storage class.
  std::optional<std::string_view> text_view(int col) const;
  std::optional<std::string_view> blob_view(int col) const;

 private:
  StoreResult<void> check_bind(int rc);
  sqlite3_stmt* st_ = nullptr;
  sqlite3* db_ = nullptr;
};

/// Reads one column result into `out` unless an earlier column of the row
/// failed; the first failure is kept in `err`. Lets a row reader read every
/// field and check once.
template <typename T>
void read_into(StoreResult<T> r, T& out, std::optional<StoreError>& err) {
  if (err) return;
  if (!r) {
    err = r.error();
    return;
  }
  out = std::move(*r);
}

/// Every row of a statement, each read by `read_row(st, err)` (read_into
/// calls, then the row's value). A failing step or a row that set `err`
/// fails the whole call.
template <typename ReadRow>
auto read_rows(Statement& st, ReadRow read_row)
    -> StoreResult<std::vector<std::invoke_result_t<ReadRow&, const Statement&, std::optional<StoreError>&>>> {
  std::vector<std::invoke_result_t<ReadRow&, const Statement&, std::optional<StoreError>&>> out;
  while (true) {
    auto row = st.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    std::optional<StoreError> err;
    auto value = read_row(static_cast<const Statement&>(st), err);
    if (err) return std::unexpected(*err);
    out.push_back(std::move(value));
  }
}

/// Opens `<root>/.gantrywell/gantrywell.db` with the store schema (six tables),
/// creating the folder and the file when missing. Links in the root's own path
/// are followed; a linked `.gantrywell` or database file is refused.
StoreResult<Connection> open_store(const std::filesystem::path& root);

/// open_store, then the ledger schema (seven more tables).
StoreResult<Connection> open_ledger(const std::filesystem::path& root);

/// The path of the database file under a project root.
std::filesystem::path database_path(const std::filesystem::path& root);

}  // namespace gw::store
