#include "gw/core/text_file.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "gw/core/fs.h"
#include "gw/core/paths.h"

namespace gw::core {

Result<std::string> read_utf8_file(const std::filesystem::path& path, size_t max_bytes, bool no_follow) {
  auto bytes = read_regular_file(path, no_follow, max_bytes);
  if (!bytes) return bytes;
  if (!is_utf8(*bytes)) {
    return std::unexpected(CoreError::io_message("stream did not contain valid UTF-8").at_file(path));
  }
  return bytes;
}

namespace {

// The folder that holds the nearest ".gantrywell" above `path`, else the
// folder `path` lies in.
std::filesystem::path project_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  for (std::filesystem::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (p.filename() == ".gantrywell") return p.parent_path().empty() ? "." : p.parent_path();
  }
  return folder.empty() ? "." : folder;
}

// realpath(3): every link of `path` resolved; empty when that fails.
std::string resolved(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

Result<std::string> read_project_text(const std::filesystem::path& path, size_t max_bytes) {
  std::string target = resolved(path);
  if (target.empty()) return std::unexpected(CoreError::io(errno).at_file(path));
  std::string project = resolved(project_of(path));
  bool inside = !project.empty() && target.size() > project.size() && target.starts_with(project) &&
                (project == "/" || target[project.size()] == '/');
  if (!inside) {
    return std::unexpected(CoreError::io_message("a link to a file outside the project; not read").at_file(path));
  }
  // The resolved name holds no link, and none may have taken its place since.
  auto text = read_utf8_file(std::filesystem::path(target), max_bytes, /*no_follow=*/true);
  if (!text) {
    CoreError e = std::move(text.error());
    if (e.os_code == EFBIG) {
      e = CoreError::io_message(fmt::format("larger than {} MiB; not read", max_bytes >> 20));
    }
    e.place.clear();  // named by the path as given, not as resolved
    return std::unexpected(std::move(e).at_file(path));
  }
  return text;
}

}  // namespace gw::core
