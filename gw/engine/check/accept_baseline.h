// Accepting the baseline: every problem that exists now is declared known.
// Later checks then report only what is added, and the guard log records that
// a person set them aside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gw/core/error.h"
#include "gw/spec/violation.h"

namespace gw::engine {

struct AcceptedBaseline {
  std::filesystem::path file;  // the baseline file written
  uint64_t accepted = 0;       // fingerprints written
  std::optional<std::string> store_problem;  // why the database could not serve the analysis
};

/// The fingerprints a baseline records for `findings`: every fingerprint of
/// every finding, sorted by bytes, each once. A changed spec, disagreeing
/// decisions and silent changes are never accepted, so they give none.
std::vector<std::string> accepted_fingerprints(std::span<const spec::Violation> findings);

/// Writes `.gantrywell/baseline.toml` whole from the findings, replacing any
/// earlier baseline, and appends an aside note to the guard log when at least
/// one fingerprint was written. Pass the checker's findings before any
/// baseline filter. Creating the folder or writing the file fails as Io, and
/// then no note is written.
core::Result<AcceptedBaseline> accept_baseline(const std::filesystem::path& root,
                                               std::span<const spec::Violation> findings);

/// Analyses the root and accepts every current finding, those accepted before
/// included. None when the project has no spec of record.
core::Result<std::optional<AcceptedBaseline>> accept_current_findings(const std::filesystem::path& root);

}  // namespace gw::engine
