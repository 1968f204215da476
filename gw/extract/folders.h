// Folder listing and path relations shared by the project-file readers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gw::extract {

/// The entry names of a folder ("." and ".." left out) in ascending byte
/// order, so that results never depend on the file system's order. Empty when
/// the folder cannot be listed.
std::vector<std::string> list_folder_sorted(const std::filesystem::path& folder);

/// `path` relative to `root`, found by removing the root's leading components
/// ("." components and repeated separators count for nothing), as text with
/// '/' separators; nothing when `path` does not begin with the root's
/// components. ".." components of the rest are kept as written.
std::optional<std::string> relative_text(const std::filesystem::path& root, const std::filesystem::path& path);

/// True when `path` stays inside `root` both as written (no ".." climbs above
/// it) and after links are resolved. A path that does not exist is judged by
/// the existing part of it.
bool stays_inside(const std::filesystem::path& root, const std::filesystem::path& path);

/// True when `path`, links followed, is a regular file.
bool regular_file_exists(const std::filesystem::path& path);

/// True when `path`, links followed, is a folder.
bool folder_exists(const std::filesystem::path& path);

}  // namespace gw::extract
