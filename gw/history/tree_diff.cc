/*
 * Lists the paths that differ between two git trees, together with the folders above them, and
 * folds a rename into its new name. tree_change_paths drives the work: a TreeWalker gathers raw
 * changes into one vector, pair_exact matches additions to deletions by id, pair_similar hands
 * what is left to libgit2, and the vector then becomes filtered, sorted text. The pairing steps
 * share state through the source and consumed fields, so exact pairing runs first and keeps
 * settled files out of the slower similarity search. Paths stay raw bytes until add_with_folders
 * converts them, because libgit2 has to be given the exact names.
 */
#include "gw/history/tree_diff.h"

#include <git2.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <strings.h>

#include "gw/core/paths.h"

namespace gw::history {

namespace {

enum class Status { Added, Deleted, Modified };

// One changed file; paths are the library's raw bytes until they are reported.
struct Change {
  std::string path;
  Status status;
  // Id and mode describe the new entry for additions and modifications, the old entry for
  // deletions; pair_exact relies on this when it compares ids across the two.
  git_oid id;
  git_filemode_t mode;
  // For an addition paired with a source: the source's path.
  std::optional<std::string> source;
  bool consumed = false;  // a deletion taken up by a rename
};

bool is_tree(const git_tree_entry* e) { return git_tree_entry_type(e) == GIT_OBJECT_TREE; }

// Plain files only: links, submodules and folders have other modes and so never take part in exact
// pairing.
bool is_blob_mode(git_filemode_t mode) { return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE; }

// The empty blob's id: an empty file carries nothing a rename could keep, so
// two empty files are never paired.
const git_oid& empty_blob_id() {
  // Parsed on the first call and then shared; the static also gives callers a reference that stays
  // valid.
  static const git_oid id = [] {
    git_oid oid;
    git_oid_fromstr(&oid, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
    return oid;
  }();
  return id;
}

// Walks two trees in step and appends one Change per differing file to the caller's vector.
// Repository and vector are held by reference, so both must outlive the walker.
class TreeWalker {
 public:
  TreeWalker(git_repository* repo, std::vector<Change>& out) : repo_(repo), out_(out) {}

  // False when an object could not be read; what was gathered stays.
  bool compare(const git_tree* old_tree, const git_tree* new_tree, std::string& prefix) {
    size_t old_n = old_tree == nullptr ? 0 : git_tree_entrycount(old_tree);
    size_t new_n = new_tree == nullptr ? 0 : git_tree_entrycount(new_tree);
    // A merge of two sorted lists: git stores tree entries in the order git_tree_entry_cmp uses,
    // so one pass with two indexes finds every match. With old {a, c} and new {b, c}, a is
    // deleted, b is added and c goes to both_sides.
    size_t i = 0, j = 0;
    while (i < old_n || j < new_n) {
      const git_tree_entry* o = i < old_n ? git_tree_entry_byindex(old_tree, i) : nullptr;
      const git_tree_entry* n = j < new_n ? git_tree_entry_byindex(new_tree, j) : nullptr;
      // An exhausted side counts as larger, so the rest of the other side drains as pure deletions
      // or additions. Folders sort as if their name ended in a slash, so a file replaced by a
      // folder of the same name gives a deletion and additions, not a match.
      int cmp = o == nullptr ? 1 : n == nullptr ? -1 : git_tree_entry_cmp(o, n);
      bool ok = true;
      if (cmp < 0) {
        ok = one_side(o, Status::Deleted, prefix);
        ++i;
      } else if (cmp > 0) {
        ok = one_side(n, Status::Added, prefix);
        ++j;
      } else {
        ok = both_sides(o, n, prefix);
        ++i;
        ++j;
      }
      if (!ok) return false;
    }
    return true;
  }

 private:
  // Compares the subtrees behind one or two entries; at least one must be non-null. A missing side
  // is passed on as a null tree, so everything under the other side comes out as added or deleted.
  bool descend(const git_tree_entry* o, const git_tree_entry* n, std::string& prefix) {
    const git_tree_entry* named = o != nullptr ? o : n;
    GitPtr<git_tree> old_sub, new_sub;
    git_tree* raw = nullptr;
    if (o != nullptr) {
      if (git_tree_lookup(&raw, repo_, git_tree_entry_id(o)) != 0) return false;
      old_sub.reset(raw);
    }
    if (n != nullptr) {
      if (git_tree_lookup(&raw, repo_, git_tree_entry_id(n)) != 0) return false;
      new_sub.reset(raw);
    }
    // One string serves as path buffer for the whole recursion. Cutting it back to its old length,
    // also after a failed compare, leaves the caller's prefix as it was: "src/" grows to
    // "src/lib/" and returns to "src/".
    size_t mark = prefix.size();
    prefix += git_tree_entry_name(named);
    prefix += '/';
    bool ok = compare(old_sub.get(), new_sub.get(), prefix);
    prefix.resize(mark);
    return ok;
  }

  void record(const git_tree_entry* e, Status status, const std::string& prefix) {
    // Name, id and mode are copied because the entry belongs to its tree, and descend frees a
    // subtree as soon as its comparison ends.
    out_.push_back(Change{prefix + git_tree_entry_name(e), status, *git_tree_entry_id(e), git_tree_entry_filemode(e),
                          std::nullopt});
  }

  bool one_side(const git_tree_entry* e, Status status, std::string& prefix) {
    if (is_tree(e)) return status == Status::Added ? descend(nullptr, e, prefix) : descend(e, nullptr, prefix);
    record(e, status, prefix);
    return true;
  }

  bool both_sides(const git_tree_entry* o, const git_tree_entry* n, std::string& prefix) {
    bool same_id = git_oid_equal(git_tree_entry_id(o), git_tree_entry_id(n)) != 0;
    // Equal ids mean equal content all the way down, so an unchanged folder is settled here
    // without being loaded.
    if (is_tree(o) && is_tree(n)) return same_id || descend(o, n, prefix);
    // The mode counts too: a file that only gained its executable bit keeps its id but is still
    // recorded as modified.
    if (same_id && git_tree_entry_filemode(o) == git_tree_entry_filemode(n)) return true;
    bool link_flip = (git_tree_entry_filemode(o) == GIT_FILEMODE_LINK) != (git_tree_entry_filemode(n) == GIT_FILEMODE_LINK);
    if (link_flip) {
      // A file that became a link (or back) is a deletion and an addition.
      record(o, Status::Deleted, prefix);
      record(n, Status::Added, prefix);
    } else {
      record(n, Status::Modified, prefix);
    }
    return true;
  }

  git_repository* repo_;
  std::vector<Change>& out_;
};

// Pairs additions with deletions of the same content, first come first served
// in path order. Empty files and anything but plain files are left alone.
void pair_exact(std::vector<Change>& changes) {
  // git_oid has no ordering of its own, so the map gets one from git_oid_cmp. A multimap is needed
  // because several deleted files may share the same content.
  auto less = [](const git_oid& a, const git_oid& b) { return git_oid_cmp(&a, &b) < 0; };
  std::multimap<git_oid, size_t, decltype(less)> deleted(less);
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    if (c.status == Status::Deleted && is_blob_mode(c.mode) && !git_oid_equal(&c.id, &empty_blob_id()))
      deleted.emplace(c.id, i);
  }
  // Without a usable deletion there is nothing to pair, and the second pass is skipped.
  if (deleted.empty()) return;
  for (Change& c : changes) {
    if (c.status != Status::Added || !is_blob_mode(c.mode)) continue;
    auto it = deleted.find(c.id);
    if (it == deleted.end()) continue;
    // Only fields of existing elements change here, so the reference c stays valid. Erasing the
    // map entry lets each deletion serve one addition: two added copies of one deleted file leave
    // the second addition unpaired by this step.
    changes[it->second].consumed = true;
    c.source = changes[it->second].path;
    deleted.erase(it);
  }
}

// Asks the library to pair the candidates among `paths` (raw bytes) as the
// repository configures it; answers the (source, target) pairs it found.
std::vector<std::pair<std::string, std::string>> library_pairs(git_repository* repo, const git_tree* old_tree,
                                                               const git_tree* new_tree,
                                                               const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<char*> specs;
  // The pathspec wants char*, so the pointers lead straight into the strings of `paths`, which
  // must stay alive and unchanged until the diff has been made.
  for (const std::string& p : paths) specs.push_back(const_cast<char*>(p.c_str()));
  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  // Takes the paths literally; otherwise a file name holding * or [ would act as a pattern.
  opts.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  opts.pathspec.strings = specs.data();
  opts.pathspec.count = specs.size();
  git_diff* raw = nullptr;
  if (git_diff_tree_to_tree(&raw, repo, const_cast<git_tree*>(old_tree), const_cast<git_tree*>(new_tree), &opts) != 0)
    return pairs;
  GitPtr<git_diff> diff(raw);
  // diff.renames, diff.renameLimit and the 50 % similarity default are the library's.
  git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
  find.flags = GIT_DIFF_FIND_BY_CONFIG;
  if (git_diff_find_similar(diff.get(), &find) != 0) return pairs;
  size_t count = git_diff_num_deltas(diff.get());
  for (size_t i = 0; i < count; ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    // Only pairs are of interest; plain additions, deletions and modifications were already
    // gathered by TreeWalker.
    if (d->status != GIT_DELTA_RENAMED && d->status != GIT_DELTA_COPIED) continue;
    if (git_oid_equal(&d->old_file.id, &empty_blob_id())) continue;
    pairs.emplace_back(d->old_file.path, d->new_file.path);
  }
  return pairs;
}

// Pairs what exact matching left, through the library's similarity rules.
void pair_similar(git_repository* repo, RenameTracking tracking, const git_tree* old_tree, const git_tree* new_tree,
                  std::vector<Change>& changes) {
  // Collects candidate names for the library and notes whether both ends of a pair can exist at
  // all. A commit that only adds files, for example, has targets but no source and returns before
  // a diff is built.
  bool has_target = false, has_source = false;
  std::vector<std::string> paths;
  for (const Change& c : changes) {
    bool target = c.status == Status::Added && !c.source;
    // Copies may come from modified files; renames only from deleted ones.
    bool source = (c.status == Status::Deleted && !c.consumed) ||
                  (tracking == RenameTracking::Copies && c.status == Status::Modified);
    has_target |= target;
    has_source |= source;
    if (target || source) paths.push_back(c.path);
  }
  if (!has_target || !has_source) return;
  auto pairs = library_pairs(repo, old_tree, new_tree, paths);
  for (const auto& [from, to] : pairs) {
    auto target = std::find_if(changes.begin(), changes.end(),
                               [&](const Change& c) { return c.status == Status::Added && c.path == to; });
    // An addition keeps the first source it was given, so a later pair for the same target changes
    // nothing.
    if (target == changes.end() || target->source) continue;
    target->source = from;
    // Only a deletion is marked as consumed. When the source of a copy is a modified file, no
    // entry matches here and that file stays listed under its own name.
    for (Change& c : changes)
      if (c.status == Status::Deleted && c.path == from) c.consumed = true;
  }
}

// Offers each folder prefix and then the path itself to `keep`: "src/a/b.ts" gives "src", "src/a"
// and "src/a/b.ts". The cut is made on raw bytes and each piece is converted afterwards, so the
// filter sees the same text that is reported. Repeats are left for sort_unique.
void add_with_folders(std::string_view path, const PathFilter& keep, std::vector<std::string>& out) {
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    std::string folder = core::utf8_lossy(path.substr(0, slash));
    if (keep(folder)) out.push_back(std::move(folder));
  }
  std::string text = core::utf8_lossy(path);
  if (keep(text)) out.push_back(std::move(text));
}

}  // namespace

