/*
 * Answers each question with a short chain of libgit2 calls, where a failing step ends in an
 * absent answer or 0. The overloads that take a folder open its repository for the length of the
 * call and pass the raw pointer to the overload that takes one. File reads share one route: a
 * revision becomes a root tree, the tree is walked component by component, and the bytes come from
 * the object database. Raw out-parameters go into a GitPtr right after the call that fills them
 * succeeds, so early returns free them.
 */
#include "gw/history/repo.h"

#include <git2.h>

#include <limits>
#include <system_error>
#include <vector>

#include "gw/core/paths.h"
#include "gw/history/diff.h"

namespace gw::history {

namespace {

// The components of a repository path read as a file-system path: empty
// components vanish, "." vanishes except at the start, a leading "/" is a
// component of its own. Nothing else is normalised.
std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> parts;
  if (path.starts_with('/')) parts.emplace_back("/");
  size_t start = 0;
  // The bound is inclusive so that an empty path and one ending in "/" take a last round with an
  // empty part, which is dropped: "src/" gives just "src".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    // A leading "." is kept, so "./src/lib.rs" begins with a component no tree entry is called and
    // the lookup fails. In "src/./lib.rs" the "." is met at start 4 and dropped.
    if (!part.empty() && !(part == "." && !(parts.empty() && start == 0))) parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::string> head_commit_id(const std::filesystem::path& folder) {
  Repository repo = open_repository(folder);
  return head_commit_id(repo.get());
}

std::optional<std::string> head_commit_id(git_repository* repo) {
  GitPtr<git_commit> head = head_commit(repo);
  if (!head) return std::nullopt;
  // The id points into the commit, so it is turned into text while `head` still owns it.
  return oid_hex(*git_commit_id(head.get()));
}

std::optional<std::filesystem::path> work_tree_top(git_repository* repo) {
  if (repo == nullptr) return std::nullopt;
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return std::nullopt;
  return std::filesystem::path(workdir);
}

std::optional<std::filesystem::path> git_folder(git_repository* repo) {
  if (repo == nullptr) return std::nullopt;
  return std::filesystem::path(git_repository_path(repo));
}

std::optional<std::string> repo_relative_path(const std::filesystem::path& folder) {
  Repository repo = open_repository(folder);
  return repo_relative_path(repo.get(), folder);
}

std::optional<std::string> repo_relative_path(git_repository* repo, const std::filesystem::path& folder) {
  std::optional<std::filesystem::path> workdir = work_tree_top(repo);
  if (!workdir) return std::nullopt;
  std::error_code ec;
  // Links are resolved on both sides, or a folder reached through a link would not match the top.
  // This also drops the trailing "/" of the library's path, which would iterate as an empty last
  // component and match nothing.
  std::filesystem::path top = std::filesystem::canonical(*workdir, ec);
  if (ec) return std::nullopt;
  // An empty path stands for the current folder; canonical would fail on it.
  std::filesystem::path here = std::filesystem::canonical(folder.empty() ? "." : folder, ec);
  if (ec) return std::nullopt;
  auto t = top.begin();
  auto h = here.begin();
  // Whole components are compared, so "/r/apple" is not inside "/r/app". Running out of `here`
  // first means the folder lies above the top.
  for (; t != top.end(); ++t, ++h) {
    if (h == here.end() || *t != *h) return std::nullopt;
  }
  std::filesystem::path rest;
  for (; h != here.end(); ++h) rest /= *h;
  std::string text = core::path_to_slash_string(rest);
  if (text.empty()) return std::nullopt;
  return text + "/";
}

std::optional<bool> index_holds_files_in(git_repository* repo, std::string_view folder) {
  if (repo == nullptr) return std::nullopt;
  git_index* raw = nullptr;
  if (git_repository_index(&raw, repo) != 0) return std::nullopt;
  GitPtr<git_index> index(raw);
  std::string prefix(folder);
  // The "/" keeps ".hu" from matching ".husky/pre-commit". The top keeps an empty prefix, which
  // matches any entry.
  if (!prefix.empty()) prefix += '/';
  size_t at = 0;
  int found = git_index_find_prefix(&at, index.get(), prefix.c_str());
  // Only "not found" is a real no; other errors leave the question unanswered.
  if (found == GIT_ENOTFOUND) return false;
  if (found != 0) return std::nullopt;
  return true;
}

std::optional<std::string> strip_path_prefix(std::string_view path, const std::optional<std::string>& prefix) {
  if (!prefix) return std::string(path);
  if (!path.starts_with(*prefix)) return std::nullopt;
  return std::string(path.substr(prefix->size()));
}

namespace {

// Walks from the borrowed `root` to the entry that `path` names and copies its blob. `too_large`
// is only ever set to true, so the caller must start it at false; it tells an oversized file from
// a missing one.
std::optional<std::string> blob_in_tree(git_repository* repo, const git_tree* root, const std::string& path,
                                        bool regular_only, size_t max_bytes = std::numeric_limits<size_t>::max(),
                                        bool* too_large = nullptr) {
  std::vector<std::string> parts = path_components(path);
  if (parts.empty()) return std::nullopt;
  GitPtr<git_tree> owned;
  const git_tree* tree = root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const git_tree_entry* entry = git_tree_entry_byname(tree, parts[i].c_str());
    if (entry == nullptr || git_tree_entry_type(entry) != GIT_OBJECT_TREE) return std::nullopt;
    git_tree* sub = nullptr;
    if (git_tree_lookup(&sub, repo, git_tree_entry_id(entry)) != 0) return std::nullopt;
    // This frees the parent tree, and `entry` with it, so the entry's id has to be used before
    // this point. The root is never owned here.
    owned.reset(sub);
    tree = sub;
  }
  // The last entry's type is not checked yet: without `regular_only` a folder gets past here and
  // is turned away by the object type checks below.
  const git_tree_entry* entry = git_tree_entry_byname(tree, parts.back().c_str());
  if (entry == nullptr) return std::nullopt;
  if (regular_only) {
    git_filemode_t mode = git_tree_entry_filemode(entry);
    if (mode != GIT_FILEMODE_BLOB && mode != GIT_FILEMODE_BLOB_EXECUTABLE) return std::nullopt;
  }
  git_odb* odb_raw = nullptr;
  if (git_repository_odb(&odb_raw, repo) != 0) return std::nullopt;
  GitPtr<git_odb> odb(odb_raw);
  // An unlimited read skips this extra lookup. The type is tested before the size, so a large
  // folder object does not set `too_large`.
  if (max_bytes != std::numeric_limits<size_t>::max()) {
    // The header alone tells the size: a blob past the bound is never inflated.
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb.get(), git_tree_entry_id(entry)) != 0) return std::nullopt;
    if (type != GIT_OBJECT_BLOB) return std::nullopt;
    if (size > max_bytes) {
      if (too_large != nullptr) *too_large = true;
      return std::nullopt;
    }
  }
  git_odb_object* obj_raw = nullptr;
  if (git_odb_read(&obj_raw, odb.get(), git_tree_entry_id(entry)) != 0) return std::nullopt;
  GitPtr<git_odb_object> obj(obj_raw);
  if (git_odb_object_type(obj.get()) != GIT_OBJECT_BLOB) return std::nullopt;
  // The explicit length keeps zero bytes inside the content.
  return std::string(static_cast<const char*>(git_odb_object_data(obj.get())), git_odb_object_size(obj.get()));
}

