// File reading and writing used everywhere: regular files only, whole files
// written atomically.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/error.h"
#include "gw/core/fd.h"

namespace gw::core {

/// The bytes of a regular file. Opened without blocking and checked after opening,
/// so a FIFO or device in the file's place is refused instead of hanging.
/// Symbolic links are followed unless `no_follow` is set. A file of more than
/// `max_bytes` is refused (EFBIG) before its bytes are held, also one that
/// grows past the limit while it is read; with `cut` it is not refused: its
/// first `max_bytes` bytes are given, no more are held, and `*cut` is set.
Result<std::string> read_regular_file(const std::filesystem::path& path, bool no_follow = false,
                                      size_t max_bytes = std::numeric_limits<size_t>::max(), bool* cut = nullptr);

/// The bytes of an open descriptor, which must be a regular file; the
/// descriptor stays open and is read from its current position. More than
/// `max_bytes` is refused (EFBIG), or, with `cut`, cut there as above.
Result<std::string> read_regular_fd(int fd, size_t max_bytes = std::numeric_limits<size_t>::max(),
                                    bool* cut = nullptr);

/// Writes `bytes` to `path` whole: a temporary file in the same folder, flushed
/// to disk, then renamed over the target. The target never holds a partial text.
/// The file gets the permission bits `mode` when given; otherwise a regular
/// file replaced keeps its bits, and a new one is made 0644 less the umask.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<mode_t> mode = std::nullopt);

/// Appends `bytes` to the end of `path`, creating the file (mode 0666 less the
/// umask) when it is missing. One write call in append mode where the system
/// allows, so that lines of processes appending at once never interleave; a
/// short write (a full disk) is finished by further calls. With `no_follow`,
/// a symbolic link in the file's place is refused (ELOOP) instead of written
/// through.
Result<void> append_file(const std::filesystem::path& path, std::string_view bytes, bool no_follow = false);

/// Creates `path` with `bytes` only when no file of that name exists (O_EXCL);
/// the text is written to a temporary file first and linked into place, so the
/// name never shows a partial text. Gives false when the name was already taken.
Result<bool> create_file_exclusive(const std::filesystem::path& path, std::string_view bytes);

/// True when `name` is that of a temporary file the two writers above make
/// beside their target ("<target>.tmp-<pid>-<number>"), which a write cut
/// short (a killed process, a lost power) leaves behind.
bool is_temp_file_name(std::string_view name);

/// The names in the open folder `dir` ("." and ".." left out), in the order
/// the folder gives them; the descriptor and its position stay the caller's.
/// A listing that cannot start, or breaks off part way, is an Io error: a
/// partial list is never given.
Result<std::vector<std::string>> list_folder_at(const Fd& dir);

/// Removes what writes cut short left in the open folder `dir`: the regular
/// files whose names are temporary (is_temp_file_name). A write in progress
/// makes the same names, so only a caller that keeps every writer of the
/// folder out (one holding its lock) may call it. Best effort: a file that
/// cannot be removed stays.
void remove_temp_files_at(const Fd& dir);

/// The three writers above, in the open folder `dir` (the file named by the
/// last part of `path`, which errors name).
Result<void> write_file_atomic_at(const Fd& dir, const std::filesystem::path& path, std::string_view bytes,
                                  std::optional<mode_t> mode = std::nullopt);
Result<bool> create_file_exclusive_at(const Fd& dir, const std::filesystem::path& path, std::string_view bytes);
Result<void> append_file_at(const Fd& dir, const std::filesystem::path& path, std::string_view bytes,
                            bool no_follow = false);

/// The bytes of the regular file named by the last part of `path` in the open
/// folder `dir`, as read_regular_file reads them, but a symbolic link in its
/// place is refused (ELOOP), never followed. Errors name `path`.
Result<std::string> read_regular_file_at(const Fd& dir, const std::filesystem::path& path,
                                         size_t max_bytes = std::numeric_limits<size_t>::max());

/// The refusal to write through the symbolic link `link`, which names it.
CoreError written_through_link(const std::filesystem::path& link);

/// The folder `rel` below `root`, opened one level at a time without following
/// links; with `create`, each missing level is made first (mode 0755 less the
/// umask), the root too. A symbolic link on the way is refused with an error naming it, and
/// so is anything else that is no folder; `rel` may not climb with "..".
Result<Fd> open_folder_below(const std::filesystem::path& root, const std::filesystem::path& rel, bool create);

/// The same from the open folder `dir`, whose path errors give as `shown`:
/// a folder further down is reached without walking again what is above it.
Result<Fd> open_folder_below(const Fd& dir, const std::filesystem::path& shown, const std::filesystem::path& rel,
                             bool create);

/// The writers for the files a project keeps below its root: the folders of
/// `rel` are opened (and made) by open_folder_below, so that nothing is ever
/// written through a link, neither a linked folder nor, for appends, a linked
/// file. Errors name `root / rel`.
Result<void> write_file_atomic_below(const std::filesystem::path& root, const std::filesystem::path& rel,
                                     std::string_view bytes, std::optional<mode_t> mode = std::nullopt);
Result<bool> create_file_exclusive_below(const std::filesystem::path& root, const std::filesystem::path& rel,
                                         std::string_view bytes);
Result<void> append_file_below(const std::filesystem::path& root, const std::filesystem::path& rel,
                               std::string_view bytes);

/// Waits for and takes an exclusive advisory lock (flock) on the folder `rel`
/// below `root`, reached as open_folder_below reaches it, never through a
/// link; it must exist, unless `create` makes it (and every missing level)
/// first. Held while the descriptor lives. The lock belongs to the
/// descriptor: a second lock in the same process waits for the first.
Result<Fd> lock_folder_below(const std::filesystem::path& root, const std::filesystem::path& rel,
                             bool create = false);

}  // namespace gw::core
