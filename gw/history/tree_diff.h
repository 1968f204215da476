// The tree comparison behind changed_paths and the history walk. Unchanged
// subtrees are skipped by their ids, so a comparison costs what changed, not
// the size of the tree; only commits with candidates for a rename ask the
// library to pair them, restricted to those candidates.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/history/git.h"

namespace gw::history {

/// How additions are paired with their sources, as diff.renames configures it.
enum class RenameTracking { None, Renames, Copies };

/// The repository's diff.renames: unset or true pairs renames, false pairs
/// nothing, "copies" also pairs copies. None when the configuration cannot be read.
std::optional<RenameTracking> rename_tracking(git_repository* repo);

using PathFilter = std::function<bool(std::string_view)>;

/// The paths that differ from `old_tree` (null: the empty tree) to `new_tree`:
/// each changed file with every folder above it; a rename or copy by its new
/// path only (the folder it left still counts as changed). Only paths `keep`
/// accepts; ascending bytes, no repeats. A comparison that fails part-way gives
/// what was gathered.
std::vector<std::string> tree_change_paths(git_repository* repo, RenameTracking tracking, const git_tree* old_tree,
                                           const git_tree* new_tree, const PathFilter& keep);

/// Sorts ascending by bytes and drops repeats.
void sort_unique(std::vector<std::string>& paths);

}  // namespace gw::history
