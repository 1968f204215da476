#include "gw/core/tree_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "gw/core/fd.h"
#include "gw/core/fs.h"

namespace gw::core {

namespace {

bool usable_component(std::string_view part) { return !part.empty() && part != "." && part != ".."; }

// False once the kernel has said it has no openat2 (or a filter forbids it).
std::atomic<bool> g_openat2{true};

// The file opened in one call that refuses every link on the way: -1 with
// errno set on failure, -2 when the call itself is not available.
int open_beneath(int dir, const std::string& relative) {
  if (!g_openat2.load(std::memory_order_relaxed)) return -2;
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    g_openat2.store(false, std::memory_order_relaxed);
    return -2;
  }
  return static_cast<int>(fd);
}

// The same, one component at a time, for kernels without openat2.
int open_by_components(Fd& dir, std::string_view relative) {
  while (true) {
    size_t slash = relative.find('/');
    std::string part(relative.substr(0, slash));
    if (slash == std::string_view::npos) {
      return ::openat(dir.fd, part.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    }
    Fd next{::openat(dir.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (next.fd < 0) return -1;
    dir = std::move(next);
    relative.remove_prefix(slash + 1);
  }
}

}  // namespace

namespace {

Result<std::string> read_beneath(const std::filesystem::path& root, std::string_view relative, size_t max_bytes) {
  if (relative.empty() || relative.front() == '/') return std::unexpected(CoreError::io(EINVAL));
  for (size_t start = 0; start <= relative.size();) {
    size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    if (!usable_component(relative.substr(start, slash - start))) return std::unexpected(CoreError::io(EINVAL));
    start = slash + 1;
  }
  Fd dir{::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return std::unexpected(CoreError::io(errno));
  int fd = open_beneath(dir.fd, std::string(relative));
  if (fd == -2) fd = open_by_components(dir, relative);
  if (fd < 0) return std::unexpected(CoreError::io(errno));
  Fd file{fd};
  return read_regular_fd(file.fd, max_bytes);
}

}  // namespace

Result<std::string> read_file_in_tree(const std::filesystem::path& root, std::string_view relative,
                                      size_t max_bytes) {
  auto bytes = read_beneath(root, relative, max_bytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()).at(relative));
  return bytes;
}

void use_openat2_for_testing(bool on) { g_openat2.store(on); }

}  // namespace gw::core
