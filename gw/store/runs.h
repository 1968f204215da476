// Reading agent runs of the ledger: the runs a failed check was pinned on and
// what was said and done during a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gw/store/db.h"

namespace gw::store {

struct RunHead {
  int64_t id = 0;
  std::optional<std::string> agent;
};

/// The newest `limit` runs whose verdict is "blocked", newest id first.
StoreResult<std::vector<RunHead>> blocked_runs(Connection& c, int64_t limit);

/// The payloads of a run's chat, tool and permission moments, oldest first,
/// verbatim; agent and other moments are left out.
StoreResult<std::vector<std::string>> run_payloads(Connection& c, int64_t run_id);

}  // namespace gw::store
