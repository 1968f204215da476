/*
 * Reads, lists, locks and writes files. Replacing or creating a file fills a temporary file in the
 * same folder, then renames or links it to the final name, so a reader never finds half-written
 * content there. The _at functions do this work in an open folder and take only the last name from
 * the path, which otherwise serves error texts. Plain-path writers open the parent as named, links
 * followed; the _below functions walk down from a root one folder at a time and refuse links on
 * the way.
 */
#include "gw/core/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>

#include "gw/core/fd.h"

namespace gw::core {

namespace {

// write may take fewer bytes than it was given, so the loop goes on with the rest, and starts
// again when a signal interrupts it. After an error, part of the bytes may already be in the file.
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

constexpr std::string_view kTempMark = ".tmp-";

// Keep in step with is_temp_file_name.
std::string temp_name(std::string_view name) {
  // One generator per thread, seeded once, so threads need no lock here.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::string(name) + std::string(kTempMark) + std::to_string(::getpid()) + "-" +
         std::to_string(rng() % 1000000007);
}

// Empty text does not count as digits, so "a.tmp--5" is not taken for a temporary file.
bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Writes `bytes` to a fresh temporary file beside `name` in folder `dir` and
// syncs it; gives the temporary file's name. With `mode`, the file gets
// exactly those permission bits.
Result<std::string> write_temp(int dir, std::string_view name, std::string_view bytes,
                               std::optional<mode_t> mode = std::nullopt) {
  std::string tmp = temp_name(name);
  // O_EXCL makes the call fail when the name is taken, even by a link, so an existing file is
  // never overwritten.
  Fd f{::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (f.fd < 0) return std::unexpected(CoreError::io(errno));
  // Takes the error number as an argument, read before unlinkat can change errno.
  auto fail = [&](int err) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return std::unexpected(CoreError::io(err));
  };
  // The mode given to openat is cut by the process's umask; fchmod is not, which is how the bits
  // become exact.
  if (mode) {
    int rc;
    do rc = ::fchmod(f.fd, *mode); while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(errno);
  }
  if (auto w = write_all(f.fd, bytes); !w) return fail(w.error().os_code);
  // Synced before the caller gives the file its final name, so after a crash that name does not
  // stand for content that never reached the disk.
  if (::fsync(f.fd) != 0) return fail(errno);
  return tmp;
}

// The folder a path's file lies in, opened as the path names it (links followed).
Result<Fd> open_parent(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  // A bare file name such as "a.txt" has an empty parent, which open would refuse.
  if (dir.empty()) dir = ".";
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) return std::unexpected(CoreError::io(errno).at_file(path));
  return d;
}

}  // namespace

// Undoes temp_name: in "a.json.tmp-12-34" the mark is at 6, the tail is "12-34", and both sides of
// its first dash are digits. The last mark counts, as the target's own name may contain one. A
// mark at 0 has no target name before it and is refused.
bool is_temp_file_name(std::string_view name) {
  const size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  const std::string_view tail = name.substr(mark + kTempMark.size());
  const size_t dash = tail.find('-');
  return dash != std::string_view::npos && all_digits(tail.substr(0, dash)) && all_digits(tail.substr(dash + 1));
}

Result<std::vector<std::string>> list_folder_at(const Fd& dir) {
  // The listing gets a descriptor of its own, with its own position:
  // closedir closes it.
  const int listed = ::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return std::unexpected(CoreError::io(errno));
  DIR* d = ::fdopendir(listed);
  if (d == nullptr) {
    // When fdopendir fails the descriptor is still ours to close; the number is saved first
    // because close may change errno.
    const int err = errno;
    ::close(listed);
    return std::unexpected(CoreError::io(err));
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved before closedir can overwrite it.
  const int err = errno;
  ::closedir(d);
  if (err != 0) return std::unexpected(CoreError::io(err));
  return names;
}

// Best effort: a folder that cannot be listed or a file that cannot be removed is passed over
// without an error.
void remove_temp_files_at(const Fd& dir) {
  auto names = list_folder_at(dir);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!is_temp_file_name(name)) continue;
    // Only regular files go; a folder or link that happens to have such a name stays.
    struct stat st{};
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(dir.fd, name.c_str(), 0);
    }
  }
}

Result<std::string> read_regular_file(const std::filesystem::path& path, bool no_follow, size_t max_bytes,
                                      bool* cut) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here; with it the open
  // returns and read_regular_fd can refuse the FIFO.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
  Fd f{::open(path.c_str(), flags)};
  if (f.fd < 0) return std::unexpected(CoreError::io(errno).at_file(path));
  auto bytes = read_regular_fd(f.fd, max_bytes, cut);
  if (!bytes) return std::unexpected(std::move(bytes.error()).at_file(path));
  return bytes;
}

