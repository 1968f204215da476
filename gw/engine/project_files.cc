/*
 * Refuses a data folder that is itself a symbolic link, and tells whether a path can be examined.
 */
#include "gw/engine/project_files.h"

#include <sys/stat.h>

#include <system_error>

#include "gw/core/fs.h"

namespace gw::engine {

core::Result<void> refuse_linked_data_dir(const std::filesystem::path& root) {
  struct stat st{};
  // lstat looks at the link, not its target; a missing folder passes.
  if (::lstat(data_dir(root).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return std::unexpected(core::written_through_link(data_dir(root)));
  }
  return {};
}

bool can_examine(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

}  // namespace gw::engine
