// Listing the TOML files of a folder, by path or by open descriptor, sorted by name.
#include "gw/engine/files/toml_files.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

// As std::filesystem::path::extension has it: the text from the last '.' of
// the name, none for a name whose only '.' is its first character.
bool is_toml_name(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot) == ".toml";
}

// The names in byte order, each joined to `folder`.
std::vector<fs::path> sorted_paths(const fs::path& folder, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::vector<fs::path> out;
  out.reserve(names.size());
  for (const std::string& name : names) out.push_back(folder / name);
  return out;
}

}  // namespace

core::Result<std::vector<fs::path>> list_toml_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(core::CoreError::io(ec.value()).at_file(folder));
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (is_toml_name(name)) names.push_back(std::move(name));
  }
  if (ec) return std::unexpected(core::CoreError::io(ec.value()).at_file(folder));
  return sorted_paths(folder, std::move(names));
}

core::Result<std::vector<fs::path>> list_toml_files_at(const core::Fd& folder, const fs::path& shown) {
  // The listing closes the descriptor it reads: it gets a copy of its own.
  int copy = ::dup(folder.fd);
  if (copy < 0) return std::unexpected(core::CoreError::io(errno).at_file(shown));
  DIR* opened = ::fdopendir(copy);
  if (opened == nullptr) {
    int err = errno;
    ::close(copy);
    return std::unexpected(core::CoreError::io(err).at_file(shown));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, ::closedir);
  ::rewinddir(dir.get());  // the copy shares the caller's position
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    if (is_toml_name(entry->d_name)) names.emplace_back(entry->d_name);
  }
  if (errno != 0) return std::unexpected(core::CoreError::io(errno).at_file(shown));
  return sorted_paths(shown, std::move(names));
}

}  // namespace gw::engine
