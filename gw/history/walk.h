// The history walk: from HEAD backwards, breadth-first, each commit compared
// with its first parent; the raw material of the per-path change statistics.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::history {

struct WalkOptions {
  /// The extensions that make a path count; empty: every path counts.
  std::vector<std::string> extensions;
  /// At most this many steps of the walk; 0 walks nothing.
  uint64_t max_commits = 0;
  /// When above 0, the walk ends at the first commit older than this (Unix seconds).
  int64_t cutoff = 0;
};

/// One listed commit: one that changed at least one counted path.
struct CommitTouch {
  std::string id;
  std::string summary;
  /// Counted paths changed against the first parent; ascending, no repeats, never empty.
  std::vector<std::string> paths;
  std::optional<std::string> parent;
  /// Committer time, Unix seconds.
  int64_t time = 0;
  bool revert = false;
};

struct HistoryWalk {
  uint64_t elapsed_ms = 0;
  /// In walk order, HEAD first when HEAD is listed.
  std::vector<CommitTouch> commits;
  /// Commits read with a usable time inside the cut-off, listed or not.
  uint64_t scanned = 0;
  /// Smallest and largest time among the listed commits; 0 when none is listed.
  int64_t oldest = 0;
  int64_t newest = 0;
};

/// The walk the change cost and the command line ask for: the source
/// extensions, at most 20000 commits, no cut-off.
WalkOptions default_walk_options();

/// Walks the history of the repository that serves `folder` from HEAD:
/// breadth-first along parent links (all parents of a merge, in their order),
/// each commit once, never sorted by time. None without a repository; the text
/// "cannot walk history: {why}" when the walk cannot start; an empty walk when
/// HEAD has no commit.
std::optional<std::expected<HistoryWalk, std::string>> history_walk(const std::filesystem::path& folder,
                                                                    const WalkOptions& options);

/// A commit message's subject as git forms it: the first paragraph, each line
/// break with the white space before it turned into one space, trimmed.
std::string commit_summary(std::string_view message);

/// True when a summary marks a revert: it begins with "Revert " or "revert ",
/// or contains "This reverts commit".
bool is_revert_summary(std::string_view summary);

}  // namespace gw::history
