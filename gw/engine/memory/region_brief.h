// One region of the work plan seen from the agent that works in it.
// It holds how a caller names a region, and the brief of what is its own, what
// it promises and what it may use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gw/core/interner.h"
#include "gw/engine/memory/plan.h"
#include "gw/look/analysis.h"
#include "gw/spec/model.h"

namespace gw::engine {

/// The region `text` names, in plan order: the first whose name equals it byte
/// for byte, else the one region whose label equals it; none when no region
/// answers, or when two or more share that label.
const PlanRegion* find_region(std::span<const PlanRegion> regions, std::string_view text);

/// Another region this one may use, and the files through which.
struct MayUse {
  std::string label;
  std::vector<std::string> entries;
  bool operator==(const MayUse&) const = default;
};

/// What an agent assigned to one region must know. Owns all its texts.
struct RegionBrief {
  std::optional<int64_t> ticket;  // copied from the caller
  std::string name;
  std::string label;
  std::vector<std::string> prefixes;  // the plan's, in its order
  /// Of the first module with a glob naming one of the prefixes exactly.
  std::string responsibility;
  /// Files other regions may import: the region's module's public list as
  /// written, else what the slice-entry rules find, sorted and unique.
  std::vector<std::string> entries;
  /// Every region of a strictly inner layer, by name; for a region of no
  /// layer, the regions it depends on in the plan's order.
  std::vector<MayUse> may_use;
  /// Empty here; an assignment fills in the live decisions (what, why).
  std::vector<std::pair<std::string, std::string>> decided;
  uint64_t parallel = 1;  // regions in the wave that holds it; 1 in none
  uint64_t position = 0;  // its place in that wave
  bool operator==(const RegionBrief&) const = default;
};

/// The brief of the region `name` names (find_region); none when none does.
/// A region's layer is the first layer with a glob whose folder holds one of
/// its prefixes, folders compared by whole path components.
std::optional<RegionBrief> region_brief(const look::RepoAnalysis& analysis, const spec::Spec& spec, const Plan& plan,
                                        std::string_view name, std::optional<int64_t> ticket = std::nullopt);

/// The same over the analysed paths alone.
std::optional<RegionBrief> region_brief(const core::Interner& files, const spec::Spec& spec, const Plan& plan,
                                        std::string_view name, std::optional<int64_t> ticket = std::nullopt);

}  // namespace gw::engine
