/*
 * Holds the read queries over snapshots, dismissals and stopped records, along with the mapping
 * between `Outcome` and its stored words. Single counts go through `single_integer`, while the
 * list queries bind a limit where they take one and pass a row reader to `read_rows`. Each reader
 * picks columns by position, so a SELECT list and the indexes in its lambda must change together.
 * Errors from preparing, binding or reading are returned to the caller.
 */
#include "gw/store/queries.h"

namespace gw::store {

StoreResult<int64_t> single_integer(Connection& c, std::string_view sql) {
  auto st = c.prepare(sql);
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  // An aggregate such as count(*) gives one row even for an empty table, so the counts below
  // report 0 there and do not reach this error.
  if (!*row) return std::unexpected(store_error("query returned no rows"));
  return st->integer(0);
}

// Must stay the inverse of `outcome_word`: a new outcome needs its word in both.
std::optional<Outcome> parse_outcome(std::string_view text) {
  if (text == "fixed") return Outcome::Fixed;
  if (text == "accepted") return Outcome::Accepted;
  if (text == "vanished") return Outcome::Vanished;
  return std::nullopt;
}

std::string_view outcome_word(Outcome o) {
  switch (o) {
    case Outcome::Fixed: return "fixed";
    case Outcome::Accepted: return "accepted";
    case Outcome::Vanished: return "vanished";
  }
  // Reached only by a value outside the three enumerators; the empty word parses back to none.
  return "";
}

StoreResult<int64_t> count_snapshots(Connection& c) { return single_integer(c, "SELECT count(*) FROM snapshot"); }
// The literal repeats the word for `Outcome::Vanished`, so the two must be changed together.
StoreResult<int64_t> count_vanished(Connection& c) {
  return single_integer(c, "SELECT COUNT(*) FROM stopped WHERE outcome = 'vanished'");
}
// A record is open while `closed_ts` is NULL, the same test `read_open_stopped` uses.
StoreResult<int64_t> count_open_stopped(Connection& c) {
  return single_integer(c, "SELECT COUNT(*) FROM stopped WHERE closed_ts IS NULL");
}

StoreResult<std::vector<Snapshot>> recent_snapshots(Connection& c, uint64_t n) {
  auto st = c.prepare(
      "SELECT id, ts, commit_sha, files, edges, coverage, propagation, largest_scc, cyclic_ratio, blocking, "
      "warnings, accepted, spec_coverage, justified, orphans, expired FROM snapshot "
      "ORDER BY ts DESC, id DESC LIMIT ?1");
  if (!st) return std::unexpected(st.error());
  // UINT64_MAX becomes -1 in the cast, and SQLite takes a negative LIMIT as no limit, which is how
  // a caller asks for every row.
  if (auto b = st->bind(1, static_cast<int64_t>(n)); !b) return std::unexpected(b.error());
  return read_rows(*st, [](const Statement& st, std::optional<StoreError>& err) {
    Snapshot s;
    read_into(st.integer(0), s.id, err);
    read_into(st.integer(1), s.ts, err);
    // The `opt_` readers let a NULL column through as none; they match the optional fields of
    // `Snapshot`.
    read_into(st.opt_text(2), s.commit_sha, err);
    read_into(st.integer(3), s.files, err);
    read_into(st.integer(4), s.edges, err);
    read_into(st.real(5), s.coverage, err);
    read_into(st.real(6), s.propagation, err);
    read_into(st.integer(7), s.largest_scc, err);
    read_into(st.real(8), s.cyclic_ratio, err);
    read_into(st.integer(9), s.blocking, err);
    read_into(st.integer(10), s.warnings, err);
    read_into(st.integer(11), s.accepted, err);
    read_into(st.opt_real(12), s.spec_coverage, err);
    read_into(st.opt_integer(13), s.justified, err);
    read_into(st.opt_integer(14), s.orphans, err);
    read_into(st.opt_integer(15), s.expired, err);
    return s;
  });
}

StoreResult<uint32_t> dismissal_count(Connection& c, std::string_view cause) {
  auto st = c.prepare("SELECT count FROM dismissal WHERE cause = ?1");
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(1, cause); !b) return std::unexpected(b.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  // A cause without a row has not been dismissed, or was forgotten by a delete, so this is a count
  // of 0 and not an error.
  if (!*row) return 0u;
  auto v = st->integer(0);
  if (!v) return std::unexpected(v.error());
  return static_cast<uint32_t>(*v);
}

StoreResult<std::vector<StoppedRecord>> stopped_list(Connection& c, uint64_t n) {
  auto st = c.prepare(
      "SELECT id, fingerprint, opened_ts, opened_sha, kind, detected, against, attempt, reach, certainty, "
      "closed_ts, closed_sha, closed_how, outcome FROM stopped ORDER BY opened_ts DESC, id DESC LIMIT ?1");
  if (!st) return std::unexpected(st.error());
  // As in `recent_snapshots`, UINT64_MAX turns into -1 and lifts the limit.
  if (auto b = st->bind(1, static_cast<int64_t>(n)); !b) return std::unexpected(b.error());
  return read_rows(*st, [](const Statement& st, std::optional<StoreError>& err) {
    StoppedRecord r;
    // The outcome is read as text first because the record keeps the enum, which needs a parse
    // step.
    std::optional<std::string> outcome;
    read_into(st.integer(0), r.id, err);
    read_into(st.text(1), r.fingerprint, err);
    read_into(st.integer(2), r.opened_ts, err);
    read_into(st.opt_text(3), r.opened_sha, err);
    read_into(st.text(4), r.kind, err);
    read_into(st.text(5), r.detected, err);
    read_into(st.text(6), r.against, err);
    read_into(st.opt_text(7), r.attempt, err);
    read_into(st.text(8), r.reach, err);
    read_into(st.text(9), r.certainty, err);
    read_into(st.opt_integer(10), r.closed_ts, err);
    read_into(st.opt_text(11), r.closed_sha, err);
    read_into(st.opt_text(12), r.closed_how, err);
    read_into(st.opt_text(13), outcome, err);
    // A word `parse_outcome` does not know leaves the outcome empty, as NULL does, and does not
    // fail the row.
    if (outcome) r.outcome = parse_outcome(*outcome);
    return r;
  });
}

StoreResult<std::vector<std::pair<int64_t, std::string>>> read_open_stopped(Connection& c) {
  // There is no ORDER BY, so callers must not rely on the order of the pairs.
  auto st = c.prepare("SELECT id, fingerprint FROM stopped WHERE closed_ts IS NULL");
  if (!st) return std::unexpected(st.error());
  return read_rows(*st, [](const Statement& st, std::optional<StoreError>& err) {
    std::pair<int64_t, std::string> open;
    read_into(st.integer(0), open.first, err);
    read_into(st.text(1), open.second, err);
    return open;
  });
}

}  // namespace gw::store
