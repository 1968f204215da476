// A status that need not hash again what is already known. libgit2 reads the
// index as the repository keeps it and never writes it back, so a file whose
// modification time moved while its content did not (touched, rewritten the
// same, checked out again) is read, its attributes looked up and its content
// hashed on every status, as long as nobody runs git itself. When the caller
// already knows the blob id of such a file's content, the status is taken
// against a copy of the index, kept in memory only, whose entry for the file
// carries the file's current stat data: libgit2 then finds it clean by stat.
#pragma once

#include <git2/oid.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string_view>

#include "gw/history/git.h"

namespace gw::history {

/// The blob id of the content of the work-tree file at a repository path whose
/// stat data is `st`, when the caller knows it for that very stat data; none
/// otherwise. Ids are 20 bytes.
using KnownBlob = std::function<std::optional<git_oid>(std::string_view repo_path, const struct stat& st)>;

/// A copy of the repository's index in which the source files whose content
/// `known` vouches for carry their current stat data, and entries that git
/// would treat as racily clean are marked for hashing as libgit2 does with
/// the index on disk. Null when no entry needs refreshing, or when a copy
/// could change an answer: the repository converts line ends or has
/// attributes anywhere, the index has conflicts or extended entries, or it
/// cannot be read.
GitPtr<git_index> refreshed_index(git_repository* repo, const KnownBlob& known);

}  // namespace gw::history
