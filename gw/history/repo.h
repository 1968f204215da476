// Small read-only questions to the project's repository. None reports an
// error: whatever is missing or fails gives an absent answer (or 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "gw/history/git.h"

namespace gw::history {

/// The 40-digit id of the commit HEAD leads to in the repository that serves
/// `folder`; none without a repository or commit.
std::optional<std::string> head_commit_id(const std::filesystem::path& folder);

/// As above, for an opened repository (null gives none).
std::optional<std::string> head_commit_id(git_repository* repo);

/// The top folder of the repository's working tree as the library gives it;
/// none for a bare repository or a null one.
std::optional<std::filesystem::path> work_tree_top(git_repository* repo);

/// The repository's git folder (`.git` of a work tree, or the bare
/// repository) as the library gives it; none for a null one.
std::optional<std::filesystem::path> git_folder(git_repository* repo);

/// Where `folder` lies inside its repository's working tree, ending in "/"
/// ("apps/web/"); none when it is the top, lies outside, or there is no
/// working tree. Both sides are made canonical first.
std::optional<std::string> repo_relative_path(const std::filesystem::path& folder);

/// As above, with `repo` the repository that serves `folder` (null gives none),
/// so that a caller holding it does not open it again.
std::optional<std::string> repo_relative_path(git_repository* repo, const std::filesystem::path& folder);

/// Whether the index of `repo` holds a file inside the folder at the
/// repository path `folder` ("a/b", no "/" at either end; "" for the top of
/// the work tree): git tracks one there. None when `repo` is null or its
/// index cannot be read.
std::optional<bool> index_holds_files_in(git_repository* repo, std::string_view folder);

/// A repository path as a project path: the rest after `prefix` (as
/// repo_relative_path gives it, ending in "/"); the whole path without a
/// prefix; none when the path lies outside the project.
std::optional<std::string> strip_path_prefix(std::string_view path, const std::optional<std::string>& prefix);

/// The stored bytes of a repository path at a revision, exactly as committed.
/// The path is taken literally: "/x", "./x" and ".." components name nothing.
/// A file of more than `max_bytes` gives none without its bytes being loaded
/// (its size is read from the object's header), and sets `too_large` when given.
std::optional<std::string> file_at_revision(git_repository* repo, const std::string& revision,
                                            const std::string& path,
                                            size_t max_bytes = std::numeric_limits<size_t>::max(),
                                            bool* too_large = nullptr);

/// As file_at_revision, for a path committed as a plain or executable file
/// only: a symbolic link (whose stored bytes are its target's name), a
/// submodule or a folder gives none.
std::optional<std::string> regular_file_at_revision(git_repository* repo, const std::string& revision,
                                                    const std::string& path,
                                                    size_t max_bytes = std::numeric_limits<size_t>::max(),
                                                    bool* too_large = nullptr);

/// As regular_file_at_revision, read from a given root tree of `repo`.
std::optional<std::string> regular_file_in_tree(git_repository* repo, const git_tree* tree, const std::string& path);

/// How many commits are reachable from `tip` and not from `base`, merged
/// branches included. 0 when either text does not resolve or the tip is not a
/// commit; a base that is not a commit hides nothing.
uint64_t commits_in_range(git_repository* repo, const std::string& base, const std::string& tip);

/// The 40-digit id of the best common ancestor of two revisions; none when
/// either does not resolve to a commit or they share no history.
std::optional<std::string> merge_base_of(git_repository* repo, const std::string& a, const std::string& b);

}  // namespace gw::history
