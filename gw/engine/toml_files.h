// Listing a folder of our TOML files.
#pragma once

#include <filesystem>
#include <vector>

#include "gw/core/error.h"

namespace gw::engine {

/// The entries of `folder` whose name has the extension exactly "toml" (a name
/// such as ".toml" has none), sorted by file name in byte order. File types
/// are not looked at. A folder that cannot be listed, also one whose listing
/// breaks off part way, is an Io error: a partial list is never given.
core::Result<std::vector<std::filesystem::path>> list_toml_files(const std::filesystem::path& folder);

}  // namespace gw::engine
