// Reading a file that must be UTF-8 text.
#pragma once

#include <filesystem>
#include <string>

#include "gw/core/error.h"

namespace gw::core {

/// The text of a regular file (read_regular_file). Bytes that are not valid
/// UTF-8 are an Io error, as an unreadable file is.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace gw::core
