// Reading snapshots, dismissal counts and stopped records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gw/store/db.h"

namespace gw::store {

struct Snapshot {
  int64_t id = 0;
  int64_t ts = 0;
  std::optional<std::string> commit_sha;
  int64_t files = 0;
  int64_t edges = 0;
  double coverage = 0;
  double propagation = 0;
  int64_t largest_scc = 0;
  double cyclic_ratio = 0;
  int64_t blocking = 0;
  int64_t warnings = 0;
  int64_t accepted = 0;
  std::optional<double> spec_coverage;
  std::optional<int64_t> justified;
  std::optional<int64_t> orphans;
  std::optional<int64_t> expired;
};

enum class Outcome { Fixed, Accepted, Vanished };

/// "fixed", "accepted" or "vanished" (exact case); anything else gives none.
std::optional<Outcome> parse_outcome(std::string_view text);
std::string_view outcome_word(Outcome o);

struct StoppedRecord {
  int64_t id = 0;
  std::string fingerprint;
  int64_t opened_ts = 0;
  std::optional<std::string> opened_sha;
  std::string kind;
  std::string detected;  // JSON texts, stored unchanged
  std::string against;
  std::optional<std::string> attempt;
  std::string reach;
  std::string certainty;
  std::optional<int64_t> closed_ts;
  std::optional<std::string> closed_sha;
  std::optional<std::string> closed_how;
  std::optional<Outcome> outcome;
};

/// The integer in the first column of the first row of `sql`; no row is an error.
StoreResult<int64_t> single_integer(Connection& c, std::string_view sql);
StoreResult<int64_t> count_snapshots(Connection& c);
/// The newest n snapshots (by ts, then id); n = UINT64_MAX reads every row.
StoreResult<std::vector<Snapshot>> recent_snapshots(Connection& c, uint64_t n);
/// How often a cause was dismissed; 0 when never.
StoreResult<uint32_t> dismissal_count(Connection& c, std::string_view cause);
StoreResult<int64_t> count_vanished(Connection& c);
StoreResult<int64_t> count_open_stopped(Connection& c);
/// The newest n stopped records (by opened_ts, then id); UINT64_MAX reads all.
StoreResult<std::vector<StoppedRecord>> stopped_list(Connection& c, uint64_t n);
/// Every open record as (id, fingerprint); a row that fails fails the whole call.
StoreResult<std::vector<std::pair<int64_t, std::string>>> read_open_stopped(Connection& c);

}  // namespace gw::store
