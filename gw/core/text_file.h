// Reading a file that must be UTF-8 text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

#include "gw/core/error.h"

namespace gw::core {

/// The text of a regular file (read_regular_file). Bytes that are not valid
/// UTF-8 are an Io error, as an unreadable file is, and so is a file of more
/// than `max_bytes`.
Result<std::string> read_utf8_file(const std::filesystem::path& path,
                                   size_t max_bytes = std::numeric_limits<size_t>::max());

}  // namespace gw::core
