// Reading a file of a project by its project-relative path without ever
// leaving the project folder through a symbolic link. A work tree is outside
// input: a link planted in it (as the file itself, or as a folder on its way)
// could otherwise make us read, and report on, any file of the machine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "gw/core/error.h"

namespace gw::core {

/// The bytes of the regular file at `relative` ('/' separators) below `root`.
/// Every component below the root is opened relative to its parent with
/// O_NOFOLLOW, so a symbolic link anywhere on the way is refused (ELOOP or
/// ENOTDIR), as are FIFOs and devices. An empty path, an absolute one and one
/// with an empty, "." or ".." component are refused with EINVAL. The root
/// itself may be a link.
Result<std::string> read_file_in_tree(const std::filesystem::path& root, std::string_view relative);

}  // namespace gw::core
