#include "gw/store/runs.h"

namespace gw::store {

StoreResult<std::vector<RunHead>> blocked_runs(Connection& c, int64_t limit) {
  auto st = c.prepare("SELECT id, agent FROM run WHERE verdict = 'blocked' ORDER BY id DESC LIMIT ?1");
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(1, limit); !b) return std::unexpected(b.error());
  std::vector<RunHead> out;
  while (true) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    RunHead r;
    std::optional<StoreError> err;
    read_into(st->integer(0), r.id, err);
    read_into(st->opt_text(1), r.agent, err);
    if (err) return std::unexpected(*err);
    out.push_back(std::move(r));
  }
  return out;
}

StoreResult<std::vector<std::string>> run_payloads(Connection& c, int64_t run_id) {
  auto st = c.prepare(
      "SELECT payload FROM moment WHERE run_id = ?1 AND kind IN ('chat','tool','permission') ORDER BY ts_ns ASC");
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(1, run_id); !b) return std::unexpected(b.error());
  std::vector<std::string> out;
  while (true) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto payload = st->text(0);
    if (!payload) return std::unexpected(payload.error());
    out.push_back(std::move(*payload));
  }
  return out;
}

}  // namespace gw::store
