// Listing a folder of our TOML files.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "gw/core/error.h"
#include "gw/core/fd.h"

namespace gw::engine {

/// Whether a file name has the extension exactly "toml", as
/// std::filesystem::path::extension has it: ".toml" alone has none.
bool is_toml_name(std::string_view name);

/// The entries of `folder` whose name is_toml_name, sorted by file name in byte order. File types
/// are not looked at. A folder that cannot be listed, also one whose listing
/// breaks off part way, is an Io error: a partial list is never given.
core::Result<std::vector<std::filesystem::path>> list_toml_files(const std::filesystem::path& folder);

/// The same for the open folder `folder`, each entry given as `shown` joined
/// with its name; errors name `shown`. The folder's descriptor stays the
/// caller's.
core::Result<std::vector<std::filesystem::path>> list_toml_files_at(const core::Fd& folder,
                                                                     const std::filesystem::path& shown);

}  // namespace gw::engine
