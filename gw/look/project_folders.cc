/*
 * Finds project folders below a set of roots, checks a folder given as text, and decides whether a
 * folder may be chosen. The search goes from discover_repositories through the recursive
 * walk_for_projects to record, and all three share one ProjectSearch: its count of entered folders
 * limits the search as a whole, and its set of canonical paths keeps out duplicates. check_folder
 * cleans the text before it looks at the disk. choice_refusal works apart from both and judges the
 * resolved path.
 */
#include "gw/look/project_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "gw/core/fd.h"
#include "gw/core/paths.h"
#include "gw/core/white_space.h"

namespace gw::look {
namespace fs = std::filesystem;

namespace {

// The system's own directory handle, closed with its owner.
class Dir {
 public:
  // Takes ownership of the handle, which may be null when opening failed.
  explicit Dir(DIR* d) : d_(d) {}
  ~Dir() {
    if (d_ != nullptr) ::closedir(d_);
  }
  // A copy would close the same handle twice.
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  DIR* get() const { return d_; }

 private:
  DIR* d_;
};

bool is_ordinary_name(const fs::path& part) {
  return !part.empty() && part != "." && part != ".." && part != "/";
}

// The last part of `p` when it is an ordinary name, else the empty text.
std::string ordinary_last_part(const fs::path& p) {
  // A path that ends in a slash has an empty last part, and so does the root.
  fs::path last = p.filename();
  return is_ordinary_name(last) ? core::path_to_string(last) : std::string();
}

bool is_skipped(std::string_view name) {
  if (name.starts_with('.')) return true;
  return std::find(SKIPPED_FOLDERS.begin(), SKIPPED_FOLDERS.end(), name) != SKIPPED_FOLDERS.end();
}

// The first marker whose status can be read (links followed), looked up
// relative to the folder's open handle when there is one.
std::optional<std::string_view> first_marker(int dir_fd, const fs::path& folder) {
  // When several markers are present, the earliest in PROJECT_MARKERS wins. A link whose target is
  // gone does not count.
  struct stat st;
  for (std::string_view marker : PROJECT_MARKERS) {
    std::string name(marker);
    bool present = dir_fd >= 0 ? ::fstatat(dir_fd, name.c_str(), &st, 0) == 0
                               : ::stat((folder / name).c_str(), &st) == 0;
    if (present) return marker;
  }
  return std::nullopt;
}

bool holds_spec_of_record(const fs::path& folder) {
  struct stat st;
  return ::stat((folder / ".gantrywell" / "spec.toml").c_str(), &st) == 0;
}

uint64_t modified_seconds(const fs::path& folder) {
  struct stat st;
  // Times before 1970 become 0, because the cast would turn them into huge values that sort as
  // newest.
  if (::stat(folder.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<uint64_t>(st.st_mtim.tv_sec);
}

void record(const fs::path& folder, std::string_view mark, ProjectSearch& search) {
  std::string canonical = core::canonical_path_string(folder);
  // One folder can be met twice, as under the home folder and again under a root inside it. The
  // canonical path makes both the same, and the first record stays.
  if (!search.recorded.insert(canonical).second) return;
  fs::path canonical_path(canonical);
  ProjectCandidate c;
  c.path = core::path_to_slash_string(canonical_path);
  c.shown = core::path_to_string(canonical_path);
  c.name = ordinary_last_part(canonical_path);
  c.place = ordinary_last_part(canonical_path.parent_path());
  c.mark = std::string(mark);
  c.known = holds_spec_of_record(canonical_path);
  c.at = modified_seconds(canonical_path);
  search.candidates.push_back(std::move(c));
}

// A folder as the listing tells it (a link is none), else by its own status.
bool listed_as_folder(int dir_fd, const std::string& name, unsigned char type) {
  // Some file systems do not report the type in a listing; only then is a status call spent. Links
  // are not followed, so the walk cannot run in circles through them.
  if (type != DT_UNKNOWN) return type == DT_DIR;
  struct stat st;
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<fs::path> search_roots(const fs::path& home) {
  std::vector<fs::path> roots{home};
  for (std::string_view name : SEARCH_ROOT_NAMES) roots.push_back(home / name);
  return roots;
}

void walk_for_projects(const fs::path& folder, size_t depth, ProjectSearch& search) {
  if (depth >= kSearchDepth || search.entered >= kMaxFoldersEntered) return;
  // Counted before opening, so a folder that cannot be read also uses up the budget.
  ++search.entered;
  // The folder is listed once: the listing tells which markers may be there
  // (each confirmed by its status) and which entries are subfolders.
  Dir dir(::opendir(folder.c_str()));
  struct Entry {
    std::string name;
    unsigned char type;
  };
  std::vector<Entry> entries;
  if (dir.get() != nullptr) {
    while (const dirent* entry = ::readdir(dir.get())) entries.push_back({entry->d_name, entry->d_type});
  }
  // The descriptor belongs to `dir` and must not be closed by itself. It stays open during the
  // recursion, so at most kSearchDepth handles are open at once.
  const int dir_fd = dir.get() != nullptr ? ::dirfd(dir.get()) : -1;
  // Markers in a root itself are passed over; otherwise one in the home folder would end the
  // search there.
  if (depth > 0) {
    std::optional<std::string_view> mark;
    // A folder that cannot be listed may still allow lookups by name.
    if (dir_fd < 0) {
      mark = first_marker(-1, folder);
    } else {
      // Entries come in no set order, so `best` only ever moves down: after marker 2 is found,
      // only 0 and 1 are still tried. The result is the one first_marker would give.
      size_t best = PROJECT_MARKERS.size();
      for (const Entry& e : entries) {
        for (size_t i = 0; i < best; ++i) {
          struct stat st;
          if (e.name == PROJECT_MARKERS[i] && ::fstatat(dir_fd, e.name.c_str(), &st, 0) == 0) best = i;
        }
      }
      if (best < PROJECT_MARKERS.size()) mark = PROJECT_MARKERS[best];
    }
    if (mark) {
      // The walk ends at a project, so projects nested inside it are not listed.
      record(folder, *mark, search);
      return;
    }
  }
  // The subfolders of the deepest level would return at once, uncounted.
  if (depth + 1 >= kSearchDepth) return;
  for (const Entry& e : entries) {
    if (search.entered >= kMaxFoldersEntered) break;
    // The name tests come first because they cost no system call. Without an open handle `entries`
    // is empty, so -1 never gets here.
    if (e.name == "." || e.name == ".." || is_skipped(e.name) || !listed_as_folder(dir_fd, e.name, e.type)) continue;
    walk_for_projects(folder / e.name, depth + 1, search);
  }
}

std::vector<ProjectCandidate> discover_repositories(std::span<const fs::path> roots, size_t* entered) {
  ProjectSearch search;
  for (const fs::path& root : roots) {
    struct stat st;
    // Links are followed here, so a root may be a link although a subfolder may not.
    if (::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk_for_projects(root, 0, search);
  }
  // Newest first; folders of equal time stay in the order they were found. The cut comes after the
  // sort, so it drops the oldest.
  std::stable_sort(search.candidates.begin(), search.candidates.end(),
                   [](const ProjectCandidate& a, const ProjectCandidate& b) { return a.at > b.at; });
  if (search.candidates.size() > kMaxCandidates) search.candidates.resize(kMaxCandidates);
  if (entered != nullptr) *entered = search.entered;
  // A member of a local is not moved by itself on return; without the move the list would be
  // copied.
  return std::move(search.candidates);
}

namespace {

FolderCheck refused(std::string why) {
  FolderCheck check;
  check.why = std::move(why);
  return check;
}

FolderCheck check_path(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return refused("missing");
  if (!S_ISDIR(st.st_mode)) {
    // A pasted file path opens the folder that holds it.
    fs::path parent = path.parent_path();
    struct stat parent_st;
    // The recursion goes one step at most, since the parent was just seen to be a folder. A bare
    // relative name has an empty parent, fails this test and gives "not-a-folder".
    if (is_ordinary_name(path.filename()) && ::stat(parent.c_str(), &parent_st) == 0 && S_ISDIR(parent_st.st_mode)) {
      return check_path(parent);
    }
    return refused("not-a-folder");
  }
  core::Fd handle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.fd < 0) return refused("cannot-read");
  Dir dir(::fdopendir(handle.fd));
  if (dir.get() == nullptr) return refused("cannot-read");
  // After fdopendir succeeds the stream owns the descriptor, so it is taken out of `handle` to be
  // closed only once. Until then `handle` still closes it on the early return.
  int dir_fd = std::exchange(handle.fd, -1);
  fs::path canonical(core::canonical_path_string(path));
  FolderCheck check;
  check.ok = true;
  check.path = core::path_to_slash_string(canonical);
  check.name = ordinary_last_part(canonical);
  if (std::optional<std::string_view> mark = first_marker(dir_fd, path)) check.mark = std::string(*mark);
  check.known = holds_spec_of_record(path);
  return check;
}

}  // namespace

FolderCheck check_folder(std::string_view text) {
  // A path copied from a file manager's address bar may come quoted.
  std::string_view cleaned = core::trim_white_space(text);
  while (!cleaned.empty() && cleaned.front() == '"') cleaned.remove_prefix(1);
  while (!cleaned.empty() && cleaned.back() == '"') cleaned.remove_suffix(1);
  // Trimmed again for blanks inside the quotes: a quoted "/a/b " becomes /a/b, and a pair of
  // quotes alone becomes empty.
  cleaned = core::trim_white_space(cleaned);
  if (cleaned.empty()) return refused("empty");
  // No file name holds a NUL: the system would read only the text before it.
  if (cleaned.find('\0') != std::string_view::npos) return refused("missing");
  return check_path(fs::path(std::string(cleaned)));
}

bool lies_within(const fs::path& inner, const fs::path& outer) {
  // Compares whole path parts, so /a/bc does not lie within /a/b although the text begins the
  // same. Equal paths lie within each other. Links are not resolved, so callers pass canonical
  // paths.
  auto [stop, at] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return stop == outer.end();
}

bool holds_project_mark(const fs::path& folder) {
  if (first_marker(-1, folder)) return true;
  struct stat st;
  // The entry alone is enough here; spec.toml need not exist in it.
  return ::stat((folder / ".gantrywell").c_str(), &st) == 0;
}

bool is_empty_folder(const fs::path& folder) {
  std::error_code ec;
  // A folder that cannot be read counts as not empty.
  return fs::is_empty(folder, ec) && !ec;
}

std::optional<std::string> choice_refusal(const fs::path& folder, const std::optional<fs::path>& home,
                                          bool need_project) {
  std::error_code ec;
  // Links are resolved first, so a link to the home folder is judged as the home folder.
  fs::path real = fs::canonical(folder, ec);
  if (ec) return "missing";
  if (real == real.root_path()) return "off-limits";
  if (home) {
    fs::path own = fs::canonical(*home, ec);
    if (!ec) {
      // The home folder and every folder above it hold all of a person's files.
      if (lies_within(own, real)) return "off-limits";
      if (lies_within(real, own)) {
        // Only parts below the home folder are looked at: with home /h, the folder /h/.x/y is
        // refused for ".x". The home folder itself may lie under a hidden one.
        for (const fs::path& part : real.lexically_relative(own)) {
          if (part.native().starts_with('.') && part != "." && part != "..") return "off-limits";
        }
      }
    }
  }
  // An empty folder passes even when a project is needed.
  if (need_project && !holds_project_mark(real) && !is_empty_folder(real)) return "not-a-project";
  return std::nullopt;
}

}  // namespace gw::look
