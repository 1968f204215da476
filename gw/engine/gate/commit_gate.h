// The commit gate: the pre-commit check git runs.
// A commit is refused while a work ticket has failed its check, or while the
// working tree breaks the spec of record in a blocking way. It judges the
// working tree as it stands, not the staged index. Apart from the analysis's
// facts cache it writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "gw/core/error.h"
#include "gw/spec/violation.h"

namespace gw::engine {

/// The tickets of the project database that failed their check; 0 when the
/// database cannot be opened (it is created when missing) or read.
uint64_t count_failed_tasks(const std::filesystem::path& root);

struct CommitVerdict {
  uint64_t failed_tickets = 0;  // above 0: nothing else was looked at
  bool no_spec = false;         // no spec of record: nothing to hold the code to
  std::vector<spec::Violation> blocking;  // in the check's order
  uint64_t elapsed_ms = 0;      // the analysis's own time
};

/// Counts failed tickets, then analyses the working tree and checks it
/// against the spec and the baseline. An error of the analysis, the spec, the
/// baseline or the check is returned, so a broken spec refuses the commit.
core::Result<CommitVerdict> commit_gate(const std::filesystem::path& root);

}  // namespace gw::engine
