// Where the files of a project's data folder live under its root.
// The root is used as given: nothing searches upwards for `.gantrywell`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "gw/core/error.h"

namespace gw::engine {

/// The name of a project's data folder.
inline constexpr std::string_view kDataFolderName = ".gantrywell";

inline std::filesystem::path data_dir(const std::filesystem::path& root) { return root / kDataFolderName; }
inline std::filesystem::path spec_file(const std::filesystem::path& root) { return data_dir(root) / "spec.toml"; }
inline std::filesystem::path spec_lock_file(const std::filesystem::path& root) {
  return data_dir(root) / "spec.lock";
}
inline std::filesystem::path baseline_file(const std::filesystem::path& root) {
  return data_dir(root) / "baseline.toml";
}
/// The folder of the revision chain.
inline std::filesystem::path revision_dir(const std::filesystem::path& root) { return data_dir(root) / "spec"; }

/// Refuses a project whose data folder is a symbolic link, before anything
/// is written: every file under it would land wherever the link points.
core::Result<void> refuse_linked_data_dir(const std::filesystem::path& root);

/// True when the path's metadata can be read (following links): "it is there".
bool can_examine(const std::filesystem::path& path);

/// The project's name when none is given: the last component of the root made
/// absolute with links resolved, as text (bytes that are not UTF-8 replaced);
/// "project" when the root cannot be resolved or ends in no ordinary name.
std::string default_project_name(const std::filesystem::path& root);

}  // namespace gw::engine
