// Reading a file of a project by its project-relative path without ever
// leaving the project folder through a symbolic link. A work tree is outside
// input: a link planted in it (as the file itself, or as a folder on its way)
// could otherwise make us read, and report on, any file of the machine.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "gw/core/error.h"

namespace gw::core {

/// The bytes of the regular file at `relative` ('/' separators) below `root`.
/// The path is resolved below the root with every link refused (openat2, or
/// one component at a time with O_NOFOLLOW where the kernel lacks it), so a
/// symbolic link anywhere on the way fails (ELOOP or ENOTDIR), as do FIFOs
/// and devices. An empty path, an absolute one and one
/// with an empty, "." or ".." component are refused with EINVAL. The root
/// itself may be a link. A file of more than `max_bytes` is refused (EFBIG)
/// before its bytes are held, as read_regular_fd refuses it.
Result<std::string> read_file_in_tree(const std::filesystem::path& root, std::string_view relative,
                                      size_t max_bytes = std::numeric_limits<size_t>::max());

/// For tests: false opens one component at a time from now on, as on a
/// kernel without openat2; true tries openat2 again.
void use_openat2_for_testing(bool on);

}  // namespace gw::core
