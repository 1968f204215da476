// The texts of project files as the behaviour analysis and the test guards
// read them: absent, never an error, when a file cannot be read, is not UTF-8,
// or is a symbolic link. A link is never followed, in the work tree or at a
// revision, so a link planted in the project cannot make us read (and report
// on) a file outside it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

struct git_repository;

namespace gw::look {

/// The text of the project file at `relative` below the project folder `root`.
/// A file of more than `max_bytes` is absent without its bytes being held,
/// and sets `too_large` when given.
std::optional<std::string> work_tree_text(const std::filesystem::path& root, std::string_view relative,
                                          size_t max_bytes = std::numeric_limits<size_t>::max(),
                                          bool* too_large = nullptr);

/// The text of the repository path `repo_path` at `revision`; absent without a
/// repository. A blob of more than `max_bytes` is absent without being
/// loaded (its size is read from the object's header), and sets `too_large`
/// when given.
std::optional<std::string> revision_text(git_repository* repo, const std::string& revision,
                                         const std::string& repo_path,
                                         size_t max_bytes = std::numeric_limits<size_t>::max(),
                                         bool* too_large = nullptr);

}  // namespace gw::look