std::optional<std::string> blob_at_revision(git_repository* repo, const std::string& revision,
                                            const std::string& path, bool regular_only,
                                            size_t max_bytes = std::numeric_limits<size_t>::max(),
                                            bool* too_large = nullptr) {
  ensure_git_started();
  // The tree must outlive the walk, which only borrows it.
  GitPtr<git_tree> tree = revision_tree(repo, revision);
  if (!tree) return std::nullopt;
  return blob_in_tree(repo, tree.get(), path, regular_only, max_bytes, too_large);
}

}  // namespace

std::optional<std::string> file_at_revision(git_repository* repo, const std::string& revision,
                                            const std::string& path, size_t max_bytes, bool* too_large) {
  return blob_at_revision(repo, revision, path, false, max_bytes, too_large);
}

std::optional<std::string> regular_file_at_revision(git_repository* repo, const std::string& revision,
                                                    const std::string& path, size_t max_bytes, bool* too_large) {
  return blob_at_revision(repo, revision, path, true, max_bytes, too_large);
}

std::optional<std::string> regular_file_in_tree(git_repository* repo, const git_tree* tree, const std::string& path) {
  if (repo == nullptr || tree == nullptr) return std::nullopt;
  return blob_in_tree(repo, tree, path, true);
}

uint64_t commits_in_range(git_repository* repo, const std::string& base, const std::string& tip) {
  ensure_git_started();
  GitPtr<git_object> tip_obj = resolve_revision(repo, tip);
  if (!tip_obj) return 0;
  GitPtr<git_object> base_obj = resolve_revision(repo, base);
  if (!base_obj) return 0;
  // An annotated tag that resolves to its tag object, not to the commit behind it, ends here too.
  if (git_object_type(tip_obj.get()) != GIT_OBJECT_COMMIT) return 0;
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, repo) != 0) return 0;
  GitPtr<git_revwalk> walk(raw);
  if (git_revwalk_push(walk.get(), git_object_id(tip_obj.get())) != 0) return 0;
  // Hiding everything the base reaches counts the commits of merged branches
  // too, not only those met before the walk first reaches the base.
  if (git_object_type(base_obj.get()) == GIT_OBJECT_COMMIT &&
      git_revwalk_hide(walk.get(), git_object_id(base_obj.get())) != 0)
    return 0;
  // Example: M merges X and Y, Y's parent is Z, and X and Z both sit on the base. M, X, Y and Z
  // are counted, giving 4.
  uint64_t count = 0;
  git_oid oid;
  while (git_revwalk_next(&oid, walk.get()) == 0) ++count;
  return count;
}

std::optional<std::string> merge_base_of(git_repository* repo, const std::string& a, const std::string& b) {
  ensure_git_started();
  GitPtr<git_object> a_obj = resolve_revision(repo, a);
  if (!a_obj) return std::nullopt;
  GitPtr<git_object> b_obj = resolve_revision(repo, b);
  if (!b_obj) return std::nullopt;
  if (git_object_type(a_obj.get()) != GIT_OBJECT_COMMIT || git_object_type(b_obj.get()) != GIT_OBJECT_COMMIT)
    return std::nullopt;
  git_oid base;
  // Histories without a common commit make this call fail, which becomes an absent answer.
  if (git_merge_base(&base, repo, git_object_id(a_obj.get()), git_object_id(b_obj.get())) != 0)
    return std::nullopt;
  return oid_hex(base);
}

}  // namespace gw::history
