// Leaving the trace of one check in the project database.
// The findings memory, the changed public items with their runs and evidence,
// and one measurement row per check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "gw/core/error.h"
#include "gw/engine/check/check_run.h"
#include "gw/look/analysis.h"
#include "gw/spec/model.h"

namespace gw::engine {

struct Recorded {
  int64_t row_id = 0;
  int64_t observations = 0;  // rows of `snapshot` after this one
};

/// Records the check (`check` absent when the project has no spec). The answer
/// of the check never depends on it. `costs`, when given, are the change costs
/// the check already loaded for the current HEAD.
core::Result<Recorded> record_check(const std::filesystem::path& root, const look::RepoAnalysis& analysis,
                                    const CheckRun* check, const spec::Spec* spec,
                                    const history::ChangeCosts* costs = nullptr);

/// Why the database could not serve a check: the analysis's trouble opening
/// it first, else the recording's failure; none when both went well.
std::optional<std::string> check_store_problem(const look::RepoAnalysis& analysis,
                                               const core::Result<Recorded>& recorded);

}  // namespace gw::engine
