// Per-path change statistics from the commits of a history walk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gw/history/walk.h"

namespace gw::history {

/// Commits that changed more paths than this are left out of the statistics.
inline constexpr size_t kMaxCountedPaths = 50;

struct PathSummary {
  std::string path;
  /// Counted commits that touched the path.
  uint32_t commits = 0;
  /// Mean and median width of those commits; a commit's width is the number
  /// of other paths it changed.
  double cochange_width = 0;
  double median_width = 0;
  /// Share of those commits followed by another within 14 days.
  double follow_up_rate = 0;
  /// Share of those commits that were reverts.
  double revert_rate = 0;
  /// Latest commit time, Unix seconds.
  int64_t last_touched = 0;
};

/// What one path gathered from the counted commits that touched it.
struct PathTally {
  uint32_t commits = 0;
  uint64_t width_sum = 0;
  std::vector<uint32_t> widths;
  std::vector<int64_t> times;
  uint32_t reverts = 0;
};

/// One path's statistics from its tally (commits at least 1).
PathSummary summarize_path(std::string path, PathTally tally);

/// One summary per path of the commits with 1 to 50 paths, sorted by median
/// width (largest first), then commits (most first), then path (bytes).
std::vector<PathSummary> path_summaries(std::span<const CommitTouch> commits);

}  // namespace gw::history
