#include "gw/history/diff.h"

#include <git2.h>
#include <git2/sys/repository.h>

#include <sys/stat.h>

#include "gw/core/paths.h"
#include "gw/extract/walk.h"
#include "gw/history/source_paths.h"

namespace gw::history {

namespace {

std::string delta_path(const git_diff_file& file) {
  return file.path == nullptr ? std::string() : core::utf8_lossy(file.path);
}

// Whether status.showUntrackedFiles, as git reads it, lets untracked files be
// listed ("normal" and "all" do, "no" does not); none for a value git refuses.
std::optional<bool> lists_untracked(git_repository* repo) {
  auto value = config_value(repo, "status.showUntrackedFiles");
  if (!value) return std::nullopt;
  if (!*value || **value == "normal" || **value == "all") return true;
  if (**value == "no") return false;
  return std::nullopt;
}

// The uncommitted paths of the working tree, unsorted; empty when the status
// cannot be set up.
std::vector<std::string> uncommitted_paths(git_repository* repo, bool sources_only, const KnownBlob& known) {
  std::vector<std::string> out;
  std::optional<bool> untracked = lists_untracked(repo);
  if (!untracked) return out;
  git_status_options opts = GIT_STATUS_OPTIONS_INIT;
  opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  opts.flags = 0;
  // A new folder would otherwise arrive as one entry named after the folder:
  // no source filter passes it, and no reader of the paths sees what it
  // holds (a first migration, a manifest), so its files are listed instead,
  // whether git itself would show the folder or its files.
  if (*untracked) opts.flags |= GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  // The copy stands in for the repository's index during this one status
  // (never written anywhere); the index read from disk is put back after.
  GitPtr<git_index> refreshed = known ? refreshed_index(repo, known) : nullptr;
  GitPtr<git_index> disk;
  if (refreshed) {
    git_index* disk_raw = nullptr;
    if (git_repository_index(&disk_raw, repo) != 0) {
      refreshed = nullptr;
    } else {
      disk.reset(disk_raw);
      git_repository_set_index(repo, refreshed.get());
      opts.flags |= GIT_STATUS_OPT_NO_REFRESH;
    }
  }
  git_status_list* raw = nullptr;
  int rc = git_status_list_new(&raw, repo, &opts);
  if (disk) git_repository_set_index(repo, disk.get());
  if (rc != 0) return out;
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

std::optional<std::string> status_blocker(git_repository* repo) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return std::nullopt;
  std::filesystem::path common(git_repository_commondir(repo));
  for (const char* name : {"exclude", "attributes"}) {
    std::filesystem::path file = common / "info" / name;
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      return core::path_to_string(file);
    }
  }
  std::vector<std::string> found = extract::irregular_git_files(workdir);
  if (found.empty()) return std::nullopt;
  return core::path_to_string(std::filesystem::path(workdir) / found.front());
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

std::optional<std::vector<std::string>> changed_paths(git_repository* repo, const std::string& from,
                                                      const std::string& to, bool sources_only) {
  ensure_git_started();
  GitPtr<git_tree> to_tree = revision_tree(repo, to);
  if (!to_tree) return std::nullopt;
  GitPtr<git_tree> from_tree = revision_tree(repo, from);
  if (!from_tree) return std::nullopt;
  std::optional<RenameTracking> tracking = rename_tracking(repo);
  if (!tracking) return std::vector<std::string>{};
  PathFilter keep = [sources_only](std::string_view p) { return !sources_only || is_source_path(p); };
  return tree_change_paths(repo, *tracking, from_tree.get(), to_tree.get(), keep);
}

std::optional<ChangeSet> worktree_status(const std::filesystem::path& folder, bool sources_only) {
  Repository repo = open_repository(folder);
  return worktree_status(repo.get(), sources_only);
}

std::optional<ChangeSet> worktree_status(git_repository* repo, bool sources_only, const KnownBlob& known,
                                         std::optional<std::string>* blocker) {
  if (repo == nullptr) return std::nullopt;
  if (std::optional<std::string> blocked = status_blocker(repo)) {
    if (blocker != nullptr) *blocker = std::move(blocked);
    return std::nullopt;
  }
  std::vector<std::string> paths = uncommitted_paths(repo, sources_only, known);
  sort_unique(paths);
  if (!paths.empty()) return ChangeSet{std::move(paths), "HEAD", "HEAD", true};

  GitPtr<git_commit> head = head_commit(repo);
  if (!head || git_commit_parentcount(head.get()) == 0) return std::nullopt;
  const git_oid* parent = git_commit_parent_id(head.get(), 0);
  if (parent == nullptr) return std::nullopt;
  std::string from = oid_hex(*parent);
  std::string to = oid_hex(*git_commit_id(head.get()));
  std::optional<std::vector<std::string>> changed = changed_paths(repo, from, to, sources_only);
  if (!changed) return std::nullopt;
  std::string label = from.substr(0, 7);
  return ChangeSet{std::move(*changed), std::move(label), std::move(from), false};
}

}  // namespace gw::history
