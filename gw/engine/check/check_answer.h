// One check carried from the analysis to its answer.
// The pipeline, the plain status and the figures, with what the caller needs to
// record the check. Shared by the check operation and the command line's check.
#pragma once

#include <filesystem>
#include <optional>

#include "gw/core/envelope.h"
#include "gw/core/error.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/check/plain_status.h"
#include "gw/engine/check/scan_figures.h"
#include "gw/look/analysis.h"
#include "gw/spec/texts.h"

namespace gw::engine {

/// Everything one check produced.
struct CheckOutcome {
  look::RepoAnalysis analysis;
  std::optional<spec::Spec> spec;
  std::optional<spec::Baseline> baseline;
  std::optional<CheckRun> run;  // absent without a spec of record
  PlainStatus status;
  /// The change costs of HEAD the check read, for recording it.
  history::ChangeCosts costs;
};

/// Analyses the root, reads the spec and the baseline, runs the pipeline when
/// there is a spec, and forms the plain status, whose finding texts carry the
/// repository's texts as `shown` asks. Records nothing.
core::Result<CheckOutcome> perform_check(const std::filesystem::path& root, spec::Shown shown = spec::Shown::Exact);

/// What the plain status reads of a check.
StatusCheck status_check(const CheckRun& run, spec::Shown shown = spec::Shown::Exact);

/// The check's counts and finding entries for the figures.
CheckFigures check_figures(const CheckRun& run);

/// The answer of the check operation for an outcome.
core::Envelope check_envelope(const CheckOutcome& outcome);

}  // namespace gw::engine
