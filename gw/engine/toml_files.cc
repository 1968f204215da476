#include "gw/engine/toml_files.h"

#include <algorithm>
#include <system_error>

namespace gw::engine {

namespace fs = std::filesystem;

core::Result<std::vector<fs::path>> list_toml_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(core::CoreError::io(ec.value()).at_file(folder));
  std::vector<fs::path> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.filename().extension() == ".toml") out.push_back(path);
  }
  if (ec) return std::unexpected(core::CoreError::io(ec.value()).at_file(folder));
  std::sort(out.begin(), out.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return out;
}

}  // namespace gw::engine
