// Listing the TOML files of a folder, by path or by open descriptor, sorted by name.
#include "gw/engine/files/toml_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "gw/core/fs.h"

namespace gw::engine {

namespace fs = std::filesystem;

bool is_toml_name(std::string_view name) {
  // The text from the last '.' of the name, none for a name whose only '.'
  // is its first character.
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot) == ".toml";
}

core::Result<std::vector<fs::path>> list_toml_files(const fs::path& folder) {
  // Links are followed here, as a path is: the folder is opened as given.
  core::Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return std::unexpected(core::CoreError::io(errno).at_file(folder));
  return list_toml_files_at(dir, folder);
}

core::Result<std::vector<fs::path>> list_toml_files_at(const core::Fd& folder, const fs::path& shown) {
  auto listed = core::list_folder_at(folder);
  if (!listed) return std::unexpected(std::move(listed.error()).at_file(shown));
  std::vector<std::string> names;
  for (std::string& name : *listed) {
    if (is_toml_name(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  std::vector<fs::path> out;
  out.reserve(names.size());
  for (const std::string& name : names) out.push_back(shown / name);
  return out;
}

}  // namespace gw::engine
