#include "gw/history/known_blobs.h"

#include <git2.h>
#include <git2/sys/repository.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "gw/history/source_paths.h"

namespace gw::history {

namespace {

namespace fs = std::filesystem;

bool present(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_attributes_path(std::string_view path) {
  return path == ".gitattributes" || path.ends_with("/.gitattributes");
}

// True only when nothing can filter a file's content on its way into the
// object database: line ends are not converted and no attributes file exists
// where git looks for one (the work-tree folders are asked per file below).
bool content_goes_in_unchanged(git_repository* repo) {
  auto autocrlf = config_value(repo, "core.autocrlf");
  if (!autocrlf) return false;
  if (*autocrlf && **autocrlf != "false") return false;
  auto attributes_file = config_value(repo, "core.attributesFile");
  if (!attributes_file || *attributes_file) return false;
  if (present(fs::path(git_repository_commondir(repo)) / "info" / "attributes")) return false;
  if (present("/etc/gitattributes")) return false;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && *xdg != '\0') {
    if (present(fs::path(xdg) / "git" / "attributes")) return false;
  } else if (home != nullptr && present(fs::path(home) / ".config" / "git" / "attributes")) {
    return false;
  }
  return true;
}

bool stat_matches(const git_index_entry& e, const struct stat& st) {
  return e.mtime.seconds == static_cast<int32_t>(st.st_mtim.tv_sec) &&
         e.mtime.nanoseconds == static_cast<uint32_t>(st.st_mtim.tv_nsec) &&
         e.ctime.seconds == static_cast<int32_t>(st.st_ctim.tv_sec) &&
         e.ctime.nanoseconds == static_cast<uint32_t>(st.st_ctim.tv_nsec) &&
         e.ino == static_cast<uint32_t>(st.st_ino) && e.uid == st.st_uid && e.gid == st.st_gid &&
         e.file_size == static_cast<uint32_t>(st.st_size);
}

// git's racy-clean rule: an entry not older than the index file may hide a
// change made in the same instant, so its content is hashed to be sure.
bool racily_clean(const git_index_entry& e, const struct stat& index_file) {
  if (e.mtime.seconds != static_cast<int32_t>(index_file.st_mtim.tv_sec))
    return e.mtime.seconds > static_cast<int32_t>(index_file.st_mtim.tv_sec);
  return e.mtime.nanoseconds >= static_cast<uint32_t>(index_file.st_mtim.tv_nsec);
}

}  // namespace

GitPtr<git_index> refreshed_index(git_repository* repo, const KnownBlob& known) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr || !known) return nullptr;
  git_index* raw = nullptr;
  if (git_repository_index(&raw, repo) != 0) return nullptr;
  GitPtr<git_index> disk(raw);
  const char* index_path = git_index_path(disk.get());
  struct stat index_file{};
  if (index_path == nullptr || ::stat(index_path, &index_file) != 0) return nullptr;
  if (git_index_has_conflicts(disk.get())) return nullptr;

  const size_t n = git_index_entrycount(disk.get());
  std::unordered_map<size_t, struct stat> fresh;
  std::unordered_map<std::string, bool> folder_has_attributes;
  bool checked_config = false;
  std::string file = workdir;
  if (!file.empty() && file.back() != '/') file += '/';
  const size_t workdir_size = file.size();
  for (size_t i = 0; i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(disk.get(), i);
    if (e == nullptr || e->flags_extended != 0 || is_attributes_path(e->path)) return nullptr;
    if (!is_source_path(e->path) || (e->mode != GIT_FILEMODE_BLOB && e->mode != GIT_FILEMODE_BLOB_EXECUTABLE))
      continue;
    struct stat st{};
    // Plain string joins: a path object per index entry cost more than the lstat.
    file.resize(workdir_size);
    file += e->path;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || stat_matches(*e, st)) continue;
    std::optional<git_oid> id = known(e->path, st);
    if (!id || git_oid_equal(&*id, &e->id) == 0) continue;
    if (!checked_config) {
      if (!content_goes_in_unchanged(repo)) return nullptr;
      checked_config = true;
    }
    // An untracked attributes file in a folder above would filter the content too.
    std::string_view rest = e->path;
    std::string folder;
    for (size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/', slash + 1)) {
      folder.assign(rest.substr(0, slash));
      auto [it, first] = folder_has_attributes.try_emplace(folder, false);
      if (first) it->second = present(fs::path(workdir) / folder / ".gitattributes");
      if (it->second) return nullptr;
    }
    fresh.emplace(i, st);
  }
  if (fresh.empty()) return nullptr;
  if (present(fs::path(workdir) / ".gitattributes")) return nullptr;

  git_index* copy_raw = nullptr;
  if (git_index_new(&copy_raw) != 0) return nullptr;
  GitPtr<git_index> copy(copy_raw);
  if (git_index_set_caps(copy.get(), git_index_caps(disk.get())) != 0) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    git_index_entry entry = *git_index_get_byindex(disk.get(), i);
    if (auto it = fresh.find(i); it != fresh.end()) {
      const struct stat& st = it->second;
      entry.mtime = {static_cast<int32_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)};
      entry.ctime = {static_cast<int32_t>(st.st_ctim.tv_sec), static_cast<uint32_t>(st.st_ctim.tv_nsec)};
      entry.dev = static_cast<uint32_t>(st.st_dev);
      entry.ino = static_cast<uint32_t>(st.st_ino);
      entry.uid = st.st_uid;
      entry.gid = st.st_gid;
      entry.file_size = static_cast<uint32_t>(st.st_size);
    } else if (racily_clean(entry, index_file)) {
      // A copy held in memory is never racy to libgit2: such an entry gets a
      // time no file has, so that its content is hashed as it would have been.
      entry.mtime = {0, 0};
    }
    if (git_index_add(copy.get(), &entry) != 0) return nullptr;
  }
  return copy;
}

}  // namespace gw::history
