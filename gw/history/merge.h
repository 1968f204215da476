// The merge of two revisions as git would make it, without a working tree.
// Nothing reaches the user's repository: the merge runs on a handle of its
// own whose object database writes into memory first, so merged contents,
// merged trees and the virtual base of a criss-cross history live only as
// long as the result that holds the handle.
#pragma once

#include <git2/oid.h>

#include <optional>
#include <string>
#include <vector>

#include "gw/history/git.h"

namespace gw::history {

struct MergeResult {
  /// One repository path per conflict git would leave unresolved, in the
  /// merge's order; not sorted, not de-duplicated. A conflict whose sides sit
  /// at different paths (a rename on either side) is listed once.
  std::vector<std::string> conflict_paths;
  /// The merged root tree; files whose content merge conflicted hold their
  /// merged text with conflict markers (no branch names in them).
  git_oid merged_tree{};
  /// The handle the merge wrote through; the merged objects exist only here.
  Repository scratch;
};

/// Merges commit `b` (theirs) into commit `a` (ours) as git merges two
/// branches, with the rename tracking and conflict style the repository's
/// configuration sets. `repo` is only used to find the repository; the merge
/// opens its own handle. None when a revision does not lead to a commit, a
/// setting is unusable, the commits share no history, or the merge fails.
std::optional<MergeResult> merge_revisions(git_repository* repo, const std::string& a, const std::string& b);

/// The stored bytes at a repository path of the merged tree, for a plain or
/// executable file only: a missing entry, a folder, a link or a submodule
/// gives none.
std::optional<std::string> merged_file(const MergeResult& merge, const std::string& path);

}  // namespace gw::history
