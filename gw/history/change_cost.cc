/*
 * Turns a history walk into change costs keyed by project path. The summaries are taken over all
 * commits before any path is dropped, so widths include files outside the project. Paths with
 * little history are stored as well; counted_width applies the minimum counts on reading.
 */
#include "gw/history/change_cost.h"

#include "gw/history/path_summary.h"
#include "gw/history/repo.h"

namespace gw::history {

std::optional<double> ChangeCosts::counted_width(std::string_view path) const {
  if (walked < kMinWalkedForCost) return std::nullopt;
  auto it = paths.find(path);
  if (it == paths.end() || it->second.commits < kMinCommitsForCost) return std::nullopt;
  return it->second.median_width;
}

ChangeCosts change_costs_from_walk(const HistoryWalk& walk, const std::optional<std::string>& prefix) {
  ChangeCosts out;
  out.walked = walk.commits.size();
  for (const PathSummary& s : path_summaries(walk.commits)) {
    // With the prefix "apps/web", "apps/web/src/page.ts" is kept as "src/page.ts" and
    // "services/api/main.rs" is skipped.
    std::optional<std::string> project_path = strip_path_prefix(s.path, prefix);
    if (!project_path || project_path->empty()) continue;
    out.paths.emplace(std::move(*project_path), ChangeCost{s.median_width, s.follow_up_rate, s.commits});
  }
  return out;
}

ChangeCosts compute_change_costs(const std::filesystem::path& root) {
  auto walk = history_walk(root, default_walk_options());
  if (!walk || !walk->has_value()) return {};
  return change_costs_from_walk(**walk, repo_relative_path(root));
}

}  // namespace gw::history
