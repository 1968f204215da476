/*
 * Lists the entries of a folder that carry the TOML extension, reached by path or through an open
 * descriptor. Both ways share the name filter and the sort by file name, so the result doesn't
 * depend on the order the file system hands entries out in. Either one gives an Io error, not a
 * partial list, when reading breaks off.
 */
#include "gw/engine/toml_files.h"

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

bool is_toml_name(const fs::path& name) { return name.extension() == ".toml"; }

void sort_by_name(std::vector<fs::path>& paths) {
  std::sort(paths.begin(), paths.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
}

}  // namespace

core::Result<std::vector<fs::path>> list_toml_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(core::CoreError::io(ec.value()).at_file(folder));
  std::vector<fs::path> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (is_toml_name(path.filename())) out.push_back(path);
  }
  // A failed increment turns the iterator into the end iterator, so the loop can stop on an error
  // just as on the last entry. Only ec tells the two apart.
  if (ec) return std::unexpected(core::CoreError::io(ec.value()).at_file(folder));
  sort_by_name(out);
  return out;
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
  std::vector<fs::path> out;
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is cleared before each call,
    // as the loop body may have set it.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (is_toml_name(fs::path(name))) out.push_back(shown / name);
  }
  if (errno != 0) return std::unexpected(core::CoreError::io(errno).at_file(shown));
  sort_by_name(out);
  return out;
}

}  // namespace gw::engine
