// Completing the data folder's ignore list, never through a link and never losing a line.
#include "gw/engine/founding/data_dir.h"

#include <cerrno>
#include <string>

#include "gw/core/fs.h"
#include "gw/core/lines.h"
#include "gw/core/white_space.h"
#include "gw/engine/files/project_files.h"

namespace gw::engine {

void init_data_dir(const std::filesystem::path& root) {
  // A linked data folder, or a linked list in it, is neither read nor written.
  auto folder = core::open_folder_below(root, data_dir(root).lexically_relative(root), false);
  if (!folder) return;
  std::filesystem::path path = data_dir(root) / ".gitignore";
  std::string text;
  if (auto bytes = core::read_regular_file_at(*folder, path)) {
    text = std::move(*bytes);
  } else if (bytes.error().os_code != ENOENT) {
    // Replacing a file that could not be read would lose what a person wrote.
    return;
  }
  std::array<bool, kIgnoredDataFiles.size()> present{};
  core::for_each_line(text, [&](std::string_view line) {
    std::string_view trimmed = core::trim_white_space(line);
    for (size_t i = 0; i < kIgnoredDataFiles.size(); ++i) {
      if (trimmed == kIgnoredDataFiles[i]) present[i] = true;
    }
  });
  std::string added;
  for (size_t i = 0; i < kIgnoredDataFiles.size(); ++i) {
    if (present[i]) continue;
    added += kIgnoredDataFiles[i];
    added += '\n';
  }
  if (added.empty()) return;
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  text += added;
  (void)core::write_file_atomic_at(*folder, path, text);
}

}  // namespace gw::engine
