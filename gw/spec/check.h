// The spec checker: an analysed repository held against the spec of record,
// giving the findings with those the baseline accepts taken out.
//
// One pure pass: it reads no file, writes nothing and keeps nothing between
// calls. Every glob list of the spec is compiled once per check.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gw/core/csr.h"
#include "gw/core/error.h"
#include "gw/core/interner.h"
#include "gw/extract/manifest.h"
#include "gw/graph/scc.h"
#include "gw/spec/baseline.h"
#include "gw/spec/decisions.h"
#include "gw/spec/model.h"
#include "gw/spec/violation.h"

namespace gw::look {
struct RepoAnalysis;
}

namespace gw::spec {

/// Everything the checker reads; it borrows, the caller owns.
struct CheckInput {
  /// Present only when the spec changed since its approval: the text the
  /// spec-changed finding reports.
  std::optional<std::string> approved_at;
  /// With approved_at: the chain's head, when a stack of it was cut short
  /// before its approval (SpecChanged::unapproved_revision).
  std::optional<uint32_t> unapproved_revision;
  const Spec* spec = nullptr;
  const core::Interner* paths = nullptr;  // path text by FileId
  const core::CsrGraph* graph = nullptr;  // every import kind, one edge per pair of files
  /// Components of the file graph without type-only and module-declaration
  /// edges: the only edges that close a cycle.
  const graph::Components* components = nullptr;
  std::span<const extract::DeclaredDependency> dependencies;
  std::span<const DecisionDoc> decisions;
  const Baseline* baseline = nullptr;  // none when there is no baseline file
  uint32_t resolved = 0;               // import specifiers that found a file
  uint32_t unresolved = 0;             // and that found none (outside packages in neither)
};

/// The input for an analysed repository; the other members are the caller's.
CheckInput check_input(const look::RepoAnalysis& analysis, const Spec& spec);

struct CheckResult {
  std::vector<Violation> violations;  // ordered, without what the baseline accepts
  std::vector<Violation> all;         // every finding, same order
  /// Files no module claims that live decisions cover, with those decisions' ids.
  std::vector<std::pair<std::string, std::vector<std::string>>> justified;
  std::vector<std::string> orphans;  // files no module claims and no live decision covers
  uint64_t accepted = 0;             // what the baseline filter removed
  double spec_coverage = 1.0;        // files a module claims / all files
};

/// Runs the check. The only error is a glob that does not compile (Spec),
/// reported for the first bad glob in checking order; never a partial result.
core::Result<CheckResult> check_spec(const CheckInput& input);

/// Blocking when the spec follows an architecture template, else Warning:
/// the severity of slice, placement and unclaimed-file findings.
Severity template_severity(const Spec& spec);

/// The folder a slice rule's scope names: the text before its first "**",
/// without trailing '/'.
std::string_view slice_prefix(std::string_view scope);

/// The slice of `path` under the prefix folder: the first component below it,
/// when the file lies deeper than that component. Files directly in the
/// prefix folder, and files outside it, have none.
std::optional<std::string_view> slice_name(std::string_view path, std::string_view prefix);

}  // namespace gw::spec
