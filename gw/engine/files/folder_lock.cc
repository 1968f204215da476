// Taking a project folder's writer lock.
#include "gw/engine/files/folder_lock.h"

#include "gw/core/fs.h"

namespace gw::engine {

// Clears leftover temporary files after the lock is taken, not before, so that those of a writer
// still at work are kept; a failed lock clears nothing.
core::Result<FolderLock> lock_project_folder(const std::filesystem::path& root, const std::filesystem::path& rel,
                                             bool create) {
  auto fd = core::lock_folder_below(root, rel, create);
  if (!fd) return std::unexpected(std::move(fd.error()));
  core::remove_temp_files_at(*fd);
  return FolderLock{std::move(*fd)};
}

}  // namespace gw::engine
