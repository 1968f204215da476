#include "gw/history/merge.h"

#include <git2.h>
#include <git2/sys/mempack.h>
#include <git2/sys/odb_backend.h>
#include <git2/sys/index.h>

#include <climits>
#include <cstring>
#include <map>
#include <numeric>
#include <strings.h>

#include "gw/core/paths.h"
#include "gw/history/repo.h"

namespace gw::history {

namespace {

// Above the loose (1) and packed (2) backends, so every write lands in memory.
constexpr int kMemoryPriority = 1000;
// The library's own default when no rename limit is configured.
constexpr unsigned kDefaultRenameLimit = 1000;

struct MergeSettings {
  bool renames = true;
  unsigned rename_limit = kDefaultRenameLimit;
  uint32_t file_flags = GIT_MERGE_FILE_DEFAULT;
};

// A renames key as git reads it: a boolean, or "copies"/"copy" (which a merge
// treats as renames). Leaves `out` alone when the key is unset; false for a
// value that cannot be used or a configuration that cannot be read.
bool read_renames(git_repository* repo, const char* key, bool& out) {
  auto value = config_value(repo, key);
  if (!value) return false;
  if (!*value) return true;
  const char* text = (*value)->c_str();
  if (strcasecmp(text, "copies") == 0 || strcasecmp(text, "copy") == 0) {
    out = true;
    return true;
  }
  int flag = 0;
  if (git_config_parse_bool(&flag, text) != 0) return false;
  out = flag != 0;
  return true;
}

// A rename limit as git reads it, 0 or below for no limit; as above.
bool read_limit(git_repository* repo, const char* key, unsigned& out) {
  auto value = config_value(repo, key);
  if (!value) return false;
  if (!*value) return true;
  int32_t n = 0;
  if (git_config_parse_int32(&n, (*value)->c_str()) != 0) return false;
  out = n <= 0 ? UINT_MAX : static_cast<unsigned>(n);
  return true;
}

// The settings git's own merge takes from the configuration; the library
// reads none of them for a merge of commits, so they are handed to it. The
// merge keys win over the diff keys.
std::optional<MergeSettings> merge_settings(git_repository* repo) {
  MergeSettings s;
  if (!read_renames(repo, "diff.renames", s.renames) || !read_renames(repo, "merge.renames", s.renames))
    return std::nullopt;
  if (!read_limit(repo, "diff.renameLimit", s.rename_limit) || !read_limit(repo, "merge.renameLimit", s.rename_limit))
    return std::nullopt;
  auto style = config_value(repo, "merge.conflictStyle");
  if (!style) return std::nullopt;
  if (*style) {
    if (**style == "diff3") {
      s.file_flags = GIT_MERGE_FILE_STYLE_DIFF3;
    } else if (**style == "zdiff3") {
      s.file_flags = GIT_MERGE_FILE_STYLE_ZDIFF3;
    } else if (**style != "merge") {
      return std::nullopt;
    }
  }
  return s;
}

// A second handle on the same repository whose object writes go to memory.
Repository scratch_handle(git_repository* repo) {
  const char* gitdir = git_repository_path(repo);
  if (gitdir == nullptr) return nullptr;
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, gitdir, GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return nullptr;
  Repository own(raw);
  git_odb* odb_raw = nullptr;
  if (git_repository_odb(&odb_raw, own.get()) != 0) return nullptr;
  GitPtr<git_odb> odb(odb_raw);
  git_odb_backend* memory = nullptr;
  if (git_mempack_new(&memory) != 0) return nullptr;
  // Once added, the database owns the backend and frees it with itself.
  if (git_odb_add_backend(odb.get(), memory, kMemoryPriority) != 0) {
    memory->free(memory);
    return nullptr;
  }
  return own;
}

bool is_file_mode(uint32_t mode) { return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE; }

struct Conflict {
  const git_index_entry* ancestor;
  const git_index_entry* ours;
  const git_index_entry* theirs;

