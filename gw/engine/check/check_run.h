// The check pipeline, from the spec of record to the ordered findings.
// The spec of record and the baseline read, the revision chain and approval
// verified, the checker run, and the findings ordered by the change cost of the
// places they touch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gw/core/error.h"
#include "gw/history/change_cost.h"
#include "gw/look/analysis.h"
#include "gw/look/behavior.h"
#include "gw/spec/baseline.h"
#include "gw/spec/model.h"
#include "gw/spec/violation.h"

namespace gw::engine {

struct CheckRun {
  std::vector<spec::Violation> findings;  // after the baseline filter, possibly re-ordered
  std::vector<spec::Violation> all;       // the checker's findings before the baseline filter
  std::vector<std::pair<std::string, std::vector<std::string>>> justified;
  std::vector<std::string> orphans;
  uint64_t accepted = 0;
  double spec_coverage = 1.0;
  /// The behaviour analysis the silent-change warnings among `findings` came
  /// from; unavailable (empty) from check_findings.
  look::BehaviorAnalysis behavior;
  /// True when `behavior` is the analysis run_check made (available or not),
  /// so that recording the check need not make it again.
  bool behavior_analysed = false;
};

/// The spec of record under `root`: none when `.gantrywell/spec.toml` does not
/// exist and nothing was ever approved; any other failure to read or parse it
/// is an error, never "no spec". When the file is gone after an approval, the
/// approved spec (the latest revision, or an empty spec when only the lock is
/// left), so that the check blocks on the missing file instead of passing.
core::Result<std::optional<spec::Spec>> load_spec(const std::filesystem::path& root);

/// The baseline under `root`: none when `.gantrywell/baseline.toml` does not
/// exist; a file that cannot be read or parsed is an error.
core::Result<std::optional<spec::Baseline>> load_baseline(const std::filesystem::path& root);

/// Runs the pipeline for an analysed repository; the root is the analysis's.
core::Result<CheckRun> run_check(const look::RepoAnalysis& analysis, const spec::Spec& spec,
                                 const std::optional<spec::Baseline>& baseline);

/// As above, with the change costs of the project's HEAD already loaded
/// (store::load_theta of the analysis root).
core::Result<CheckRun> run_check(const look::RepoAnalysis& analysis, const spec::Spec& spec,
                                 const std::optional<spec::Baseline>& baseline, const history::ChangeCosts& costs);

/// The pipeline without the behaviour part: the checker's findings (after the
/// baseline filter, ordered by change cost) and its other outputs. Callers that
/// want every current finding pass no baseline.
core::Result<CheckRun> check_findings(const look::RepoAnalysis& analysis, const spec::Spec& spec,
                                      const std::optional<spec::Baseline>& baseline);

/// True when `a` goes before `b`: Blocking first, then the finding touching the
/// costliest place (largest counted median width) first.
bool violation_before(const history::ChangeCosts& costs, const spec::Violation& a, const spec::Violation& b);

}  // namespace gw::engine
