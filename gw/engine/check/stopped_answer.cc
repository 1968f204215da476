// The JSON of the stopped and past answers: tallies, records with context, symbol history.
#include "gw/engine/check/stopped_answer.h"

#include <cmath>
#include <limits>

namespace gw::engine {

using nlohmann::json;

namespace {

// Turns findings records and symbol history into the JSON of two answers, and opens the ledger to
// read that history. Each record is put together from the against, attempt and reach helpers plus
// a narrowed certainty word. Absent optionals become null, so an object has the same keys whatever
// was stored; token counts are the exception and fall back to 0. Only past_entries touches the
// database, and it hands a failure to its caller.
json optional_value(const auto& value) { return value ? json(*value) : json(nullptr); }

json encode_against(const Against& a) {
  json decisions = json::array();
  for (const Decided& d : a.decisions) decisions.push_back({{"id", d.id}, {"what", d.what}, {"why", d.why}});
  return {{"decisions", std::move(decisions)}, {"name", a.name}, {"rule", a.rule}, {"why", a.why}};
}

json encode_attempt(const std::optional<Attempt>& a) {
  if (!a) return nullptr;
  return {{"added", a->added}, {"base", a->base}, {"clipped", a->clipped}, {"path", a->path}};
}

json encode_reach(const Reach& r) {
  // The optional is tested before it is read, and NaN or infinity becomes null because JSON has no
  // form for either.
  json together = r.together && std::isfinite(*r.together) ? json(*r.together) : json(nullptr);
  return {{"files", r.files}, {"from", r.from}, {"names", r.names}, {"together", std::move(together)}};
}

}  // namespace

// Only the two words the recording writes for a measured reach are taken at
// their word; anything else claims nothing.
std::string_view answered_certainty(const StoppedEntry& e) {
  // Compares the stored text and not e.certainty, which a fresh entry holds as Floor. The match is
  // exact: "floor" passes, while "Exact" with a capital ends as "unwatched".
  for (Certainty c : {Certainty::Exact, Certainty::Floor}) {
    if (e.certainty_text == certainty_word(c)) return certainty_word(c);
  }
  return certainty_word(Certainty::Unwatched);
}

json encode_stopped_tally(const StoppedSummary& s) {
  return {{"accepted", s.accepted}, {"distinct", s.distinct}, {"fixed", s.fixed},
          {"open", s.open},         {"total", s.total},       {"vanished", s.vanished}};
}

json encode_stopped_records(const std::vector<StoppedEntry>& entries) {
  json out = json::array();
  for (const StoppedEntry& e : entries) {
    // The order of the assignments below doesn't matter, since nlohmann::json keeps object keys
    // sorted.
    json one = json::object();
    one["against"] = encode_against(e.against);
    one["attempt"] = encode_attempt(e.attempt);
    one["certainty"] = answered_certainty(e);
    one["closed_ts"] = optional_value(e.closed_ts);
    one["id"] = e.id;
    one["kind"] = e.kind;
    one["opened_sha"] = optional_value(e.opened_sha);
    one["opened_ts"] = e.opened_ts;
    // A record without an outcome gives null, as an open one does.
    one["outcome"] = e.outcome ? json(store::outcome_word(*e.outcome)) : json(nullptr);
    one["reach"] = encode_reach(e.reach);
    one["removed"] = e.removed;
    one["what"] = e.what;
    out.push_back(std::move(one));
  }
  return out;
}

json encode_symbol_history(const store::SymbolHistory& history) {
  json entries = json::array();
  for (const store::LedgerEntry& e : history.entries) {
    json one = json::object();
    one["agent"] = optional_value(e.agent);
    one["change"] = e.change;
    one["commit"] = optional_value(e.commit_sha);
    one["exported"] = e.exported;
    one["guarded"] = e.guarded;
    one["how"] = e.how;
    one["impact"] = e.impact;
    // An absent count and a recorded 0 read the same here; a null agent is what marks an entry
    // without a run.
    one["in_tokens"] = e.in_tokens.value_or(0);
    one["model"] = optional_value(e.model);
    one["moments"] = e.moments;
    one["out_tokens"] = e.out_tokens.value_or(0);
    one["ts_ns"] = e.ts_ns;
    one["verdict"] = optional_value(e.verdict);
    entries.push_back(std::move(one));
  }
  return {{"entries", std::move(entries)}, {"path", history.path}, {"symbol", history.symbol}};
}

store::StoreResult<store::SymbolHistory> past_entries(const std::filesystem::path& root, const std::string& symbol,
                                                      const std::optional<std::string>& path, uint64_t limit) {
  auto db = store::open_ledger(root);
  if (!db) return std::unexpected(db.error());
  // A limit beyond the signed range reads every row.
  int64_t bound = limit > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? -1 : static_cast<int64_t>(limit);
  // A limit of 50 arrives as 50, and 2^63 arrives as -1. The limit is compared as unsigned first,
  // because a direct cast of so large a value would not keep it.
  return store::symbol_history(*db, symbol, path, bound);
}

}  // namespace gw::engine