  // Where the conflict's change lands: our side's path, else theirs; only the
  // ancestor's for a conflict that lost both sides.
  const char* path() const {
    if (ours != nullptr) return ours->path;
    if (theirs != nullptr) return theirs->path;
    return ancestor->path;
  }
};

// The conflicts of the merged index in its order. The entries stay owned by
// the index; the list is used before the index changes.
std::optional<std::vector<Conflict>> conflicts_of(git_index* index) {
  git_index_conflict_iterator* raw = nullptr;
  if (git_index_conflict_iterator_new(&raw, index) != 0) return std::nullopt;
  std::vector<Conflict> out;
  Conflict c{};
  int rc = 0;
  while ((rc = git_index_conflict_next(&c.ancestor, &c.ours, &c.theirs, raw)) == 0) out.push_back(c);
  git_index_conflict_iterator_free(raw);
  if (rc != GIT_ITEROVER) return std::nullopt;
  return out;
}

// The path that names a rename conflict: where a side moved the file to,
// our side first; the ancestor's path only when neither side moved it.
const char* rename_name(const git_index_name_entry& n) {
  auto moved = [&](const char* p) { return p != nullptr && (n.ancestor == nullptr || std::strcmp(p, n.ancestor) != 0); };
  if (moved(n.ours)) return n.ours;
  if (moved(n.theirs)) return n.theirs;
  if (n.ours != nullptr) return n.ours;
  return n.theirs != nullptr ? n.theirs : n.ancestor;
}

// One path per conflict. A rename conflict spreads over several paths of the
// index (the ancestor's old path and each side's new one); the rename records
// of the index tie them together, and the group is named by the new path. A
// conflict that kept no side and belongs to no such group is the leftover of
// a rename and names nothing.
std::vector<std::string> conflict_names(git_index* index, const std::vector<Conflict>& conflicts) {
  std::map<std::string, size_t, std::less<>> at;
  for (size_t i = 0; i < conflicts.size(); ++i) {
    for (const git_index_entry* e : {conflicts[i].ancestor, conflicts[i].ours, conflicts[i].theirs}) {
      if (e != nullptr) at.emplace(e->path, i);
    }
  }
  std::vector<size_t> group(conflicts.size());
  std::iota(group.begin(), group.end(), size_t{0});
  auto find = [&](size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  auto members = [&](const git_index_name_entry& n) {
    std::vector<size_t> out;
    for (const char* p : {n.ancestor, n.ours, n.theirs}) {
      if (p == nullptr) continue;
      if (auto it = at.find(std::string_view(p)); it != at.end()) out.push_back(it->second);
    }
    return out;
  };
  size_t names = git_index_name_entrycount(index);
  for (size_t k = 0; k < names; ++k) {
    std::vector<size_t> m = members(*git_index_name_get_byindex(index, k));
    for (size_t j = 1; j < m.size(); ++j) {
      size_t x = find(m[0]), y = find(m[j]);
      if (x != y) group[std::max(x, y)] = std::min(x, y);
    }
  }
  std::map<size_t, std::string> group_name;
  for (size_t k = 0; k < names; ++k) {
    const git_index_name_entry* n = git_index_name_get_byindex(index, k);
    std::vector<size_t> m = members(*n);
    if (!m.empty()) group_name.emplace(find(m[0]), core::utf8_lossy(rename_name(*n)));
  }
  std::vector<char> named(conflicts.size(), 0);
  std::vector<std::string> out;
  for (size_t i = 0; i < conflicts.size(); ++i) {
    const Conflict& c = conflicts[i];
    size_t g = find(i);
    auto renamed = group_name.find(g);
    if (renamed == group_name.end() && c.ours == nullptr && c.theirs == nullptr) continue;
    if (named[g]) continue;
    named[g] = 1;
    out.push_back(renamed != group_name.end() ? renamed->second : core::utf8_lossy(c.path()));
  }
  return out;
}

// Settles each conflict in the index the way git leaves it in a merged tree:
// a content conflict by its merged text with markers, a side that is alone by
// that side, two sides at different paths each at its own path. The index
// then holds no conflicts and can be written as a tree.
bool settle_conflicts(git_repository* repo, git_index* index, const std::vector<Conflict>& conflicts,
                      uint32_t file_flags) {
  std::vector<git_index_entry> keep;
  std::vector<std::string> paths;     // owned copies for `keep`
  std::vector<std::string> removed;
  keep.reserve(conflicts.size() * 2);
  paths.reserve(conflicts.size() * 2);
  auto keep_entry = [&](const git_index_entry& e, const char* path) {
    git_index_entry copy = e;
    GIT_INDEX_ENTRY_STAGE_SET(&copy, 0);
    paths.emplace_back(path);
    keep.push_back(copy);
  };
  for (const Conflict& c : conflicts) {
    for (const git_index_entry* e : {c.ancestor, c.ours, c.theirs}) {
      if (e != nullptr) removed.emplace_back(e->path);
    }
    if (c.ours != nullptr && c.theirs != nullptr && std::strcmp(c.ours->path, c.theirs->path) == 0 &&
        is_file_mode(c.ours->mode) && is_file_mode(c.theirs->mode)) {
      git_merge_file_options opts = GIT_MERGE_FILE_OPTIONS_INIT;
      opts.flags = file_flags;
      git_merge_file_result merged{};
      const git_index_entry* base = c.ancestor != nullptr && is_file_mode(c.ancestor->mode) ? c.ancestor : nullptr;
      if (git_merge_file_from_index(&merged, repo, base, c.ours, c.theirs, &opts) == 0) {
        git_oid id;
        int rc = git_blob_create_from_buffer(&id, repo, merged.ptr, merged.len);
        git_index_entry e = *c.ours;
        if (merged.mode != 0) e.mode = merged.mode;
        git_merge_file_result_free(&merged);
        if (rc != 0) return false;
        e.id = id;
        e.file_size = 0;
        keep_entry(e, c.ours->path);
        continue;
      }
      git_merge_file_result_free(&merged);
    }
    if (c.ours != nullptr) keep_entry(*c.ours, c.ours->path);
    if (c.theirs != nullptr && (c.ours == nullptr || std::strcmp(c.ours->path, c.theirs->path) != 0)) {
      keep_entry(*c.theirs, c.theirs->path);
    }
  }
  // The entries above point into the index: take their paths before it changes.
  for (size_t i = 0; i < keep.size(); ++i) keep[i].path = paths[i].c_str();
  for (const std::string& p : removed) git_index_conflict_remove(index, p.c_str());
  for (const git_index_entry& e : keep) {
    // An entry that cannot stand beside the others (a file where the other
    // side made a folder) stays out of the tree; the conflict is listed anyway.
    (void)git_index_add(index, &e);
  }
  return !git_index_has_conflicts(index);
}

}  // namespace

std::optional<MergeResult> merge_revisions(git_repository* repo, const std::string& a, const std::string& b) {
  ensure_git_started();
  if (repo == nullptr) return std::nullopt;
  Repository own = scratch_handle(repo);
  if (!own) return std::nullopt;
  GitPtr<git_commit> ours = revision_commit(own.get(), a);
  GitPtr<git_commit> theirs = revision_commit(own.get(), b);
  if (!ours || !theirs) return std::nullopt;
  std::optional<MergeSettings> settings = merge_settings(own.get());
  if (!settings) return std::nullopt;
  // Without a common ancestor the library would merge against an empty tree.
  git_oid base;
  if (git_merge_base(&base, own.get(), git_commit_id(ours.get()), git_commit_id(theirs.get())) != 0)
    return std::nullopt;

  git_merge_options opts = GIT_MERGE_OPTIONS_INIT;
  opts.flags = settings->renames ? GIT_MERGE_FIND_RENAMES : 0;
  opts.rename_threshold = 50;
  opts.target_limit = settings->rename_limit;
  opts.file_flags = settings->file_flags;
  git_index* raw = nullptr;
  if (git_merge_commits(&raw, own.get(), ours.get(), theirs.get(), &opts) != 0) return std::nullopt;
  GitPtr<git_index> index(raw);

  MergeResult out;
  auto conflicts = conflicts_of(index.get());
  if (!conflicts) return std::nullopt;
  out.conflict_paths = conflict_names(index.get(), *conflicts);
  if (!conflicts->empty() && !settle_conflicts(own.get(), index.get(), *conflicts, settings->file_flags))
    return std::nullopt;
  if (git_index_write_tree_to(&out.merged_tree, index.get(), own.get()) != 0) return std::nullopt;
  index.reset();
  out.scratch = std::move(own);
  return out;
}

std::optional<std::string> merged_file(const MergeResult& merge, const std::string& path) {
  if (!merge.scratch) return std::nullopt;
  git_tree* raw = nullptr;
  if (git_tree_lookup(&raw, merge.scratch.get(), &merge.merged_tree) != 0) return std::nullopt;
  GitPtr<git_tree> tree(raw);
  return regular_file_in_tree(merge.scratch.get(), tree.get(), path);
}

}  // namespace gw::history
