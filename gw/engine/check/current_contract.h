// The work contract for a project as it stands.
// It holds the spec of record, the findings the baseline leaves, and the weight
// of the files they name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/error.h"
#include "gw/look/analysis.h"
#include "gw/spec/contract.h"
#include "gw/spec/model.h"
#include "gw/spec/texts.h"
#include "gw/spec/violation.h"

namespace gw::engine {

struct CurrentContract {
  std::string text;
  uint64_t blocking = 0;  // Blocking findings
  uint64_t others = 0;    // every other finding
  std::optional<std::string> store_problem;  // why the database could not serve the analysis
};

/// The findings the baseline leaves, and the weight of the files they name.
struct WeighedFindings {
  std::vector<spec::Violation> findings;
  std::vector<spec::PlaceWeight> weights;
};

/// The check's findings for the analysed root (the baseline read from it)
/// with their file history. Records nothing.
core::Result<WeighedFindings> weighed_findings(const std::filesystem::path& root, const look::RepoAnalysis& analysis,
                                               const spec::Spec& spec);

/// Analyses the root and composes the contract for `task` (empty: the default
/// task), the repository's texts in it as `shown` asks. None when the project
/// has no spec of record. Records nothing.
core::Result<std::optional<CurrentContract>> current_contract(const std::filesystem::path& root,
                                                              std::string_view task,
                                                              spec::Shown shown = spec::Shown::Exact);

}  // namespace gw::engine
