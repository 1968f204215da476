/*
 * Builds the history of one symbol in two passes. The first query reads ledger rows joined to
 * their runs, newest first; the second pass calls `run_payloads` for each entry tied to a run. The
 * result then takes over the entries and repeats the symbol and path it was asked for.
 */
#include "gw/store/symbol_history.h"

#include "gw/store/runs.h"

namespace gw::store {

StoreResult<SymbolHistory> symbol_history(Connection& c, const std::string& symbol,
                                          const std::optional<std::string>& path, int64_t limit) {
  // LEFT JOIN keeps ledger rows without a run, with NULL in the `r.` columns. `run_id` comes from
  // the ledger, so it stays set even if no run row matches.
  auto st = c.prepare(
      "SELECT l.path, l.change, l.exported, l.guarded, l.impact, l.commit_sha, l.ts_ns, l.how, r.agent, r.model, "
      "r.verdict, r.in_tokens, r.out_tokens, l.run_id FROM ledger l LEFT JOIN run r ON r.id = l.run_id "
      "WHERE l.symbol = ?1 AND (?2 IS NULL OR l.path = ?2) ORDER BY l.ts_ns DESC LIMIT ?3");
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(1, std::string_view(symbol)); !b) return std::unexpected(b.error());
  // An absent path must bind as NULL, which makes `?2 IS NULL` true and switches the filter off;
  // an empty string stays a filter.
  if (auto b = st->bind(2, path); !b) return std::unexpected(b.error());
  if (auto b = st->bind(3, limit); !b) return std::unexpected(b.error());
  auto entries = read_rows(*st, [](const Statement& st, std::optional<StoreError>& err) {
    LedgerEntry e;
    // The flags are stored as integers, so they are read into temporaries and any nonzero value
    // becomes true.
    int64_t exported = 0, guarded = 0;
    read_into(st.text(0), e.path, err);
    read_into(st.text(1), e.change, err);
    read_into(st.integer(2), exported, err);
    read_into(st.integer(3), guarded, err);
    read_into(st.integer(4), e.impact, err);
    read_into(st.opt_text(5), e.commit_sha, err);
    read_into(st.integer(6), e.ts_ns, err);
    read_into(st.text(7), e.how, err);
    read_into(st.opt_text(8), e.agent, err);
    read_into(st.opt_text(9), e.model, err);
    read_into(st.opt_text(10), e.verdict, err);
    read_into(st.opt_integer(11), e.in_tokens, err);
    read_into(st.opt_integer(12), e.out_tokens, err);
    read_into(st.opt_integer(13), e.run_id, err);
    e.exported = exported != 0;
    e.guarded = guarded != 0;
    return e;
  });
  if (!entries) return std::unexpected(entries.error());
  for (LedgerEntry& e : *entries) {
    if (!e.run_id) continue;
    // One query per entry: two entries of run 1 read its payloads twice, and each owns its copy.
    auto moments = run_payloads(c, *e.run_id);
    if (!moments) return std::unexpected(moments.error());
    e.moments = std::move(*moments);
  }
  SymbolHistory out;
  out.symbol = symbol;
  // No filter and an empty filter both show as "" here.
  out.path = path.value_or("");
  out.entries = std::move(*entries);
  return out;
}

}  // namespace gw::store
