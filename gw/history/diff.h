// What is changing: the working tree's uncommitted paths (or, on a clean tree,
// the last commit's), and the paths changed between two revisions.
// Every answer is in repository paths: relative to the top of the working tree.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/history/git.h"
#include "gw/history/known_blobs.h"
#include "gw/history/tree_diff.h"

namespace gw::history {

/// Changed repository paths with the revision they are measured against.
struct ChangeSet {
  /// Ascending byte order, no repeats.
  std::vector<std::string> paths;
  /// "HEAD", or the first 7 hexadecimal digits of the base commit.
  std::string base_label;
  /// "HEAD", or the base commit's full 40-digit id: what file_at_revision reads.
  std::string base_rev;
  /// True for uncommitted changes (new texts live in the working tree);
  /// false for the HEAD commit's own changes (new texts at revision "HEAD").
  bool working = false;
};

/// The uncommitted changes of the repository that serves `folder`, or on a
/// clean tree the HEAD commit's changes against its first parent. Untracked
/// files are listed as status.showUntrackedFiles allows ("no": none), each
/// file of a new folder by its own path, never the folder alone. With
/// `sources_only`, paths that are not source files are dropped first, so a tree
/// whose only changes are other files counts as clean. None without a
/// repository, or when the fallback finds no HEAD commit or no parent.
std::optional<ChangeSet> worktree_status(const std::filesystem::path& folder, bool sources_only);

/// As above, for the repository already opened for the folder (null gives
/// none). Files whose content `known` vouches for are not hashed again when
/// only their stat data moved (see known_blobs.h); the answer is the same.
/// None when an ignore or attributes file is no regular file (status_blocker):
/// `blocker`, when given, then receives its path.
std::optional<ChangeSet> worktree_status(git_repository* repo, bool sources_only, const KnownBlob& known = {},
                                         std::optional<std::string>* blocker = nullptr);

/// The first ignore or attributes file that git would read while taking the
/// status and that is not a regular file (a FIFO, socket or device, links
/// followed): libgit2 would wait on it forever. The repository's info/exclude
/// and info/attributes, then `.gitignore` and `.gitattributes` in every folder
/// the status enters; the path as the repository's folders give it. None when
/// every such file is regular or missing, or for a bare repository.
std::optional<std::string> status_blocker(git_repository* repo);

/// Paths changed from revision `from` to revision `to`, with rename tracking as
/// the repository configures it; folders whose contents differ are listed too.
/// A rename lists only its new path. None when either revision does not lead to
/// a commit; empty when the repository configuration cannot be read.
std::optional<std::vector<std::string>> changed_paths(git_repository* repo, const std::string& from,
                                                      const std::string& to, bool sources_only);

/// The root tree of the commit a revision text leads to (annotated tags are
/// followed); null when it names nothing, several things, or no commit.
GitPtr<git_tree> revision_tree(git_repository* repo, const std::string& revision);

}  // namespace gw::history
