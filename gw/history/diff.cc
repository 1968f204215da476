#include "gw/history/diff.h"

#include <git2.h>

#include <algorithm>
#include <cstring>

#include "gw/core/paths.h"
#include "gw/history/source_paths.h"

namespace gw::history {

namespace {

// The object id of the empty blob: libgit2 pairs two empty files by their
// equal ids, but an empty file carries nothing that a rename could keep.
bool is_empty_blob(const git_diff_file& file) {
  static const git_oid empty = [] {
    git_oid oid;
    git_oid_fromstr(&oid, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
    return oid;
  }();
  return git_oid_equal(&file.id, &empty) != 0;
}

// Adds `path` and each folder above it, as a tree comparison that reports
// changed folders would.
void add_with_folders(std::string_view path, const PathFilter& keep, std::vector<std::string>& out) {
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    std::string_view folder = path.substr(0, slash);
    if (keep(folder)) out.emplace_back(folder);
  }
  if (keep(path)) out.emplace_back(path);
}

void add_folders_only(std::string_view path, const PathFilter& keep, std::vector<std::string>& out) {
  size_t last = path.rfind('/');
  if (last != std::string_view::npos) add_with_folders(path.substr(0, last), keep, out);
}

std::string delta_path(const git_diff_file& file) {
  return file.path == nullptr ? std::string() : core::utf8_lossy(file.path);
}

enum class UntrackedMode { No, Normal, All };

// status.showUntrackedFiles as git reads it; none for a value git refuses.
std::optional<UntrackedMode> untracked_mode(git_repository* repo) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) return std::nullopt;
  GitPtr<git_config> config(raw);
  const char* value = nullptr;
  int rc = git_config_get_string(&value, config.get(), "status.showUntrackedFiles");
  if (rc == GIT_ENOTFOUND) return UntrackedMode::Normal;
  if (rc != 0) return std::nullopt;
  if (std::strcmp(value, "no") == 0) return UntrackedMode::No;
  if (std::strcmp(value, "normal") == 0) return UntrackedMode::Normal;
  if (std::strcmp(value, "all") == 0) return UntrackedMode::All;
  return std::nullopt;
}

// The uncommitted paths of the working tree, unsorted; empty when the status
// cannot be set up.
std::vector<std::string> uncommitted_paths(git_repository* repo, bool sources_only) {
  std::vector<std::string> out;
  std::optional<UntrackedMode> mode = untracked_mode(repo);
  if (!mode) return out;
  git_status_options opts = GIT_STATUS_OPTIONS_INIT;
  opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  opts.flags = 0;
  if (*mode != UntrackedMode::No) opts.flags |= GIT_STATUS_OPT_INCLUDE_UNTRACKED;
  // A new folder would otherwise arrive as one entry named after the folder,
  // which no source filter passes: the new sources inside it would be missed.
  if (*mode == UntrackedMode::All || (*mode == UntrackedMode::Normal && sources_only))
    opts.flags |= GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  git_status_list* raw = nullptr;
  if (git_status_list_new(&raw, repo, &opts) != 0) return out;
  GitPtr<git_status_list> list(raw);
  size_t count = git_status_list_entrycount(list.get());
  for (size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    if (entry == nullptr) continue;
    for (const git_diff_delta* delta : {entry->head_to_index, entry->index_to_workdir}) {
      if (delta == nullptr) continue;
      std::string path = delta_path(delta->new_file);
      if (path.empty() || (sources_only && !is_source_path(path))) continue;
      out.push_back(std::move(path));
    }
  }
  return out;
}

}  // namespace

