#include "gw/engine/project_files.h"

#include <system_error>

namespace gw::engine {

bool can_examine(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

}  // namespace gw::engine
