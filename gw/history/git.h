// Owning handles over libgit2 objects and the few steps every git question
// shares: opening the repository that serves a folder, resolving a revision
// text, and writing object ids. Revision texts from outside reach the library
// only through its revision parser here, never through a shell.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct git_repository;
struct git_commit;
struct git_tree;
struct git_object;
struct git_diff;
struct git_config;
struct git_status_list;
struct git_revwalk;
struct git_reference;
struct git_odb;
struct git_odb_object;
struct git_oid;
struct git_index;

namespace gw::history {

struct GitDeleter {
  void operator()(git_repository* p) const;
  void operator()(git_commit* p) const;
  void operator()(git_tree* p) const;
  void operator()(git_object* p) const;
  void operator()(git_diff* p) const;
  void operator()(git_config* p) const;
  void operator()(git_status_list* p) const;
  void operator()(git_revwalk* p) const;
  void operator()(git_reference* p) const;
  void operator()(git_odb* p) const;
  void operator()(git_odb_object* p) const;
  void operator()(git_index* p) const;
};

template <typename T>
using GitPtr = std::unique_ptr<T, GitDeleter>;

/// An opened repository; null when none could be opened.
using Repository = GitPtr<git_repository>;

/// Starts libgit2 once per process; every function of this library calls it.
void ensure_git_started();

/// Opens the repository that serves `folder`: the folder itself or the nearest
/// folder above it that holds one. Null when there is none or it cannot be opened.
Repository open_repository(const std::filesystem::path& folder);

/// The object a revision text names ("HEAD", a branch, tag or id, "HEAD~1", ...),
/// as git resolves a single revision; ranges and unknown names give none.
GitPtr<git_object> resolve_revision(git_repository* repo, const std::string& revision);

/// The commit a revision text leads to, an annotated tag followed to its
/// target; null when it names nothing, or something that is not a commit.
GitPtr<git_commit> revision_commit(git_repository* repo, const std::string& revision);

/// The commit HEAD leads to; null for an unborn branch or an unreadable commit.
GitPtr<git_commit> head_commit(git_repository* repo);

/// A setting of the repository's configuration as git reads it: the outer
/// none when the configuration cannot be read, the inner none when the key is unset.
std::optional<std::optional<std::string>> config_value(git_repository* repo, const char* key);

/// As config_value, for a setting git reads as a path: a leading "~/" is the
/// home folder. A relative path is returned as written.
std::optional<std::optional<std::string>> config_path(git_repository* repo, const char* key);

/// An object id as 40 lowercase hexadecimal digits.
std::string oid_hex(const git_oid& oid);

/// The library's description of its last failure on this thread.
std::string last_git_error();

}  // namespace gw::history
