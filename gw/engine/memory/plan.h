// The work plan: the spec of record cut into regions that agents can own at the same time.
// It also tells which region depends on which through the imports, and waves
// of regions of which no two depend on each other, innermost first. Computed on
// demand from the analysis and the spec; it reads no file, writes nothing and
// gives the same plan for the same inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gw/core/interner.h"
#include "gw/graph/scc.h"
#include "gw/look/analysis.h"
#include "gw/spec/model.h"

namespace gw::engine {

inline constexpr std::string_view kSliceSource = "slice";
inline constexpr std::string_view kModuleSource = "module";

struct PlanRegion {
  /// A slice: the slice folder, '/' and the child folder; a module: its name.
  std::string name;
  /// Each ends in '/'; one for a slice, one or more in byte order for a module.
  std::vector<std::string> prefixes;
  /// Analysed files under the prefixes, at any depth.
  uint64_t files = 0;
  std::string source;  // kSliceSource or kModuleSource
  /// The child folder or the module name; the name itself when two or more
  /// regions would carry the same label.
  std::string label;
  bool operator==(const PlanRegion&) const = default;
};

struct Plan {
  /// True when at least two regions could be cut.
  bool available = false;
  /// When not available: the plan.no-spec or plan.too-few text.
  std::optional<std::string> why;
  std::vector<PlanRegion> regions;  // by name, in byte order
  /// Each wave's region names in byte order, the innermost wave first.
  std::vector<std::vector<std::string>> waves;
  /// For each region that depends on another, in region order: its name and
  /// the names of the regions it depends on, in byte order.
  std::vector<std::pair<std::string, std::vector<std::string>>> depends;
  uint64_t max_parallel = 0;  // regions in the largest wave
  uint64_t unassigned = 0;    // analysed files in no region
  bool operator==(const Plan&) const = default;
};

/// Cuts the plan. `spec` is none when the project has no spec of record;
/// `agents` caps the regions of one wave (0 counts as 1; none: no cap). Never
/// fails: the cases without a plan are told by `available` and `why`.
///
/// Regions come from the child folders of every slice-isolation scope that
/// hold analysed files (a folder named by two rules gives its children once)
/// and from the folders that module globs name outside those slice folders; a
/// region whose prefix leads another region's prefix is dropped. A file
/// belongs to the region of the longest prefix it starts with. Imports of
/// every kind but type-only count as dependencies, through files of no region
/// too.
Plan build_plan(const look::RepoAnalysis& analysis, const spec::Spec* spec,
                std::optional<uint64_t> agents = std::nullopt);

/// The same from the analysed paths (by file id) and the components of the
/// import graph without type-only edges, whose condensation runs from each
/// component to components of lower number.
Plan build_plan(const core::Interner& files, const graph::Components& components, const spec::Spec* spec,
                std::optional<uint64_t> agents = std::nullopt);

}  // namespace gw::engine