void sort_unique(std::vector<std::string>& paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

std::optional<RenameTracking> rename_tracking(git_repository* repo) {
  // The value has two layers: the outer one is empty when the configuration could not be read, the
  // inner one when the key is unset.
  auto value = config_value(repo, "diff.renames");
  if (!value) return std::nullopt;
  if (!*value) return RenameTracking::Renames;
  const char* text = (*value)->c_str();
  int flag = 0;
  // The boolean forms are tried first; "copies" fails to parse as one and falls through to the
  // comparison below. Any other text counts as plain rename tracking.
  if (git_config_parse_bool(&flag, text) == 0) return flag ? RenameTracking::Renames : RenameTracking::None;
  if (strcasecmp(text, "copies") == 0 || strcasecmp(text, "copy") == 0) return RenameTracking::Copies;
  return RenameTracking::Renames;
}

std::vector<std::string> tree_change_paths(git_repository* repo, RenameTracking tracking, const git_tree* old_tree,
                                           const git_tree* new_tree, const PathFilter& keep) {
  std::vector<Change> changes;
  std::string prefix;
  // The result is ignored on purpose: after a failed read, the changes gathered so far are still
  // paired and reported.
  TreeWalker(repo, changes).compare(old_tree, new_tree, prefix);
  if (tracking != RenameTracking::None) {
    pair_exact(changes);
    pair_similar(repo, tracking, old_tree, new_tree, changes);
  }
  std::vector<std::string> out;
  for (const Change& c : changes) {
    if (c.consumed) {
      // The file moved away: its old name is not listed, the folder it left is.
      size_t last = c.path.rfind('/');
      if (last != std::string::npos) add_with_folders(std::string_view(c.path).substr(0, last), keep, out);
      continue;
    }
    add_with_folders(c.path, keep, out);
  }
  // Files in one folder each add that folder again, and conversion to text can disturb the byte
  // order, so sorting comes last.
  sort_unique(out);
  return out;
}

}  // namespace gw::history
