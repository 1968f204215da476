/*
 * Keeps assignments and tickets through SQL on a caller-supplied connection and sums run figures
 * per assignment key. A ticket starts as 'open' in insert_task, and fail_task or finish_task then
 * moves it to 'failed' or 'done'. The readers of whole tickets share one column list and one row
 * reader, so those two must change together. Errors come back as values; replace_assignments alone
 * opens a transaction, while the other writers join whatever transaction the caller has open.
 */
#include "gw/store/tasks.h"

#include <string>

namespace gw::store {

StoreResult<void> clear_assignments(Connection& c) { return c.exec("DELETE FROM assignment"); }

StoreResult<void> add_assignment(Connection& c, std::string_view key, const std::vector<std::string>& prefixes) {
  // A key without prefixes leaves no row at all, and that counts as success.
  if (prefixes.empty()) return {};
  auto st = c.prepare("INSERT OR IGNORE INTO assignment(key, prefix) VALUES (?1, ?2)");
  if (!st) return std::unexpected(st.error());
  for (const std::string& prefix : prefixes) {
    // SQLite refuses new bindings on a statement that has been stepped, so each pass resets it
    // first; on the first pass this changes nothing.
    st->reset();
    if (auto r = st->bind(1, key); !r) return r;
    if (auto r = st->bind(2, std::string_view(prefix)); !r) return r;
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

StoreResult<void> replace_assignments(Connection& c, const std::vector<AssignmentRows>& regions) {
  // IMMEDIATE takes the write lock before the old rows are deleted. SQLite has no nested BEGIN, so
  // the caller must not already be inside a transaction.
  if (auto r = c.exec("BEGIN IMMEDIATE"); !r) return r;
  // Gathering the steps in a lambda sends every early return, a failed COMMIT included, to the one
  // rollback below.
  auto fill = [&]() -> StoreResult<void> {
    if (auto r = clear_assignments(c); !r) return r;
    for (const AssignmentRows& region : regions) {
      if (auto r = add_assignment(c, region.key, region.prefixes); !r) return r;
    }
    return c.exec("COMMIT");
  };
  auto filled = fill();
  // The rollback's own result is dropped so that the caller sees the error that caused it.
  if (!filled) (void)c.exec("ROLLBACK");
  return filled;
}

namespace {

// The listed columns of a ticket, in the order read_task reads them.
constexpr const char* kTaskColumns = "id, text, opened_ns, base_sha, state, attempts, closed_ns, last_why, region";

// Columns are read by position, 0 to 8, so the order here must match kTaskColumns. The opt_
// readers take the columns that may be NULL, such as closed_ns on a ticket not yet closed.
Task read_task(const Statement& st, std::optional<StoreError>& err) {
  Task t;
  read_into(st.integer(0), t.id, err);
  read_into(st.text(1), t.text, err);
  read_into(st.integer(2), t.opened_ns, err);
  read_into(st.opt_text(3), t.base_sha, err);
  read_into(st.text(4), t.state, err);
  read_into(st.integer(5), t.attempts, err);
  read_into(st.opt_integer(6), t.closed_ns, err);
  read_into(st.opt_text(7), t.last_why, err);
  read_into(st.opt_text(8), t.region, err);
  return t;
}

}  // namespace

// The comparison state='failed' yields 1 or 0, so descending order puts failures on top. A ticket
// failed with opened_ns 10 and open ones at 20 and 30 come out as 10, 30, 20.
StoreResult<std::vector<Task>> open_tasks(Connection& c) {
  auto st = c.prepare(std::string("SELECT ") + kTaskColumns +
                      " FROM task WHERE state <> 'done' ORDER BY (state='failed') DESC, opened_ns DESC");
  if (!st) return std::unexpected(st.error());
  return read_rows(*st, read_task);
}

StoreResult<std::optional<TaskRow>> task_by_id(Connection& c, int64_t id) {
  // The two extra columns follow the nine shared ones and are read as 9 and 10; a column added to
  // kTaskColumns shifts both.
  auto st = c.prepare(std::string("SELECT ") + kTaskColumns + ", contract, known FROM task WHERE id = ?1");
  if (!st) return std::unexpected(st.error());
  if (auto r = st->bind(1, id); !r) return std::unexpected(r.error());
  auto rows = read_rows(*st, [](const Statement& st, std::optional<StoreError>& err) {
    TaskRow row;
    row.task = read_task(st, err);
    read_into(st.text(9), row.contract, err);
    read_into(st.text(10), row.known, err);
    return row;
  });
  if (!rows) return std::unexpected(rows.error());
  // A missing id is a success holding an empty optional, which keeps it apart from a failed read.
  if (rows->empty()) return std::optional<TaskRow>{};
  return std::optional<TaskRow>(std::move(rows->front()));
}

// The inner joins drop a key whose prefixes match no ledger row with a run, so callers must expect
// absent keys rather than zero totals. A run with NULL figures still counts in COUNT(*), and
// COALESCE turns a sum of nothing but NULLs into 0.
StoreResult<std::unordered_map<std::string, RunTotals>> run_totals(Connection& c) {
  // The distinct (key, run) pairs first: a run with several ledger rows under
  // one key, or rows under two prefixes of the same key, is summed once. The
  // prefix is compared as bytes, not as a LIKE pattern, which would ignore
  // case and read '_' and '%' as wildcards.
  auto st = c.prepare(
      "SELECT key,\n"
      "COUNT(*),\n"
      "COALESCE(SUM(in_tokens), 0),\n"
      "COALESCE(SUM(out_tokens), 0),\n"
      "COALESCE(SUM(cost_micro), 0)\n"
      "FROM (SELECT DISTINCT a.key AS key, r.id AS id, r.in_tokens AS in_tokens,\n"
      "r.out_tokens AS out_tokens, r.cost_micro AS cost_micro\n"
      "FROM assignment a\n"
      "JOIN ledger l ON substr(l.path, 1, length(a.prefix)) = a.prefix\n"
      "JOIN run r ON r.id = l.run_id)\n"
      "GROUP BY key");
  if (!st) return std::unexpected(st.error());
  auto rows = read_rows(*st, [](const Statement& st, std::optional<StoreError>& err) {
    std::pair<std::string, RunTotals> row;
    int64_t runs = 0;
    read_into(st.text(0), row.first, err);
    read_into(st.integer(1), runs, err);
    read_into(st.integer(2), row.second.in_tokens, err);
    read_into(st.integer(3), row.second.out_tokens, err);
    read_into(st.integer(4), row.second.cost_micro, err);
    row.second.runs = static_cast<uint32_t>(runs);
    return row;
  });
  if (!rows) return std::unexpected(rows.error());
  std::unordered_map<std::string, RunTotals> out;
  // GROUP BY gives one row per key, so emplace never meets a key twice.
  for (auto& [key, totals] : *rows) out.emplace(std::move(key), totals);
  return out;
}

StoreResult<int64_t> count_failed_tasks(Connection& c) {
  auto st = c.prepare("SELECT count(*) FROM task WHERE state='failed'");
  if (!st) return std::unexpected(st.error());
  // An aggregate without GROUP BY yields one row even on an empty table, so only the error of the
  // step is checked.
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  return st->integer(0);
}

StoreResult<int64_t> insert_task(Connection& c, std::string_view text, int64_t opened_ns,
                                 const std::optional<std::string>& base_sha, std::string_view contract,
                                 const std::vector<std::string>& known, const std::optional<std::string>& region) {
  auto st = c.prepare(
      "INSERT INTO task(text, opened_ns, base_sha, contract, known, state, region) "
      "VALUES (?1,?2,?3,?4,?5,'open',?6)");
  if (!st) return std::unexpected(st.error());
  std::string joined;
  for (size_t i = 0; i < known.size(); ++i) {
    // The separator goes between entries only: {"a", "b"} becomes "a\nb" and an empty list becomes
    // "". An entry must hold no newline itself, or it would read back as two.
    if (i > 0) joined += '\n';
    joined += known[i];
  }
  // All six binds run while the list is built; the loop then returns the first failure in
  // parameter order, before anything is inserted.
  for (auto r : {st->bind(1, text), st->bind(2, opened_ns), st->bind(3, base_sha), st->bind(4, contract),
                 st->bind(5, std::string_view(joined)), st->bind(6, region)}) {
    if (!r) return std::unexpected(r.error());
  }
  if (auto r = st->run(); !r) return std::unexpected(r.error());
  // The rowid belongs to this connection's latest insert, so no other insert may come between.
  return c.last_insert_rowid();
}

// The increment happens inside SQL, so no earlier read of attempts is needed. An id without a row
// updates nothing, which SQLite does not report as an error.
StoreResult<void> fail_task(Connection& c, int64_t id, std::string_view why) {
  auto st = c.prepare("UPDATE task SET state='failed', attempts=attempts+1, last_why=?2 WHERE id=?1");
  if (!st) return std::unexpected(st.error());
  if (auto r = st->bind(1, id); !r) return r;
  if (auto r = st->bind(2, why); !r) return r;
  return st->run();
}

// The closing attempt counts too: two failures and then a finish raise attempts by three. The
// reason left by an earlier failure is cleared.
StoreResult<void> finish_task(Connection& c, int64_t id, int64_t closed_ns) {
  auto st = c.prepare(
      "UPDATE task SET state='done', attempts=attempts+1, closed_ns=?2, last_why=NULL WHERE id=?1");
  if (!st) return std::unexpected(st.error());
  if (auto r = st->bind(1, id); !r) return r;
  if (auto r = st->bind(2, closed_ns); !r) return r;
  return st->run();
}

}  // namespace gw::store
