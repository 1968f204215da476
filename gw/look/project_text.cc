#include "gw/look/project_text.h"

#include "gw/core/paths.h"
#include "gw/core/tree_file.h"
#include "gw/history/repo.h"

namespace gw::look {

std::optional<std::string> work_tree_text(const std::filesystem::path& root, std::string_view relative) {
  auto bytes = core::read_file_in_tree(root, relative);
  if (!bytes || !core::is_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> revision_text(git_repository* repo, const std::string& revision,
                                         const std::string& repo_path) {
  if (repo == nullptr) return std::nullopt;
  auto bytes = history::regular_file_at_revision(repo, revision, repo_path);
  if (!bytes || !core::is_utf8(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace gw::look
