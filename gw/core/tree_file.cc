#include "gw/core/tree_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "gw/core/fs.h"

namespace gw::core {

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool usable_component(std::string_view part) { return !part.empty() && part != "." && part != ".."; }

}  // namespace

Result<std::string> read_file_in_tree(const std::filesystem::path& root, std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return std::unexpected(CoreError::io(EINVAL));
  Fd dir{::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return std::unexpected(CoreError::io(errno));
  while (true) {
    size_t slash = relative.find('/');
    std::string part(relative.substr(0, slash));
    if (!usable_component(part)) return std::unexpected(CoreError::io(EINVAL));
    if (slash == std::string_view::npos) {
      Fd file{::openat(dir.fd, part.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
      if (file.fd < 0) return std::unexpected(CoreError::io(errno));
      return read_regular_fd(file.fd);
    }
    Fd next{::openat(dir.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (next.fd < 0) return std::unexpected(CoreError::io(errno));
    dir = std::move(next);
    relative.remove_prefix(slash + 1);
  }
}

}  // namespace gw::core
