// The stamp by which cached facts of a file are judged still valid.
#pragma once

#include <cstdint>

namespace gw::extract {

/// A file's modification time and size as the source walk saw them. Cached
/// facts are reused only when both fields are equal.
struct FileStamp {
  // Nanoseconds since 1970-01-01T00:00:00Z; 0 when unknown or before the epoch.
  uint64_t mtime = 0;
  uint64_t size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

}  // namespace gw::extract
