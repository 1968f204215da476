// Folder listing and path relations shared by the project-file readers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gw/core/project_json.h"

namespace gw::extract {

/// The entry names of a folder ("." and ".." left out) in ascending byte
/// order, so that results never depend on the file system's order. Empty when
/// the folder cannot be listed.
std::vector<std::string> list_folder_sorted(const std::filesystem::path& folder);

/// One entry of a listed folder and what the listing says it is.
struct FolderEntry {
  std::string name;
  /// The listing's d_type: DT_DIR and DT_REG are sure, anything else (a link,
  /// DT_UNKNOWN on some file systems) must be examined with stat.
  unsigned char type = 0;
  /// True when the entry itself is a folder: a link to a folder is none, so
  /// that the scans never leave the project through a link, as the source walk
  /// never does. `examined` false says that lstat(2) failed.
  bool is_folder(const std::filesystem::path& folder, bool* examined = nullptr) const;
};

/// As list_folder_sorted, with the type of each entry, so that the callers
/// that only care for folders and a few file names stat nothing else.
std::vector<FolderEntry> list_folder_typed(const std::filesystem::path& folder);

/// `path` relative to `root`, found by removing the root's leading components
/// ("." components and repeated separators count for nothing), as text with
/// '/' separators; nothing when `path` does not begin with the root's
/// components. ".." components of the rest are kept as written.
std::optional<std::string> relative_text(const std::filesystem::path& root, const std::filesystem::path& path);

/// True when `path` stays inside `root` both as written (no ".." climbs above
/// it) and after links are resolved. A path that does not exist is judged by
/// the existing part of it.
bool stays_inside(const std::filesystem::path& root, const std::filesystem::path& path);

/// Adds `file` to `passed_over` (when given), named by its path relative to
/// `root`, when `why` is the refusal of a bound and it is not named there
/// already; the other refusals are the broken files that pass in silence.
void note_passed_over(const std::filesystem::path& root, const std::filesystem::path& file, core::JsonRefusal why,
                      std::vector<core::PassedOverFile>* passed_over);

/// True when `path`, links followed, is a regular file.
bool regular_file_exists(const std::filesystem::path& path);

/// True when `path`, links followed, is a folder.
bool folder_exists(const std::filesystem::path& path);

}  // namespace gw::extract
