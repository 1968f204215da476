#include "gw/store/db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <span>
#include <thread>

#include "gw/core/error.h"

namespace gw::store {

namespace fs = std::filesystem;

std::string StoreError::text() const {
  if (form == Form::Io && os_code != 0) return "store error: " + core::CoreError::io(os_code).detail_text();
  return "store error: " + message;
}

core::CoreError StoreError::core_error() const { return core::CoreError::parse(text()); }

StoreError store_error(std::string_view engine_message) {
  return StoreError{StoreError::Form::Database, 0, std::string(engine_message)};
}

namespace {

StoreError io_error(int code) { return StoreError{StoreError::Form::Io, code, {}}; }

constexpr std::string_view kStoreSchema[] = {
    "PRAGMA journal_mode = WAL",
    "CREATE TABLE IF NOT EXISTS snapshot ("
    "id INTEGER PRIMARY KEY, ts INTEGER NOT NULL, commit_sha TEXT, files INTEGER NOT NULL, "
    "edges INTEGER NOT NULL, coverage REAL NOT NULL, propagation REAL NOT NULL, "
    "largest_scc INTEGER NOT NULL, cyclic_ratio REAL NOT NULL, blocking INTEGER NOT NULL, "
    "warnings INTEGER NOT NULL, accepted INTEGER NOT NULL, spec_coverage REAL)",
    "CREATE TABLE IF NOT EXISTS file_facts ("
    "path TEXT PRIMARY KEY, mtime_ns TEXT NOT NULL, size INTEGER NOT NULL, "
    "content_hash BLOB NOT NULL, loc INTEGER NOT NULL, facts TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS theta ("
    "commit_sha TEXT NOT NULL, path TEXT NOT NULL, commits INTEGER NOT NULL, "
    "median_width REAL NOT NULL, follow_up REAL NOT NULL, PRIMARY KEY(commit_sha, path))",
    "CREATE TABLE IF NOT EXISTS interrupt ("
    "id INTEGER PRIMARY KEY, ts INTEGER NOT NULL, session TEXT NOT NULL, cause TEXT NOT NULL, "
    "reversibility REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS dismissal ("
    "cause TEXT PRIMARY KEY, count INTEGER NOT NULL, ts INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS stopped ("
    "id INTEGER PRIMARY KEY, fingerprint TEXT NOT NULL, opened_ts INTEGER NOT NULL, opened_sha TEXT, "
    "kind TEXT NOT NULL, detected TEXT NOT NULL, against TEXT NOT NULL, attempt TEXT, "
    "reach TEXT NOT NULL, certainty TEXT NOT NULL, closed_ts INTEGER, closed_sha TEXT, "
    "closed_how TEXT, outcome TEXT)",
    // At most one open record per fingerprint, enforced by the database itself.
    "CREATE UNIQUE INDEX IF NOT EXISTS stopped_open ON stopped(fingerprint) WHERE closed_ts IS NULL",
    "CREATE INDEX IF NOT EXISTS stopped_ts ON stopped(opened_ts)",
    "CREATE INDEX IF NOT EXISTS snapshot_ts ON snapshot(ts)",
    "CREATE INDEX IF NOT EXISTS interrupt_session ON interrupt(session, ts)",
    // Answers kept by everything they were computed from (see memo.h).
    "CREATE TABLE IF NOT EXISTS memo ("
    "kind TEXT NOT NULL, key BLOB NOT NULL, value BLOB NOT NULL, PRIMARY KEY(kind, key))",
};

constexpr std::string_view kStoreMigrations[] = {
    "ALTER TABLE snapshot ADD COLUMN justified INTEGER",
    "ALTER TABLE snapshot ADD COLUMN orphans INTEGER",
    "ALTER TABLE snapshot ADD COLUMN expired INTEGER",
    // The facts of file_facts again in a packed form that loads several times
    // faster than the JSON text; NULL in rows written before it.
    "ALTER TABLE file_facts ADD COLUMN packed BLOB",
    // The extraction version that made the row's facts; NULL in older rows,
    // which are then parsed again.
    "ALTER TABLE file_facts ADD COLUMN extraction INTEGER",
    // Rows are no longer written with the JSON form beside the packed one;
    // those written so are made as small.
    "UPDATE file_facts SET facts = '' WHERE packed IS NOT NULL",
};

constexpr std::string_view kLedgerSchema[] = {
    "CREATE TABLE IF NOT EXISTS run ("
    "id INTEGER PRIMARY KEY, trace_id TEXT NOT NULL UNIQUE, started_ns INTEGER NOT NULL, "
    "ended_ns INTEGER NOT NULL, agent TEXT, model TEXT, base_sha TEXT, head_sha TEXT, "
    "in_tokens INTEGER NOT NULL DEFAULT 0, out_tokens INTEGER NOT NULL DEFAULT 0, "
    "cost_micro INTEGER NOT NULL DEFAULT 0, verdict TEXT, spans INTEGER NOT NULL DEFAULT 0, "
    "resource TEXT)",
    "CREATE TABLE IF NOT EXISTS moment ("
    "id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES run(id), span_id TEXT NOT NULL, "
    "parent TEXT, ts_ns INTEGER NOT NULL, kind TEXT NOT NULL, name TEXT, payload TEXT NOT NULL, "
    "truncated INTEGER NOT NULL DEFAULT 0, bytes INTEGER NOT NULL, UNIQUE(run_id, span_id))",
    "CREATE TABLE IF NOT EXISTS touch ("
    "run_id INTEGER NOT NULL REFERENCES run(id), path TEXT NOT NULL, UNIQUE(run_id, path))",
    "CREATE TABLE IF NOT EXISTS assignment (key TEXT NOT NULL, prefix TEXT NOT NULL, UNIQUE(key, prefix))",
    "CREATE TABLE IF NOT EXISTS ledger ("
    "id INTEGER PRIMARY KEY, path TEXT NOT NULL, symbol TEXT NOT NULL, sig BLOB NOT NULL, "
    "body BLOB NOT NULL, change TEXT NOT NULL, exported INTEGER NOT NULL, commit_sha TEXT, "
    "ts_ns INTEGER NOT NULL, run_id INTEGER REFERENCES run(id), how TEXT NOT NULL, "
    "guarded INTEGER NOT NULL, impact INTEGER NOT NULL, author TEXT, UNIQUE(path, symbol, sig, body))",
    "CREATE TABLE IF NOT EXISTS task ("
    "id INTEGER PRIMARY KEY, text TEXT NOT NULL, opened_ns INTEGER NOT NULL, base_sha TEXT, "
    "contract TEXT NOT NULL, known TEXT NOT NULL, state TEXT NOT NULL, "
    "attempts INTEGER NOT NULL DEFAULT 0, closed_ns INTEGER, last_why TEXT, region TEXT)",
    "CREATE TABLE IF NOT EXISTS evidence ("
    "id INTEGER PRIMARY KEY, path TEXT NOT NULL, grade TEXT NOT NULL, subject BLOB NOT NULL, "
    "ground BLOB NOT NULL, ts_ns INTEGER NOT NULL, commit_sha TEXT, UNIQUE(path, subject, ground))",
    "CREATE INDEX IF NOT EXISTS evidence_path ON evidence(path)",
    "CREATE INDEX IF NOT EXISTS task_state ON task(state)",
    "CREATE INDEX IF NOT EXISTS ledger_sym ON ledger(path, symbol)",
    "CREATE INDEX IF NOT EXISTS ledger_run ON ledger(run_id)",
    "CREATE INDEX IF NOT EXISTS moment_run ON moment(run_id)",
    "CREATE INDEX IF NOT EXISTS run_window ON run(started_ns, ended_ns)",
};

// A database whose schema this program laid out carries a stamp of the
// statements that did it in its user_version, so a warm open skips some thirty
// statements. The stamp is a digest of the statement texts: any change to them
// gives another stamp, and the statements run again (they are all idempotent).
constexpr uint32_t schema_stamp(std::initializer_list<std::span<const std::string_view>> parts) {
  uint32_t h = 2166136261u;
  for (auto part : parts) {
    for (std::string_view sql : part) {
      for (char ch : sql) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
      h = (h ^ 0xffu) * 16777619u;
    }
  }
  // Positive and never 0, the stamp of a database nobody laid out yet.
  return (h & 0x7fffffffu) | 1u;
}
constexpr std::string_view kLedgerMigrations[] = {"ALTER TABLE task ADD COLUMN region TEXT"};
constexpr uint32_t kStoreStamp = schema_stamp({kStoreSchema, kStoreMigrations});
constexpr uint32_t kLedgerStamp = schema_stamp({kStoreSchema, kStoreMigrations, kLedgerSchema, kLedgerMigrations});
static_assert(kStoreStamp != kLedgerStamp);

StoreResult<int64_t> schema_version(Connection& c) {
  auto st = c.prepare("PRAGMA user_version");
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return int64_t{0};
  return st->integer(0);
}

StoreResult<void> set_schema_version(Connection& c, uint32_t stamp) {
  return c.exec("PRAGMA user_version = " + std::to_string(stamp));
}

// Lays the schema out in one transaction (one sync instead of one per
// statement), unless another connection finished it meanwhile. `busy` tells
// whether a failure was the database being held by someone else.
StoreResult<void> apply_layout(Connection& c, std::span<const std::string_view> schema,
                               std::span<const std::string_view> migrations, uint32_t stamp,
                               std::initializer_list<uint32_t> done, bool& busy) {
  auto failed = [&](StoreResult<void> r) {
    int code = sqlite3_errcode(c.raw()) & 0xff;
    busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    if (sqlite3_get_autocommit(c.raw()) == 0) (void)c.exec("ROLLBACK");
    return r;
  };
  size_t i = 0;
  // The journal mode cannot change inside a transaction.
  for (; i < schema.size() && schema[i].starts_with("PRAGMA"); ++i) {
    if (auto r = c.exec(schema[i]); !r) return failed(r);
  }
  if (auto r = c.exec("BEGIN IMMEDIATE"); !r) return failed(r);
  auto now = schema_version(c);
  if (!now) return failed(std::unexpected(now.error()));
  if (std::find(done.begin(), done.end(), static_cast<uint32_t>(*now)) != done.end()) return c.exec("COMMIT");
  for (; i < schema.size(); ++i) {
    if (auto r = c.exec(schema[i]); !r) return failed(r);
  }
  for (std::string_view m : migrations) (void)c.exec(m);  // a duplicate column is the expected failure
  if (auto r = set_schema_version(c, stamp); !r) return failed(r);
  if (auto r = c.exec("COMMIT"); !r) return failed(r);
  return {};
}

// Laying a new database out races with any other connection doing the same:
// the switch to WAL wants the file to itself, and SQLite answers "database is
// locked" to it at once instead of waiting. Threads of this process take turns;
// against another process the layout is tried again for a while.
StoreResult<void> lay_out(Connection& c, std::span<const std::string_view> schema,
                          std::span<const std::string_view> migrations, uint32_t stamp,
                          std::initializer_list<uint32_t> done) {
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool busy = false;
    auto r = apply_layout(c, schema, migrations, stamp, done, busy);
    if (r || !busy || std::chrono::steady_clock::now() >= deadline) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The folder holding the database must be a real folder inside the project,
// never a link that would put the database somewhere else.
StoreResult<void> prepare_folder(const fs::path& dir) {
  struct stat st{};
  if (::lstat(dir.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return std::unexpected(io_error(ELOOP));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(io_error(ENOTDIR));
    return {};
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(io_error(ec.value()));
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(io_error(ENOTDIR));
  return {};
}

// The database will hold agent prompts: it is created readable by its owner only.
StoreResult<void> create_private_file(const fs::path& file) {
  struct stat st{};
  if (::lstat(file.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return std::unexpected(io_error(ELOOP));
    return {};
  }
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(io_error(errno));
  }
  ::close(fd);
  return {};
}

// What identifies one state of a file: a file replaced, written or touched
// since has another. Absent files compare equal to each other.
struct FileState {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const FileState&) const = default;
};

FileState file_state(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true,
          st.st_dev,
          st.st_ino,
          st.st_size,
          int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
          int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// Connections the process finished with, kept open so that the next open of
// the same database skips opening the files and reading the schema again (a
// check opens it half a dozen times). Each is kept with the state its database
// and write-ahead log were left in; if either differs when it is taken up
// again (a file replaced, or written by anyone, even this process through
// another connection), it is closed and a fresh connection opened instead.
class IdleConnections {
 public:
  ~IdleConnections() {
    for (Idle& i : idle_) close(i, i.unchanged());
  }

  void put(std::string path, sqlite3* db) {
    Idle entry{std::move(path), db, {}, {}};
    entry.db_state = file_state(entry.path);
    entry.wal_state = file_state(entry.path + "-wal");
    std::optional<Idle> dropped;
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() >= kMaxIdle) {
        dropped = std::move(idle_.front());
        idle_.erase(idle_.begin());
      }
      idle_.push_back(std::move(entry));
    }
    if (dropped) close(*dropped, dropped->unchanged());
  }

  sqlite3* take(const std::string& path) {
    std::vector<Idle> stale;
    sqlite3* found = nullptr;
    {
      std::lock_guard lock(mutex_);
      for (auto it = idle_.begin(); it != idle_.end();) {
        if (it->path != path) {
          ++it;
          continue;
        }
        if (found == nullptr && it->unchanged()) {
          found = it->db;
        } else {
          stale.push_back(std::move(*it));
        }
        it = idle_.erase(it);
      }
    }
    for (Idle& i : stale) close(i, i.unchanged());
    return found;
  }

 private:
  struct Idle {
    std::string path;
    sqlite3* db;
    FileState db_state;
    FileState wal_state;

    bool unchanged() const { return db_state == file_state(path) && wal_state == file_state(path + "-wal"); }
  };

  // A connection whose files changed under it must not write on closing: its
  // closing checkpoint would copy its log into whatever the file holds now.
  static void close(const Idle& i, bool files_as_left) {
    if (!files_as_left) sqlite3_db_config(i.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(i.db);
  }

  static constexpr size_t kMaxIdle = 4;
  std::mutex mutex_;
  std::vector<Idle> idle_;
};

IdleConnections& idle_connections() {
  static IdleConnections idle;
  return idle;
}

}  // namespace

fs::path database_path(const fs::path& root) { return root / ".gantrywell" / "gantrywell.db"; }

void Connection::release() {
  sqlite3* db = std::exchange(db_, nullptr);
  if (db == nullptr) return;
  // Kept only when nothing of this use is left: no statement open and no
  // transaction begun (closing rolls such a transaction back).
  if (!idle_key_.empty() && sqlite3_get_autocommit(db) != 0 && sqlite3_next_stmt(db, nullptr) == nullptr) {
    idle_connections().put(std::move(idle_key_), db);
  } else {
    sqlite3_close_v2(db);
  }
  idle_key_.clear();
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    release();
    db_ = std::exchange(o.db_, nullptr);
    idle_key_ = std::move(o.idle_key_);
  }
  return *this;
}

Connection::~Connection() { release(); }

StoreError Connection::last_error() const { return store_error(db_ ? sqlite3_errmsg(db_) : "no connection"); }

StoreResult<void> Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    StoreError e = store_error(err ? err : sqlite3_errmsg(db_));
    sqlite3_free(err);
    return std::unexpected(e);
  }
  return {};
}

StoreResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
    return std::unexpected(last_error());
  }
  return Statement(st, db_);
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int64_t Connection::changes() const { return sqlite3_changes64(db_); }

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (st_ != nullptr) sqlite3_finalize(st_);
    st_ = std::exchange(o.st_, nullptr);
    db_ = o.db_;
  }
  return *this;
}

Statement::~Statement() {
  if (st_ != nullptr) sqlite3_finalize(st_);
}

StoreResult<void> Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) return std::unexpected(store_error(sqlite3_errmsg(db_)));
  return {};
}

StoreResult<void> Statement::bind(int i, int64_t v) { return check_bind(sqlite3_bind_int64(st_, i, v)); }
StoreResult<void> Statement::bind(int i, double v) { return check_bind(sqlite3_bind_double(st_, i, v)); }
StoreResult<void> Statement::bind(int i, std::string_view text) {
  return check_bind(sqlite3_bind_text64(st_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
StoreResult<void> Statement::bind_blob(int i, std::string_view bytes) {
  return check_bind(sqlite3_bind_blob64(st_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}
StoreResult<void> Statement::bind_null(int i) { return check_bind(sqlite3_bind_null(st_, i)); }
StoreResult<void> Statement::bind(int i, const std::optional<std::string>& text) {
  return text ? bind(i, std::string_view(*text)) : bind_null(i);
}
StoreResult<void> Statement::bind(int i, const std::optional<int64_t>& v) { return v ? bind(i, *v) : bind_null(i); }

StoreResult<bool> Statement::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(store_error(sqlite3_errmsg(db_)));
}

StoreResult<void> Statement::run() {
  while (true) {
    auto r = step();
    if (!r) return std::unexpected(r.error());
    if (!*r) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

bool Statement::is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

namespace {
StoreError wrong_type(int col) {
  return store_error("column " + std::to_string(col) + " holds a value of the wrong type");
}
}  // namespace

StoreResult<int64_t> Statement::integer(int col) const {
  if (sqlite3_column_type(st_, col) != SQLITE_INTEGER) return std::unexpected(wrong_type(col));
  return static_cast<int64_t>(sqlite3_column_int64(st_, col));
}

StoreResult<double> Statement::real(int col) const {
  int t = sqlite3_column_type(st_, col);
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return std::unexpected(wrong_type(col));
  return sqlite3_column_double(st_, col);
}

StoreResult<std::string> Statement::text(int col) const {
  if (sqlite3_column_type(st_, col) != SQLITE_TEXT) return std::unexpected(wrong_type(col));
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

StoreResult<std::string> Statement::blob(int col) const {
  if (sqlite3_column_type(st_, col) != SQLITE_BLOB) return std::unexpected(wrong_type(col));
  auto* p = static_cast<const char*>(sqlite3_column_blob(st_, col));
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

std::optional<std::string_view> Statement::text_view(int col) const {
  if (sqlite3_column_type(st_, col) != SQLITE_TEXT) return std::nullopt;
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

std::optional<std::string_view> Statement::blob_view(int col) const {
  if (sqlite3_column_type(st_, col) != SQLITE_BLOB) return std::nullopt;
  auto* p = static_cast<const char*>(sqlite3_column_blob(st_, col));
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

StoreResult<std::optional<int64_t>> Statement::opt_integer(int col) const {
  if (is_null(col)) return std::optional<int64_t>{};
  auto v = integer(col);
  if (!v) return std::unexpected(v.error());
  return std::optional<int64_t>(*v);
}

StoreResult<std::optional<double>> Statement::opt_real(int col) const {
  if (is_null(col)) return std::optional<double>{};
  auto v = real(col);
  if (!v) return std::unexpected(v.error());
  return std::optional<double>(*v);
}

StoreResult<std::optional<std::string>> Statement::opt_text(int col) const {
  if (is_null(col)) return std::optional<std::string>{};
  auto v = text(col);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::string>(std::move(*v));
}

StoreResult<Connection> open_store(const fs::path& root) {
  if (auto r = prepare_folder(database_path(root).parent_path()); !r) return std::unexpected(r.error());
  // The database is opened without following any link on its path, which is
  // meant for what lies below the root: the root's own path is resolved first
  // (a linked home or work folder is an ordinary setup), once, so that only
  // `.gantrywell` and the files in it are held to that.
  std::error_code ec;
  fs::path real_root = fs::canonical(root.empty() ? fs::path(".") : root, ec);
  fs::path file = database_path(ec ? root : real_root);
  if (auto r = create_private_file(file); !r) return std::unexpected(r.error());
  if (sqlite3* kept = idle_connections().take(file.native())) {
    Connection c(kept);
    c.idle_key_ = file.native();
    return c;
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  Connection c(raw);
  if (rc != SQLITE_OK) {
    return std::unexpected(store_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  // Per connection, never kept in the file.
  if (auto r = c.exec("PRAGMA synchronous = NORMAL"); !r) return std::unexpected(r.error());
  // Pages read through a mapping of the file instead of copied into buffers
  // of the connection's own: a warm check reads the whole facts table, and the
  // copies (and the memory they fault in) cost more than the reading. Where
  // mapping is unavailable SQLite reads as before.
  (void)c.exec("PRAGMA mmap_size = 268435456");
  auto version = schema_version(c);
  if (!version) return std::unexpected(version.error());
  if (*version != kStoreStamp && *version != kLedgerStamp) {
    auto laid = lay_out(c, kStoreSchema, kStoreMigrations, kStoreStamp, {kStoreStamp, kLedgerStamp});
    if (!laid) return std::unexpected(laid.error());
  }
  c.idle_key_ = file.native();
  return c;
}

StoreResult<Connection> open_ledger(const fs::path& root) {
  auto c = open_store(root);
  if (!c) return c;
  auto version = schema_version(*c);
  if (!version) return std::unexpected(version.error());
  if (*version == kLedgerStamp) return c;
  auto laid = lay_out(*c, kLedgerSchema, kLedgerMigrations, kLedgerStamp, {kLedgerStamp});
  if (!laid) return std::unexpected(laid.error());
  return c;
}

}  // namespace gw::store
