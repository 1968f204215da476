// The project folders a person opened on the local screen, most recent first,
// kept in one small JSON file in the home folder for every project to share.
// Reading never fails and writing never reports: the list only helps the
// start page offer a folder again.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gw::serve {

/// Entries kept when the list is written.
inline constexpr size_t kRecentFoldersKept = 8;

/// The file `recent` in the `.gantrywell` folder of the home folder, or none
/// when no home folder is known.
std::optional<std::filesystem::path> recent_folders_file();

/// The list in file order, all of it; empty without a file, or when the file
/// is missing, unreadable, not UTF-8 or not a JSON array of strings.
std::vector<std::string> read_recent_folders(const std::optional<std::filesystem::path>& file);

/// Puts `folder` ('/' separators) at the front of the list, once, keeps the
/// first kRecentFoldersKept and writes the file whole, replacing it
/// atomically. Does nothing without a file; failures are ignored.
void remember_folder(const std::optional<std::filesystem::path>& file, const std::filesystem::path& folder);

}  // namespace gw::serve
