// One check to its answer: the analysis beside the change costs, then status and figures.
#include "gw/engine/check/check_answer.h"

#include <future>

#include <nlohmann/json.hpp>

#include "gw/i18n/catalog.h"
#include "gw/look/behavior_report.h"
#include "gw/spec/texts.h"
#include "gw/spec/violation_json.h"
#include "gw/store/theta.h"

namespace gw::engine {

namespace {

StatusFinding::Level level_of(spec::Severity s) {
  switch (s) {
    case spec::Severity::Blocking: return StatusFinding::Level::Blocking;
    case spec::Severity::Warning: return StatusFinding::Level::Warning;
    case spec::Severity::Info: return StatusFinding::Level::Info;
  }
  return StatusFinding::Level::Info;
}

}  // namespace

StatusCheck status_check(const CheckRun& run, spec::Shown shown) {
  StatusCheck check;
  check.accepted = run.accepted;
  for (const spec::Violation& v : run.findings) {
    check.findings.push_back(
        {level_of(v.severity), spec::violation_tag(v) == "silent-change", spec::violation_text(v, shown)});
  }
  return check;
}

CheckFigures check_figures(const CheckRun& run) {
  CheckFigures f;
  f.spec_coverage = run.spec_coverage;
  f.accepted = run.accepted;
  for (const spec::Violation& v : run.findings) {
    if (v.severity == spec::Severity::Blocking) ++f.blocking;
    if (v.severity == spec::Severity::Warning) ++f.warnings;
    // The entry's detail is the kind alone: the severity has a key of its own.
    nlohmann::json detail(spec::violation_to_json(v).at("kind"));
    f.violations.push_back(violation_entry(std::move(detail), spec::violation_text(v), spec::violation_instruction(v),
                                           spec::severity_text(v.severity)));
  }
  return f;
}

core::Result<CheckOutcome> perform_check(const std::filesystem::path& root, spec::Shown shown) {
  CheckOutcome out;
  // The change cost depends on the history alone. On a first check at a HEAD
  // its walk is the longest step, so it runs beside the analysis, on its own
  // thread and its own database connection; on later checks this is where
  // libgit2 starts.
  std::future<history::ChangeCosts> costs =
      std::async(std::launch::async, [root] { return store::load_theta(root); });
  out.analysis = look::analyze_with_store(root, /*with_status=*/true);
  out.costs = costs.get();
  auto spec = load_spec(root);
  if (!spec) return std::unexpected(spec.error());
  out.spec = std::move(*spec);
  auto baseline = load_baseline(root);
  if (!baseline) return std::unexpected(baseline.error());
  out.baseline = std::move(*baseline);
  if (out.spec) {
    auto run = run_check(out.analysis, *out.spec, out.baseline, out.costs);
    if (!run) return std::unexpected(run.error());
    out.run = std::move(*run);
  }
  std::optional<StatusCheck> status;
  if (out.run) status = status_check(*out.run, shown);
  out.status = plain_status(read_figures(out.analysis), status);
  return out;
}

core::Envelope check_envelope(const CheckOutcome& outcome) {
  std::optional<CheckFigures> figures;
  if (outcome.run) figures = check_figures(*outcome.run);
  ScanReport report = scan_report(outcome.analysis, std::move(figures));
  nlohmann::json changes = outcome.run ? look::behavior_report(outcome.run->behavior) : nlohmann::json(nullptr);
  return check_answer(report, outcome.status, outcome.spec.has_value(), std::move(changes));
}

}  // namespace gw::engine
