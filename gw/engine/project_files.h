// Where the files of a project's data folder live under its root. The root is
// used as given: nothing searches upwards for `.gantrywell`.
#pragma once

#include <filesystem>

namespace gw::engine {

inline std::filesystem::path data_dir(const std::filesystem::path& root) { return root / ".gantrywell"; }
inline std::filesystem::path spec_file(const std::filesystem::path& root) { return data_dir(root) / "spec.toml"; }
inline std::filesystem::path spec_lock_file(const std::filesystem::path& root) {
  return data_dir(root) / "spec.lock";
}
inline std::filesystem::path baseline_file(const std::filesystem::path& root) {
  return data_dir(root) / "baseline.toml";
}
/// The folder of the revision chain.
inline std::filesystem::path revision_dir(const std::filesystem::path& root) { return data_dir(root) / "spec"; }

/// True when the path's metadata can be read (following links): "it is there".
bool can_examine(const std::filesystem::path& path);

}  // namespace gw::engine
