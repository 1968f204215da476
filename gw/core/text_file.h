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
/// than `max_bytes`. With `no_follow`, a link in the file's place is refused.
Result<std::string> read_utf8_file(const std::filesystem::path& path,
                                   size_t max_bytes = std::numeric_limits<size_t>::max(), bool no_follow = false);

/// The largest of the project's own files (spec, baseline, lock, revisions,
/// decision documents) that is read.
inline constexpr size_t kMaxProjectFileBytes = size_t{64} << 20;

/// The text of one of the project's own files, as read_utf8_file gives it, but
/// read only when the file, its folders' links resolved, lies inside the
/// project: the folder that holds the nearest `.gantrywell` above the file
/// (else the file's own folder). A link out of the project, a file of more
/// than `max_bytes` and anything but a regular file are refused unread, with an
/// error that names the file and quotes nothing of it.
Result<std::string> read_project_text(const std::filesystem::path& path, size_t max_bytes = kMaxProjectFileBytes);

}  // namespace gw::core
