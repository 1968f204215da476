// Lenient reading of a project's TOML manifests.
#pragma once

#include <filesystem>
#include <optional>

#include <toml++/toml.h>

#include "gw/core/project_json.h"

namespace gw::extract {

/// The parsed table of a regular UTF-8 file; nothing when the file is missing,
/// not a regular file, not UTF-8, not valid TOML, or larger than
/// core::kMaxProjectJsonBytes (refused before its bytes are held). When the
/// file cannot be read, `refused` (when given) is set to why, as
/// core::read_project_json_text tells it: TooLarge past the bound.
std::optional<toml::table> read_toml_file(const std::filesystem::path& path, core::JsonRefusal* refused = nullptr);

}  // namespace gw::extract
