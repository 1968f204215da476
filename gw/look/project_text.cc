/*
 * Reads text from the work tree or from a git revision. Both ways fetch size-limited bytes first
 * and then turn away what is not UTF-8.
 */
#include "gw/look/project_text.h"

#include <cerrno>

#include "gw/core/paths.h"
#include "gw/core/tree_file.h"
#include "gw/history/repo.h"

namespace gw::look {

std::optional<std::string> work_tree_text(const std::filesystem::path& root, std::string_view relative,
                                          size_t max_bytes, bool* too_large) {
  auto bytes = core::read_file_in_tree(root, relative, max_bytes);
  if (!bytes) {
    // Only EFBIG raises the flag; other failures leave it as it was, so the caller must clear it
    // before the call.
    if (too_large != nullptr && bytes.error().os_code == EFBIG) *too_large = true;
    return std::nullopt;
  }
  if (!core::is_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> revision_text(git_repository* repo, const std::string& revision,
                                         const std::string& repo_path, size_t max_bytes, bool* too_large) {
  if (repo == nullptr) return std::nullopt;
  auto bytes = history::regular_file_at_revision(repo, revision, repo_path, max_bytes, too_large);
  if (!bytes || !core::is_utf8(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace gw::look
