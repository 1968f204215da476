// Who changed a symbol, when, how sure the attribution is, and what the agent
// said and did at the time: the ledger rows of one symbol, each with the run
// it was tied to and that run's chat, tool and permission payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gw/store/db.h"

namespace gw::store {

/// One recorded state of the symbol with its run. Every run field is absent
/// when the row was tied to no run.
struct LedgerEntry {
  std::string path;
  std::string change;  // "added", "removed", "signature-changed", "body-changed"
  bool exported = false;
  bool guarded = false;
  int64_t impact = 0;
  std::optional<std::string> commit_sha;
  int64_t ts_ns = 0;  // Unix nanoseconds
  std::string how;    // "assigned", "observed", "window", "unknown"
  std::optional<std::string> agent;
  std::optional<std::string> model;
  std::optional<std::string> verdict;  // nothing writes it: always absent today
  std::optional<int64_t> in_tokens;
  std::optional<int64_t> out_tokens;
  std::optional<int64_t> run_id;
  // The run's chat, tool and permission payloads, oldest first, verbatim;
  // repeated for every entry of the same run; empty without a run.
  std::vector<std::string> moments;
};

struct SymbolHistory {
  std::string symbol;
  std::string path;  // the filter as given; empty when there was none
  std::vector<LedgerEntry> entries;  // newest first
};

/// The newest `limit` states of `symbol` (matched exactly), of `path` alone
/// when one is given (an empty path matches no row). The first failure, of
/// the rows or of any run's payloads, fails the whole call.
StoreResult<SymbolHistory> symbol_history(Connection& c, const std::string& symbol,
                                          const std::optional<std::string>& path, int64_t limit);

}  // namespace gw::store