Result<std::string> read_regular_file_at(const Fd& dir, const std::filesystem::path& path, size_t max_bytes) {
  // Only the last name of `path` is opened, so `dir` must already be the folder it lies in.
  Fd f{::openat(dir.fd, path.filename().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(CoreError::io(errno).at_file(path));
  auto bytes = read_regular_fd(f.fd, max_bytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()).at_file(path));
  return bytes;
}

Result<std::string> read_regular_fd(int fd, size_t max_bytes, bool* cut) {
  struct stat st{};
  // Asks the open descriptor rather than the path, so the file checked is the file read, even if
  // the name is given to another one meanwhile.
  if (::fstat(fd, &st) != 0) return std::unexpected(CoreError::io(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(CoreError::io(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    // A FIFO, socket or device: the system's words for EINVAL would not say so.
    CoreError e = CoreError::io(EINVAL);
    e.detail = "not a regular file (a FIFO, socket or device)";
    return std::unexpected(std::move(e));
  }
  // `cut` chooses what happens to a file over the limit: with it the first max_bytes are returned
  // and the flag is set, without it the call fails with EFBIG.
  if (cut != nullptr) *cut = false;
  // Refuses early by the size on record; the check in the loop is still needed for a file that
  // grows while it is read.
  if (static_cast<uint64_t>(st.st_size) > max_bytes && cut == nullptr) return std::unexpected(CoreError::io(EFBIG));
  std::string out;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), max_bytes)));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(CoreError::io(errno));
    }
    if (n == 0) break;
    // `out` never exceeds max_bytes, so the subtraction cannot wrap. With a limit of 100, a file
    // of 150 bytes gives 150 > 100 and is cut to 100, while one of exactly 100 passes whole and is
    // not marked as cut.
    if (static_cast<size_t>(n) > max_bytes - out.size()) {
      if (cut == nullptr) return std::unexpected(CoreError::io(EFBIG));
      out.append(buf, max_bytes - out.size());
      *cut = true;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
    // A short read that ends where the file ended when it was looked at is
    // its end: a small file costs one read, not a second one to find nothing.
    if (static_cast<size_t>(n) < sizeof buf && out.size() == static_cast<size_t>(st.st_size)) break;
  }
  return out;
}

// The temporary file must be in the same folder as the target, because a rename works only within
// one file system.
Result<void> write_file_atomic_at(const Fd& dir, const std::filesystem::path& path, std::string_view bytes,
                                  std::optional<mode_t> mode) {
  std::string name = path.filename().string();
  if (!mode) {
    // A file replaced keeps its permission bits (a private file stays private).
    struct stat st{};
    // When the target is missing, or is a link, `mode` stays unset and the new file gets 0644 less
    // the umask.
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      mode = st.st_mode & 0777;
    }
  }
  auto tmp = write_temp(dir.fd, name, bytes, mode);
  if (!tmp) return std::unexpected(std::move(tmp.error()).at_file(path));
  // rename replaces the entry itself: a link in the target's place is replaced, never written through.
  if (::renameat(dir.fd, tmp->c_str(), dir.fd, name.c_str()) != 0) {
    // Kept before the cleanup, which may change errno.
    int err = errno;
    ::unlinkat(dir.fd, tmp->c_str(), 0);
    return std::unexpected(CoreError::io(err).at_file(path));
  }
  ::fsync(dir.fd);
  return {};
}

// Gives true when the file was made and false when the name was taken, which is not an error. A
// rename would replace an existing file, so the finished temporary file is linked to the name
// instead.
Result<bool> create_file_exclusive_at(const Fd& dir, const std::filesystem::path& path, std::string_view bytes) {
  std::string name = path.filename().string();
  auto tmp = write_temp(dir.fd, name, bytes);
  if (!tmp) return std::unexpected(std::move(tmp.error()).at_file(path));
  // link() fails with EEXIST when the name is taken, atomically; a dangling link counts as taken.
  int rc = ::linkat(dir.fd, tmp->c_str(), dir.fd, name.c_str(), 0);
  // The temporary name goes in either case: after a successful link the content lives on under the
  // final name.
  int err = errno;
  ::unlinkat(dir.fd, tmp->c_str(), 0);
  if (rc != 0) {
    if (err == EEXIST) return false;
    return std::unexpected(CoreError::io(err).at_file(path));
  }
  ::fsync(dir.fd);
  return true;
}

Result<void> append_file_at(const Fd& dir, const std::filesystem::path& path, std::string_view bytes, bool no_follow) {
  // Bytes go straight into the file at its current end, with no temporary file, so a failure
  // midway leaves what was already written.
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
  Fd f{::openat(dir.fd, path.filename().c_str(), flags, 0666)};
  if (f.fd < 0) return std::unexpected(CoreError::io(errno).at_file(path));
  auto written = write_all(f.fd, bytes);
  if (!written) return std::unexpected(std::move(written.error()).at_file(path));
  return written;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<mode_t> mode) {
  auto dir = open_parent(path);
  if (!dir) return std::unexpected(std::move(dir.error()));
  return write_file_atomic_at(*dir, path, bytes, mode);
}

