#include "gw/core/fs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "gw/core/fd.h"

namespace gw::core {

namespace {

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(CoreError::io(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::string temp_name(const std::filesystem::path& path) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 1000000007);
}

// Writes `bytes` to a fresh temporary file beside `path` and syncs it.
Result<std::string> write_temp(const std::filesystem::path& path, std::string_view bytes) {
  std::string tmp = temp_name(path);
  Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
  if (f.fd < 0) return std::unexpected(CoreError::io(errno));
  auto fail = [&](int err) {
    ::unlink(tmp.c_str());
    return std::unexpected(CoreError::io(err));
  };
  if (auto w = write_all(f.fd, bytes); !w) {
    ::unlink(tmp.c_str());
    return std::unexpected(w.error());
  }
  if (::fsync(f.fd) != 0) return fail(errno);
  return tmp;
}

void sync_parent(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, bool no_follow, size_t max_bytes) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
  Fd f{::open(path.c_str(), flags)};
  if (f.fd < 0) return std::unexpected(CoreError::io(errno).at_file(path));
  auto bytes = read_regular_fd(f.fd, max_bytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()).at_file(path));
  return bytes;
}

Result<std::string> read_regular_fd(int fd, size_t max_bytes) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(CoreError::io(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(CoreError::io(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    // A FIFO, socket or device: the system's words for EINVAL would not say so.
    CoreError e = CoreError::io(EINVAL);
    e.detail = "not a regular file (a FIFO, socket or device)";
    return std::unexpected(std::move(e));
  }
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return std::unexpected(CoreError::io(EFBIG));
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(CoreError::io(errno));
    }
    if (n == 0) break;
    if (static_cast<size_t>(n) > max_bytes - out.size()) return std::unexpected(CoreError::io(EFBIG));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  auto tmp = write_temp(path, bytes);
  if (!tmp) return std::unexpected(std::move(tmp.error()).at_file(path));
  if (::rename(tmp->c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp->c_str());
    return std::unexpected(CoreError::io(err).at_file(path));
  }
  sync_parent(path);
  return {};
}

Result<void> append_file(const std::filesystem::path& path, std::string_view bytes, bool no_follow) {
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
  Fd f{::open(path.c_str(), flags, 0666)};
  if (f.fd < 0) return std::unexpected(CoreError::io(errno).at_file(path));
  auto written = write_all(f.fd, bytes);
  if (!written) return std::unexpected(std::move(written.error()).at_file(path));
  return written;
}

Result<bool> create_file_exclusive(const std::filesystem::path& path, std::string_view bytes) {
  auto tmp = write_temp(path, bytes);
  if (!tmp) return std::unexpected(std::move(tmp.error()).at_file(path));
  // link() fails with EEXIST when the name is taken, atomically.
  int rc = ::link(tmp->c_str(), path.c_str());
  int err = errno;
  ::unlink(tmp->c_str());
  if (rc != 0) {
    if (err == EEXIST) return false;
    return std::unexpected(CoreError::io(err).at_file(path));
  }
  sync_parent(path);
  return true;
}

Result<Fd> lock_folder(const std::filesystem::path& path) {
  Fd fd{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (fd.fd < 0) return std::unexpected(CoreError::io(errno).at_file(path));
  while (::flock(fd.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(CoreError::io(errno).at_file(path));
  }
  return fd;
}

}  // namespace gw::core
