/*
 * Turns a list of commits into one summary per path. `path_summaries` first gathers a tally for
 * each path, then hands each tally to `summarize_path` for the averages, median and rates, and
 * finally sorts the results. Commits with no paths or too many are dropped before they reach a
 * tally.
 */
#include "gw/history/path_summary.h"

#include <algorithm>
#include <unordered_map>

namespace gw::history {

namespace {

// Two changes of a path at most 14 days apart make a follow-up.
constexpr int64_t kFollowUpWindow = 1'209'601;

}  // namespace

PathSummary summarize_path(std::string path, PathTally tally) {
  PathSummary out;
  out.path = std::move(path);
  out.commits = tally.commits;
  double c = tally.commits;
  // Returns the zero defaults, since the rates below divide by `c`.
  if (c == 0) return out;
  out.cochange_width = static_cast<double>(tally.width_sum) / c;

  std::vector<uint32_t>& w = tally.widths;
  std::sort(w.begin(), w.end());
  if (!w.empty()) {
    size_t k = w.size() / 2;
    out.median_width = w.size() % 2 == 1 ? static_cast<double>(w[k])
                                         : (static_cast<double>(w[k - 1]) + static_cast<double>(w[k])) * 0.5;
  }

  std::vector<int64_t>& t = tally.times;
  std::sort(t.begin(), t.end());
  uint32_t follow_ups = 0;
  // Compares neighbours in time order. Times 0, 1209600 and 2419201 give one follow-up, as the
  // second gap is a second too long, so the rate is 1/3.
  for (size_t i = 1; i < t.size(); ++i) {
    if (t[i] - t[i - 1] < kFollowUpWindow) ++follow_ups;
  }
  out.follow_up_rate = follow_ups / c;
  out.revert_rate = tally.reverts / c;
  out.last_touched = t.empty() ? 0 : t.back();
  return out;
}

std::vector<PathSummary> path_summaries(std::span<const CommitTouch> commits) {
  std::unordered_map<std::string, PathTally> tallies;
  for (const CommitTouch& commit : commits) {
    size_t n = commit.paths.size();
    if (n == 0 || n > kMaxCountedPaths) continue;
    uint32_t width = static_cast<uint32_t>(n - 1);
    for (const std::string& path : commit.paths) {
      PathTally& tally = tallies[path];
      ++tally.commits;
      tally.width_sum += width;
      tally.widths.push_back(width);
      tally.times.push_back(commit.time);
      if (commit.revert) ++tally.reverts;
    }
  }
  std::vector<PathSummary> out;
  out.reserve(tallies.size());
  for (auto& [path, tally] : tallies) out.push_back(summarize_path(path, std::move(tally)));
  // The map has no fixed order; paths are unique, so the last comparison makes the result
  // deterministic.
  std::stable_sort(out.begin(), out.end(), [](const PathSummary& a, const PathSummary& b) {
    if (a.median_width != b.median_width) return a.median_width > b.median_width;
    if (a.commits != b.commits) return a.commits > b.commits;
    return a.path < b.path;
  });
  return out;
}

}  // namespace gw::history
