// The commit gate: failed tickets counted, then the working tree checked against the spec.
#include "gw/engine/gate/commit_gate.h"

#include "gw/engine/check/check_run.h"
#include "gw/look/analysis.h"
#include "gw/store/db.h"
#include "gw/store/tasks.h"

namespace gw::engine {

uint64_t count_failed_tasks(const std::filesystem::path& root) {
  auto db = store::open_ledger(root);
  if (!db) return 0;
  auto n = store::count_failed_tasks(*db);
  // An error result and a count of zero or below both give 0. The sign is tested before the cast
  // because a negative count turned unsigned would become a huge number of failed tickets.
  return n && *n > 0 ? static_cast<uint64_t>(*n) : 0;
}

core::Result<CommitVerdict> commit_gate(const std::filesystem::path& root) {
  CommitVerdict verdict;
  verdict.failed_tickets = count_failed_tasks(root);
  if (verdict.failed_tickets > 0) return verdict;
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  verdict.elapsed_ms = analysis.elapsed_ms;
  auto spec = load_spec(root);
  if (!spec) return std::unexpected(std::move(spec.error()));
  // load_spec answers in two layers: an error has already left above, and an empty value here
  // means there is no spec. The baseline is then not loaded and `blocking` stays empty.
  if (!*spec) {
    verdict.no_spec = true;
    return verdict;
  }
  auto baseline = load_baseline(root);
  if (!baseline) return std::unexpected(std::move(baseline.error()));
  auto run = check_findings(analysis, **spec, *baseline);
  if (!run) return std::unexpected(std::move(run.error()));
  for (spec::Violation& v : run->findings) {
    if (v.severity == spec::Severity::Blocking) verdict.blocking.push_back(std::move(v));
  }
  return verdict;
}

}  // namespace gw::engine
