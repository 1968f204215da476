// The source walk: every source file below a project root that the ignore
// files, the skip list and the nested-repository rule leave in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gw/extract/stamp.h"

namespace gw::extract {

struct WalkedFile {
  // Relative to the root, '/'-separated, no leading "./"; undecodable bytes
  // of a name become U+FFFD and every '\' becomes '/'.
  std::string path;
  uint64_t modified = 0;  // nanoseconds since the epoch
  uint64_t size = 0;

  FileStamp stamp() const { return {modified, size}; }
  friend bool operator==(const WalkedFile&, const WalkedFile&) = default;
};

/// The most of an ignore file that is read: a longer one is read up to here,
/// its last line, cut there, dropped.
inline constexpr size_t kMaxIgnoreFileBytes = size_t{16} << 20;

/// The source files below `root` (used as given), sorted by path in ascending
/// byte order. Honours `.ignore` files everywhere and, inside a git (or jj)
/// working tree, `.gitignore` files and the repository's info/exclude. Only
/// regular files are listed; links are never followed. Never fails: anything
/// unreadable is left out, so a missing root gives an empty list. With
/// `package_folders`, also the folders the walk entered that hold a regular
/// file named package.json, relative to the root as the paths are ("" for the
/// root itself), sorted. With `cut_ignore_files`, the ignore files longer
/// than kMaxIgnoreFileBytes, read in part: relative to the root when below
/// it, sorted.
std::vector<WalkedFile> walk_sources(const std::filesystem::path& root,
                                     std::vector<std::string>* package_folders = nullptr,
                                     std::vector<std::string>* cut_ignore_files = nullptr);

/// The `.gitignore` and `.gitattributes` files below `root` (a working tree)
/// that are not regular files, links followed (a FIFO, socket or device, on
/// which a reader would wait forever), in every folder git would enter: all
/// but `.git`, nested repositories and what the ignore files leave out. Paths
/// relative to the root, sorted.
std::vector<std::string> irregular_git_files(const std::filesystem::path& root);

/// True when `name` (a file or folder name) carries one of the source
/// extensions and is not a ".d.ts" declaration file.
bool is_source_name(std::string_view name);

/// The entry filter of the walk for an entry below the root: false for the
/// skipped names, "*.egg-info", hidden folders and folders that hold `.git`.
/// `is_dir` is the entry's own type (a link to a folder is no folder);
/// `has_git` tells whether a `.git` entry exists inside the folder.
bool skip_entry_name(std::string_view name, bool is_dir, bool has_git);

}  // namespace gw::extract
