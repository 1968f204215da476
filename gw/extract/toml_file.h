// Lenient reading of a project's TOML manifests.
#pragma once

#include <filesystem>
#include <optional>

#include <toml++/toml.h>

namespace gw::extract {

/// The parsed table of a regular UTF-8 file; nothing when the file is missing,
/// not a regular file, not UTF-8 or not valid TOML.
std::optional<toml::table> read_toml_file(const std::filesystem::path& path);

}  // namespace gw::extract
