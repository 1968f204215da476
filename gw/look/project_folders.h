// The folder tools of the start page: the search for project folders under
// the home folder and the check of a folder a person types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace gw::look {

/// The names whose presence makes a folder a project, tested in this order;
/// the first present is the folder's mark.
inline constexpr std::array<std::string_view, 10> PROJECT_MARKERS = {
    "package.json",  "Cargo.toml",   "pyproject.toml", "go.mod",           "composer.json",
    "pom.xml",       "build.gradle", "tsconfig.json",  "requirements.txt", ".git"};

/// Folder names the search never enters (besides every name beginning with '.').
inline constexpr std::array<std::string_view, 14> SKIPPED_FOLDERS = {
    "out",     "env",     "dist",    "venv",        "build",        "target",       "vendor",
    "AppData", "Library", "Windows", "__pycache__", "node_modules", "Applications", "Program Files"};

/// The folders under the home folder that are searched after the home folder itself.
inline constexpr std::array<std::string_view, 18> SEARCH_ROOT_NAMES = {
    "Desktop", "Documents", "Downloads", "Projects", "projects", "Dev",    "dev",    "src",    "code",
    "Code",    "work",      "Work",      "repos",    "git",      "ghq",    "GitHub", "source", "source/repos"};

/// The search bounds: folders entered over all roots, levels below a root
/// (the root is level 0, so projects stand one to three levels below it),
/// and candidates kept.
inline constexpr size_t kMaxFoldersEntered = 6000;
inline constexpr size_t kSearchDepth = 4;
inline constexpr size_t kMaxCandidates = 24;

/// One project folder found.
struct ProjectCandidate {
  std::string path;   // canonical path, '/' separators
  std::string shown;  // canonical path with the system's separators
  std::string name;   // last part of the canonical path when an ordinary name
  std::string place;  // last part of its parent when an ordinary name
  std::string mark;   // the first PROJECT_MARKERS entry present
  bool known = false; // .gantrywell/spec.toml exists in it
  uint64_t at = 0;    // the folder's modification time, whole seconds since 1970 (0 when unknown)
  bool operator==(const ProjectCandidate&) const = default;
};

/// The home folder, then SEARCH_ROOT_NAMES under it.
std::vector<std::filesystem::path> search_roots(const std::filesystem::path& home);

/// What the search shares over all roots.
struct ProjectSearch {
  size_t entered = 0;  // folders entered so far
  std::vector<ProjectCandidate> candidates;
  std::unordered_set<std::string> recorded;  // canonical paths already listed
};

/// Searches one folder `depth` levels below its root: a folder below the
/// root that holds a marker is recorded and not searched further; otherwise
/// its subfolders (never through a link, never a skipped name) are searched
/// in the order the system lists them, while the bounds allow.
void walk_for_projects(const std::filesystem::path& folder, size_t depth, ProjectSearch& search);

/// The project folders under the roots that are folders, most recently
/// modified first (stable among equal times), at most kMaxCandidates. A
/// project reached from two roots is listed once. `entered`, when given,
/// receives the number of folders entered. Never fails.
std::vector<ProjectCandidate> discover_repositories(std::span<const std::filesystem::path> roots,
                                                    size_t* entered = nullptr);

/// The answer of check_folder: a good one has ok and no why; a refusal has
/// ok false, empty path and name, no mark, known false and the why
/// ("empty", "missing", "cannot-read", "not-a-folder").
struct FolderCheck {
  bool ok = false;
  std::string path;
  std::string name;
  std::optional<std::string> mark;
  bool known = false;
  std::optional<std::string> why;
  bool operator==(const FolderCheck&) const = default;
};

/// Whether the text a person typed or pasted names a folder that can be
/// opened. Blanks and double quotes around it are dropped; a file's path
/// answers for the folder that holds it.
FolderCheck check_folder(std::string_view text);

/// Whether `inner` is `outer` or lies below it, both resolved paths, compared
/// part by part (so "/a/bc" does not lie within "/a/b").
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

/// Whether the folder holds an entry of PROJECT_MARKERS or `.gantrywell`
/// (links followed): it is a project, or a repository to make one of.
bool holds_project_mark(const std::filesystem::path& folder);

/// Whether the folder can be listed and holds nothing.
bool is_empty_folder(const std::filesystem::path& folder);

/// Why a folder may not become one the screen works on, or none. Compared on
/// resolved paths (links followed):
/// - "off-limits": the root folder, the home folder or a folder above it,
///   and a hidden folder under the home folder (a part below it that begins
///   with '.'), such as ~/.ssh;
/// - "not-a-project" (only with `need_project`): the folder holds no entry of
///   PROJECT_MARKERS nor `.gantrywell`, and is not empty, so it is neither a
///   project nor a place to start one;
/// - "missing": it cannot be resolved.
/// `home` is the home folder, when one is known.
std::optional<std::string> choice_refusal(const std::filesystem::path& folder,
                                          const std::optional<std::filesystem::path>& home, bool need_project);

}  // namespace gw::look