Result<void> append_file(const std::filesystem::path& path, std::string_view bytes, bool no_follow) {
  auto dir = open_parent(path);
  if (!dir) return std::unexpected(std::move(dir.error()));
  return append_file_at(*dir, path, bytes, no_follow);
}

Result<bool> create_file_exclusive(const std::filesystem::path& path, std::string_view bytes) {
  auto dir = open_parent(path);
  if (!dir) return std::unexpected(std::move(dir.error()));
  return create_file_exclusive_at(*dir, path, bytes);
}

CoreError written_through_link(const std::filesystem::path& link) {
  return CoreError::io_message("a symbolic link; nothing is written through it").at_file(link);
}

Result<Fd> open_folder_below(const std::filesystem::path& root, const std::filesystem::path& rel, bool create) {
  // The root is the caller's, used as given: links followed, made when missing.
  const char* top = root.empty() ? "." : root.c_str();
  Fd dir{::open(top, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0 && errno == ENOENT && create) {
    // The result is not looked at: if the folder could not be made, the second open fails and its
    // errno is reported.
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    dir = Fd{::open(top, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  }
  if (dir.fd < 0) return std::unexpected(CoreError::io(errno).at_file(root));
  if (rel.empty()) return dir;
  return open_folder_below(dir, root, rel, create);
}

Result<Fd> open_folder_below(const Fd& from, const std::filesystem::path& from_shown, const std::filesystem::path& rel,
                             bool create) {
  // Stays at -1 until a first folder is opened: until then steps start at `from`, and at the end
  // it shows that `rel` named no folder.
  Fd dir;
  std::filesystem::path shown = from_shown;
  for (const std::filesystem::path& part : rel) {
    // A trailing slash gives an empty last part, which names nothing.
    if (part.empty() || part == ".") continue;
    shown /= part;
    // Either kind of part would leave the folder reached so far: ".." goes up, and a root such as
    // "/" starts over.
    if (part == ".." || part.has_root_path()) return std::unexpected(CoreError::io(EINVAL).at_file(shown));
    const int at = dir.fd < 0 ? from.fd : dir.fd;
    // Made without looking first, so another process making the same folder does no harm; what an
    // existing name really is gets settled by the open below.
    if (create && ::mkdirat(at, part.c_str(), 0755) != 0 && errno != EEXIST) {
      return std::unexpected(CoreError::io(errno).at_file(shown));
    }
    Fd next{::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (next.fd < 0) {
      // Saved because fstatat may change errno. Opening a link this way can give ELOOP or ENOTDIR,
      // and ENOTDIR also stands for a plain file, so fstatat decides which message fits.
      int err = errno;
      struct stat st{};
      if ((err == ELOOP || err == ENOTDIR) && ::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        return std::unexpected(written_through_link(shown));
      }
      return std::unexpected(CoreError::io(err).at_file(shown));
    }
    // Moving swaps the two descriptors, so the folder above is closed when `next` goes out of
    // scope.
    dir = std::move(next);
  }
  if (dir.fd < 0) {
    // `rel` names no folder below `from`: it is given as a descriptor of its own.
    dir = Fd{::openat(from.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return std::unexpected(CoreError::io(errno).at_file(shown));
  }
  return dir;
}

Result<void> write_file_atomic_below(const std::filesystem::path& root, const std::filesystem::path& rel,
                                     std::string_view bytes, std::optional<mode_t> mode) {
  // Missing folders on the way are made; for a bare file name the parent is empty and the root
  // itself is used.
  auto dir = open_folder_below(root, rel.parent_path(), true);
  if (!dir) return std::unexpected(std::move(dir.error()));
  return write_file_atomic_at(*dir, root / rel, bytes, mode);
}

Result<bool> create_file_exclusive_below(const std::filesystem::path& root, const std::filesystem::path& rel,
                                         std::string_view bytes) {
  auto dir = open_folder_below(root, rel.parent_path(), true);
  if (!dir) return std::unexpected(std::move(dir.error()));
  return create_file_exclusive_at(*dir, root / rel, bytes);
}

Result<void> append_file_below(const std::filesystem::path& root, const std::filesystem::path& rel,
                               std::string_view bytes) {
  auto dir = open_folder_below(root, rel.parent_path(), true);
  if (!dir) return std::unexpected(std::move(dir.error()));
  // The walk refuses links among the folders and no_follow refuses one in the file's own place.
  return append_file_at(*dir, root / rel, bytes, /*no_follow=*/true);
}

// Waits until no one else holds the folder's lock. The lock belongs to the returned descriptor and
// ends when that is closed, so the caller must keep the Fd for as long as the lock is needed.
Result<Fd> lock_folder_below(const std::filesystem::path& root, const std::filesystem::path& rel, bool create) {
  auto fd = open_folder_below(root, rel, create);
  if (!fd) return fd;
  while (::flock(fd->fd, LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(CoreError::io(errno).at_file(root / rel));
  }
  return fd;
}

}  // namespace gw::core
