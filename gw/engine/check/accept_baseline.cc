// Accepting today's findings as the baseline, with a guard-log note that a person did so.
#include "gw/engine/check/accept_baseline.h"

#include <algorithm>
#include <system_error>

#include "gw/core/fs.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/files/guard_log.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/time_text.h"
#include "gw/i18n/catalog.h"
#include "gw/look/analysis.h"
#include "gw/spec/baseline.h"

namespace gw::engine {

namespace {

// Reduces checker findings to a sorted list of fingerprints, writes that list as the whole
// baseline, then notes the acceptance in the guard log. accept_current_findings loads the spec,
// analyses and checks the root, and passes the result to accept_baseline, which gets its list from
// accepted_fingerprints. The kinds named here are dropped on that path, so they keep reporting
// after an acceptance.
bool never_accepted(const spec::Violation& v) {
  return std::holds_alternative<spec::SpecChanged>(v.kind) || std::holds_alternative<spec::DecisionsDisagree>(v.kind) ||
         std::holds_alternative<spec::SilentChange>(v.kind);
}

}  // namespace

std::vector<std::string> accepted_fingerprints(std::span<const spec::Violation> findings) {
  std::vector<std::string> prints;
  for (const spec::Violation& v : findings) {
    if (never_accepted(v)) continue;
    for (std::string& f : spec::violation_fingerprint(v)) prints.push_back(std::move(f));
  }
  // std::unique drops only equal neighbours, so the sort has to come first.
  std::sort(prints.begin(), prints.end());
  prints.erase(std::unique(prints.begin(), prints.end()), prints.end());
  return prints;
}

core::Result<AcceptedBaseline> accept_baseline(const std::filesystem::path& root,
                                               std::span<const spec::Violation> findings) {
  // One reading of the clock serves both files, so the note and the baseline carry the same time.
  std::string now = utc_now_text();
  spec::Baseline baseline{now, accepted_fingerprints(findings)};
  // Counts fingerprints after duplicates are gone: one Unspecified finding over three files counts
  // as three.
  AcceptedBaseline out{baseline_file(root), baseline.accepted.size()};
  auto saved = core::write_file_atomic_below(root, out.file.lexically_relative(root), spec::write_baseline(baseline));
  if (!saved) return std::unexpected(std::move(saved.error()));
  if (out.accepted > 0) {
    Note note;
    note.at = now;
    note.when = When::Aside;
    note.answer = GuardAnswer::Deny;
    note.tool = "accept";
    note.why = i18n::message("guard.accepted", {{"n", std::to_string(out.accepted)}});
    append_guard_note(root, note);
  }
  return out;
}

core::Result<std::optional<AcceptedBaseline>> accept_current_findings(const std::filesystem::path& root) {
  if (auto refused = refuse_linked_data_dir(root); !refused) return std::unexpected(std::move(refused.error()));
  // The spec first: without one there is nothing to analyse the code for.
  auto spec = load_spec(root);
  if (!spec) return std::unexpected(spec.error());
  // No spec is a success with an empty optional, which callers must tell apart from an error.
  if (!*spec) return std::optional<AcceptedBaseline>{};
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  auto run = check_findings(analysis, **spec, std::nullopt);
  if (!run) return std::unexpected(run.error());
  // `all` rather than `findings`: the file is replaced whole, so a filtered list would lose the
  // entries accepted earlier.
  auto accepted = accept_baseline(root, run->all);
  if (!accepted) return std::unexpected(accepted.error());
  accepted->store_problem = analysis.store_problem;
  return std::optional<AcceptedBaseline>(std::move(*accepted));
}

}  // namespace gw::engine