void sort_unique(std::vector<std::string>& paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

GitPtr<git_tree> revision_tree(git_repository* repo, const std::string& revision) {
  GitPtr<git_object> obj = resolve_revision(repo, revision);
  if (!obj) return nullptr;
  git_object* commit = nullptr;
  if (git_object_peel(&commit, obj.get(), GIT_OBJECT_COMMIT) != 0) return nullptr;
  GitPtr<git_object> owned(commit);
  git_tree* tree = nullptr;
  if (git_commit_tree(&tree, reinterpret_cast<git_commit*>(commit)) != 0) return nullptr;
  return GitPtr<git_tree>(tree);
}

std::optional<std::vector<std::string>> tree_change_paths(git_repository* repo, const git_tree* old_tree,
                                                          const git_tree* new_tree, const PathFilter& keep) {
  git_config* config = nullptr;
  if (git_repository_config(&config, repo) != 0) return std::nullopt;
  git_config_free(config);

  std::vector<std::string> out;
  git_diff* raw = nullptr;
  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  if (git_diff_tree_to_tree(&raw, repo, const_cast<git_tree*>(old_tree), const_cast<git_tree*>(new_tree), &opts) != 0)
    return out;
  GitPtr<git_diff> diff(raw);
  // Renames, copies and the candidate limit follow diff.renames and
  // diff.renameLimit; unset, renames are paired at 50 % similarity.
  git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
  find.flags = GIT_DIFF_FIND_BY_CONFIG;
  bool has_adds_or_deletes = false;
  size_t count = git_diff_num_deltas(diff.get());
  for (size_t i = 0; i < count && !has_adds_or_deletes; ++i) {
    git_delta_t status = git_diff_get_delta(diff.get(), i)->status;
    has_adds_or_deletes = status == GIT_DELTA_ADDED || status == GIT_DELTA_DELETED;
  }
  // Pairing needs an addition and a deletion; a failed pairing leaves the plain changes.
  if (has_adds_or_deletes) git_diff_find_similar(diff.get(), &find);
  count = git_diff_num_deltas(diff.get());
  for (size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    std::string path = delta_path(delta->new_file);
    if (path.empty()) continue;
    add_with_folders(path, keep, out);
    if (delta->status == GIT_DELTA_RENAMED) {
      std::string old_path = delta_path(delta->old_file);
      // The folder a file left changed too; the old name itself is only
      // listed when the pair was two empty files, which is no real rename.
      if (is_empty_blob(delta->old_file)) add_with_folders(old_path, keep, out);
      else add_folders_only(old_path, keep, out);
    }
  }
  sort_unique(out);
  return out;
}

std::optional<std::vector<std::string>> changed_paths(git_repository* repo, const std::string& from,
                                                      const std::string& to, bool sources_only) {
  ensure_git_started();
  GitPtr<git_tree> to_tree = revision_tree(repo, to);
  if (!to_tree) return std::nullopt;
  GitPtr<git_tree> from_tree = revision_tree(repo, from);
  if (!from_tree) return std::nullopt;
  PathFilter keep = [sources_only](std::string_view p) { return !sources_only || is_source_path(p); };
  std::optional<std::vector<std::string>> paths = tree_change_paths(repo, from_tree.get(), to_tree.get(), keep);
  if (!paths) return std::vector<std::string>{};
  return paths;
}

std::optional<ChangeSet> worktree_status(const std::filesystem::path& folder, bool sources_only) {
  Repository repo = open_repository(folder);
  if (!repo) return std::nullopt;
  std::vector<std::string> paths = uncommitted_paths(repo.get(), sources_only);
  sort_unique(paths);
  if (!paths.empty()) return ChangeSet{std::move(paths), "HEAD", "HEAD", true};

  GitPtr<git_commit> head = head_commit(repo.get());
  if (!head || git_commit_parentcount(head.get()) == 0) return std::nullopt;
  const git_oid* parent = git_commit_parent_id(head.get(), 0);
  if (parent == nullptr) return std::nullopt;
  std::string from = oid_hex(*parent);
  std::string to = oid_hex(*git_commit_id(head.get()));
  std::optional<std::vector<std::string>> changed = changed_paths(repo.get(), from, to, sources_only);
  if (!changed) return std::nullopt;
  std::string label = from.substr(0, 7);
  return ChangeSet{std::move(*changed), std::move(label), std::move(from), false};
}

}  // namespace gw::history
