// Weighing the files that findings name by their commits and the width of each change.
#include "gw/engine/check/file_history.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "gw/history/path_summary.h"
#include "gw/history/repo.h"
#include "gw/history/walk.h"

namespace gw::engine {

core::Result<std::vector<spec::PlaceWeight>> finding_file_history(const std::filesystem::path& root,
                                                                  std::span<const spec::Violation> findings) {
  std::vector<std::string> paths;
  for (const spec::Violation& v : findings) {
    for (std::string_view p : spec::violation_paths(v)) paths.emplace_back(p);
  }
  if (paths.empty()) return std::vector<spec::PlaceWeight>{};
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

  auto walk = history::history_walk(root, history::default_walk_options());
  if (!walk) return std::vector<spec::PlaceWeight>{};
  if (!walk->has_value()) return std::unexpected(core::CoreError::io_message(walk->error()));

  // The walk names paths from the top of the repository; findings name them
  // from the project folder, which may lie deeper.
  std::optional<std::string> prefix = history::repo_relative_path(root);
  std::vector<spec::PlaceWeight> kept;
  for (history::PathSummary& s : history::path_summaries((*walk)->commits)) {
    if (s.commits < kMinCommitsForWeight) continue;
    std::optional<std::string> path = history::strip_path_prefix(s.path, prefix);
    if (!path || !std::binary_search(paths.begin(), paths.end(), *path)) continue;
    kept.push_back({std::move(*path), s.median_width, s.commits});
  }
  // A width that is not a number sorts last, so it never moves ahead of another.
  auto key = [](double w) { return std::isnan(w) ? -std::numeric_limits<double>::infinity() : w; };
  std::stable_sort(kept.begin(), kept.end(), [&](const spec::PlaceWeight& a, const spec::PlaceWeight& b) {
    return key(a.median_width) > key(b.median_width);
  });
  if (kept.size() > kMaxPlaceWeights) kept.resize(kMaxPlaceWeights);
  return kept;
}

}  // namespace gw::engine
