// The change cost of each path, computed from the history walk. The store keeps
// the result per HEAD commit; this part is the computation it calls when no
// rows exist for the current HEAD yet.
#pragma once

#include "gw/core/interner.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gw/history/walk.h"

namespace gw::history {

/// A path's figure counts only when at least this many commits were walked...
inline constexpr uint64_t kMinWalkedForCost = 30;
/// ...and the path itself had at least this many counted commits.
inline constexpr uint32_t kMinCommitsForCost = 5;

struct ChangeCost {
  /// Median number of other paths changed in the same commits.
  double median_width = 0;
  /// Share of the path's commits followed by another within 14 days.
  double follow_up = 0;
  /// Counted commits that touched the path.
  uint32_t commits = 0;
};

struct ChangeCosts {
  /// Keyed by project path (relative to the project folder, not to the top of
  /// the repository), so that the callers' own paths find their entries.
  std::unordered_map<std::string, ChangeCost, core::StringHash, std::equal_to<>> paths;
  /// The number of commits the walk listed.
  uint64_t walked = 0;

  /// The median width of `path` when it counts: enough commits walked and
  /// enough of them touching the path; none otherwise.
  std::optional<double> counted_width(std::string_view path) const;
};

/// The change costs of a walk's commits. Statistics are taken over the whole
/// repository's commits (a commit's width counts every path it changed); only
/// the paths inside the project are kept, keyed without `prefix` (the project's
/// place as repo_relative_path gives it; none: the project is the top).
ChangeCosts change_costs_from_walk(const HistoryWalk& walk, const std::optional<std::string>& prefix);

/// Walks the history of the project at `root` with default_walk_options and
/// computes its change costs. Empty (walked 0) without a repository or when the
/// walk fails; never fails itself.
ChangeCosts compute_change_costs(const std::filesystem::path& root);

}  // namespace gw::history
