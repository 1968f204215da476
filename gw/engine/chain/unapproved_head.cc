// Telling a stack cut short before its approval from a spec rewritten without one.
#include "gw/engine/chain/unapproved_head.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>

#include "gw/core/text_file.h"
#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/text_digest.h"
#include "gw/engine/files/time_text.h"
#include "gw/spec/read.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

// When a file was last written, to the nanosecond; none when it cannot be examined.
std::optional<timespec> modified(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

// Whether the approval on record was written before the revision `head`.
// Stacking stamps the revision, then approves, so the lock a finished stack
// wrote never reads earlier than its revision. Both texts count whole
// seconds, and a stack takes milliseconds: within one second only the files
// themselves can tell which came last.
bool approved_before(const SpecLock& lock, const fs::path& lock_path, const RevisionEntry& head) {
  std::optional<int64_t> approved = time_text_seconds(lock.approved_at);
  std::optional<int64_t> stacked = time_text_seconds(head.revision.at);
  if (!approved || !stacked) return false;
  if (*approved != *stacked) return *approved < *stacked;
  std::optional<timespec> lock_written = modified(lock_path), head_written = modified(head.path);
  if (!lock_written || !head_written) return false;
  return std::pair{lock_written->tv_sec, lock_written->tv_nsec} < std::pair{head_written->tv_sec, head_written->tv_nsec};
}

}  // namespace

std::optional<uint32_t> unapproved_head(const fs::path& root, std::span<const RevisionEntry> chain) {
  // The origin is kept by an approval itself, never left behind by a stack.
  if (chain.empty() || find_broken_link(chain) || chain.back().version == 0) return std::nullopt;
  const fs::path lock_path = spec_lock_file(root);
  auto lock = read_spec_lock(lock_path);
  if (!lock) return std::nullopt;
  auto live_text = core::read_project_text(spec_file(root));
  if (!live_text || text_digest(*live_text) == lock->spec_digest) return std::nullopt;
  auto live = spec::parse_spec_text(std::move(*live_text));
  if (!live) return std::nullopt;
  const RevisionEntry& head = chain.back();
  if (canonical_digest(*live) != head.digest) return std::nullopt;
  if (!approved_before(*lock, lock_path, head)) return std::nullopt;
  return head.version;
}

}  // namespace gw::engine
