// The check pipeline: spec and baseline read, chain verified, checker run, findings ordered.
#include "gw/engine/check/check_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/chain/unapproved_head.h"
#include "gw/engine/check/silent_changes.h"
#include "gw/engine/files/project_files.h"
#include "gw/spec/check.h"
#include "gw/spec/decisions.h"
#include "gw/spec/read.h"
#include "gw/store/theta.h"

namespace gw::engine {

namespace {

// Whether a project file exists. Only a missing file (or folder) counts as
// absent; a file that cannot be examined is an error, so that a spec made
// unreadable never turns into a passing check.
core::Result<bool> file_exists(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::unexpected(core::CoreError::io(errno).at_file(path));
}

// The key of a finding: the largest counted median width among its paths.
std::optional<double> cost_key(const history::ChangeCosts& costs, const spec::Violation& v) {
  std::optional<double> key;
  for (std::string_view path : spec::violation_paths(v)) {
    auto it = costs.paths.find(path);
    if (it == costs.paths.end() || it->second.commits < history::kMinCommitsForCost) continue;
    double w = it->second.median_width;
    if (std::isnan(w)) continue;
    if (!key || w > *key) key = w;
  }
  return key;
}

}  // namespace

namespace {

// A project file read by `read` when it exists; none when it does not.
template <typename T, typename Read>
core::Result<std::optional<T>> read_if_present(const std::filesystem::path& file, Read read) {
  auto exists = file_exists(file);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::optional<T>{};
  core::Result<T> value = read(file);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

}  // namespace

core::Result<std::optional<spec::Spec>> load_spec(const std::filesystem::path& root) {
  auto spec = read_if_present<spec::Spec>(spec_file(root), [](const auto& f) { return spec::parse_spec(f); });
  if (!spec || *spec) return spec;
  // Gone after an approval: the code is still held to what was approved (the
  // latest revision; an empty spec when only the lock is left), and the
  // pipeline reports the missing file as a changed spec.
  auto approved = has_approval(root);
  if (!approved) return std::unexpected(std::move(approved.error()));
  if (!*approved) return spec;
  auto chain = list_revisions(root);
  if (!chain) return std::unexpected(std::move(chain.error()));
  if (chain->empty()) return std::optional<spec::Spec>(spec::Spec{});
  return std::optional<spec::Spec>(std::move(chain->back().spec));
}

core::Result<std::optional<spec::Baseline>> load_baseline(const std::filesystem::path& root) {
  return read_if_present<spec::Baseline>(baseline_file(root), [](const auto& f) { return spec::read_baseline(f); });
}

bool violation_before(const history::ChangeCosts& costs, const spec::Violation& a, const spec::Violation& b) {
  bool ab = a.severity == spec::Severity::Blocking, bb = b.severity == spec::Severity::Blocking;
  if (ab != bb) return ab;
  std::optional<double> ka = cost_key(costs, a), kb = cost_key(costs, b);
  if (ka.has_value() != kb.has_value()) return ka.has_value();
  if (ka && kb) return *ka > *kb;
  return false;
}

namespace {

// The checker's part of the pipeline, findings in the checker's order.
core::Result<CheckRun> checked_run(const look::RepoAnalysis& analysis, const spec::Spec& spec,
                                   const std::optional<spec::Baseline>& baseline) {
  const std::filesystem::path& root = analysis.root;
  std::optional<std::string> marker;
  std::optional<uint32_t> unapproved;
  // Read once: checked for a broken link, then, on a drift, for a stack cut short.
  auto chain = list_revisions(root);
  if (!chain) return std::unexpected(chain.error());
  if (auto link = find_broken_link(*chain)) {
    marker = broken_link_text(*link);
  } else {
    auto drift = spec_lock_drift(root);
    if (!drift) return std::unexpected(drift.error());
    marker = std::move(*drift);
    if (marker) unapproved = unapproved_head(root, *chain);
  }
  auto decisions = spec::read_decisions(root);
  if (!decisions) return std::unexpected(decisions.error());

  spec::CheckInput input = spec::check_input(analysis, spec);
  input.approved_at = marker;
  input.unapproved_revision = unapproved;
  input.decisions = *decisions;
  input.baseline = baseline ? &*baseline : nullptr;
  auto checked = spec::check_spec(input);
  if (!checked) return std::unexpected(checked.error());

  CheckRun run;
  run.findings = std::move(checked->violations);
  run.all = std::move(checked->all);
  run.justified = std::move(checked->justified);
  run.orphans = std::move(checked->orphans);
  run.accepted = checked->accepted;
  run.spec_coverage = checked->spec_coverage;
  return run;
}

// With enough history, the findings touching the costliest places go first.
void order_by_change_cost(const history::ChangeCosts& costs, std::vector<spec::Violation>& findings) {
  if (costs.walked >= history::kMinWalkedForCost && findings.size() >= 2) {
    std::stable_sort(findings.begin(), findings.end(),
                     [&](const spec::Violation& a, const spec::Violation& b) { return violation_before(costs, a, b); });
  }
}

}  // namespace

core::Result<CheckRun> run_check(const look::RepoAnalysis& analysis, const spec::Spec& spec,
                                 const std::optional<spec::Baseline>& baseline) {
  // One read of the change cost serves the behaviour analysis and the order.
  return run_check(analysis, spec, baseline, store::load_theta(analysis.root));
}

core::Result<CheckRun> run_check(const look::RepoAnalysis& analysis, const spec::Spec& spec,
                                 const std::optional<spec::Baseline>& baseline, const history::ChangeCosts& costs) {
  auto run = checked_run(analysis, spec, baseline);
  if (!run) return run;
  // Silent changes join after the baseline filter: they are never held aside.
  run->behavior = look::analyze_behavior(analysis, costs);
  run->behavior_analysed = true;
  for (spec::Violation& v : silent_change_warnings(run->behavior)) run->findings.push_back(std::move(v));
  order_by_change_cost(costs, run->findings);
  return run;
}

core::Result<CheckRun> check_findings(const look::RepoAnalysis& analysis, const spec::Spec& spec,
                                      const std::optional<spec::Baseline>& baseline) {
  auto run = checked_run(analysis, spec, baseline);
  if (run) order_by_change_cost(store::load_theta(analysis.root), run->findings);
  return run;
}

}  // namespace gw::engine
