// Work-ticket and assignment rows of the ledger database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gw/store/db.h"

namespace gw::store {

struct Task {
  int64_t id = 0;
  std::string text;
  int64_t opened_ns = 0;
  std::optional<std::string> base_sha;
  std::string state;  // "open", "failed" or "done"
  int64_t attempts = 0;
  std::optional<int64_t> closed_ns;
  std::optional<std::string> last_why;
  std::optional<std::string> region;
};

/// One ticket row as closing reads it: the listed fields and what was stored
/// at opening beside them.
struct TaskRow {
  Task task;
  std::string contract;  // the work contract handed out
  std::string known;     // fingerprints present at opening, one per line
};

StoreResult<void> clear_assignments(Connection& c);
/// One row per prefix (repeats ignored); stops at the first failure.
StoreResult<void> add_assignment(Connection& c, std::string_view key, const std::vector<std::string>& prefixes);

/// One region's rows: its key and its prefixes.
struct AssignmentRows {
  std::string key;
  std::vector<std::string> prefixes;
};
/// Empties the assignment table and adds the rows of each region in order,
/// in one transaction: on any failure the table keeps its old rows.
StoreResult<void> replace_assignments(Connection& c, const std::vector<AssignmentRows>& regions);
/// Tickets not done: failed ones first, then newest first.
StoreResult<std::vector<Task>> open_tasks(Connection& c);
/// The ticket with this id; none when there is no such row.
StoreResult<std::optional<TaskRow>> task_by_id(Connection& c, int64_t id);

/// The number of tickets that failed their check.
StoreResult<int64_t> count_failed_tasks(Connection& c);
/// Opens a ticket; gives its id.
StoreResult<int64_t> insert_task(Connection& c, std::string_view text, int64_t opened_ns,
                                 const std::optional<std::string>& base_sha, std::string_view contract,
                                 const std::vector<std::string>& known, const std::optional<std::string>& region);
/// What the agent runs that changed code under one assignment key's prefixes
/// add up to. Each run counts once per key, however many of its ledger rows
/// fall under the key's prefixes.
struct RunTotals {
  uint32_t runs = 0;
  int64_t in_tokens = 0;
  int64_t out_tokens = 0;
  int64_t cost_micro = 0;
  bool operator==(const RunTotals&) const = default;
};

/// The totals of every assignment key with at least one run. A path falls
/// under a prefix when it starts with exactly those bytes. A failed read fails
/// the whole call.
StoreResult<std::unordered_map<std::string, RunTotals>> run_totals(Connection& c);

StoreResult<void> fail_task(Connection& c, int64_t id, std::string_view why);
StoreResult<void> finish_task(Connection& c, int64_t id, int64_t closed_ns);

}  // namespace gw::store
