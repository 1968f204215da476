/*
 * Lists runs with a blocked verdict and fetches the recorded payloads of a single run. Both
 * functions bind one number and let `read_rows` build the result, so a run that does not exist
 * simply gives an empty list.
 */
#include "gw/store/runs.h"

namespace gw::store {

StoreResult<std::vector<RunHead>> blocked_runs(Connection& c, int64_t limit) {
  // Newest is judged by id, not by a start time. A negative limit would return every blocked run,
  // as SQLite reads it as no limit.
  auto st = c.prepare("SELECT id, agent FROM run WHERE verdict = 'blocked' ORDER BY id DESC LIMIT ?1");
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(1, limit); !b) return std::unexpected(b.error());
  return read_rows(*st, [](const Statement& st, std::optional<StoreError>& err) {
    RunHead r;
    read_into(st.integer(0), r.id, err);
    read_into(st.opt_text(1), r.agent, err);
    return r;
  });
}

StoreResult<std::vector<std::string>> run_payloads(Connection& c, int64_t run_id) {
  // Moments with an equal `ts_ns` have no fixed order among themselves.
  auto st = c.prepare(
      "SELECT payload FROM moment WHERE run_id = ?1 AND kind IN ('chat','tool','permission') ORDER BY ts_ns ASC");
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(1, run_id); !b) return std::unexpected(b.error());
  return read_rows(*st, [](const Statement& st, std::optional<StoreError>& err) {
    std::string payload;
    read_into(st.text(0), payload, err);
    return payload;
  });
}

}  // namespace gw::store
