// Checks on a project root: a linked data folder refused, a path's presence, the default name.
#include "gw/engine/files/project_files.h"

#include <sys/stat.h>

#include <system_error>

#include "gw/core/fs.h"
#include "gw/core/paths.h"

namespace gw::engine {

// Answers questions about a project root from the disk at each call, keeping no state. The link
// check uses lstat, which sees a link itself, even a dangling one; can_examine follows links.
core::Result<void> refuse_linked_data_dir(const std::filesystem::path& root) {
  struct stat st{};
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

std::string default_project_name(const std::filesystem::path& root) {
  std::error_code ec;
  // Resolving first turns a root such as "." into a real folder name.
  std::filesystem::path resolved = std::filesystem::canonical(root, ec);
  if (ec) return "project";
  std::filesystem::path last = resolved.filename();
  // The root "/" has no last part.
  if (last.empty() || last == "." || last == "..") return "project";
  return core::path_to_string(last);
}

}  // namespace gw::engine
