// The current work contract: the spec, the findings left, and the weight of their files.
#include "gw/engine/check/current_contract.h"

#include "gw/engine/check/check_run.h"
#include "gw/engine/check/file_history.h"
#include "gw/look/analysis.h"
#include "gw/spec/contract.h"

namespace gw::engine {

// Any failing step ends the whole with its error. The baseline and the file history are read from
// `root`, the revision chain, decisions and change costs from the analysis's own root, so both
// must name the same project.
core::Result<WeighedFindings> weighed_findings(const std::filesystem::path& root, const look::RepoAnalysis& analysis,
                                               const spec::Spec& spec) {
  auto baseline = load_baseline(root);
  if (!baseline) return std::unexpected(baseline.error());
  // check_findings leaves out the behaviour analysis, so silent-change warnings, which only
  // run_check adds, do not reach the contract.
  auto run = check_findings(analysis, spec, *baseline);
  if (!run) return std::unexpected(run.error());
  auto weights = finding_file_history(root, run->findings);
  if (!weights) return std::unexpected(weights.error());
  // The findings are moved out only here, after the file history has read them.
  return WeighedFindings{.findings = std::move(run->findings), .weights = std::move(*weights)};
}

core::Result<std::optional<CurrentContract>> current_contract(const std::filesystem::path& root,
                                                              std::string_view task, spec::Shown shown) {
  // The spec first: without one there is nothing to analyse the code for.
  auto spec = load_spec(root);
  if (!spec) return std::unexpected(spec.error());
  // No spec is a success holding none, which callers must tell apart from an error.
  if (!*spec) return std::optional<CurrentContract>{};
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  auto weighed = weighed_findings(root, analysis, **spec);
  if (!weighed) return std::unexpected(weighed.error());

  CurrentContract out;
  // A database problem does not stop the contract; it is handed on beside the text.
  out.store_problem = analysis.store_problem;
  out.text = spec::work_contract(**spec, weighed->findings, task, weighed->weights, shown);
  for (const spec::Violation& v : weighed->findings) {
    if (v.severity == spec::Severity::Blocking) {
      ++out.blocking;
    } else {
      ++out.others;
    }
  }
  return std::optional<CurrentContract>(std::move(out));
}

}  // namespace gw::engine
