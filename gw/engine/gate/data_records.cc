// Records of the data folder found where a write lands, through the links their readers follow.
#include "gw/engine/gate/data_records.h"

#include <array>
#include <system_error>

#include "gw/core/paths.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/toml_files.h"
#include "gw/engine/gate/backflow.h"

namespace gw::engine {

namespace fs = std::filesystem;

std::optional<RecordWrite> record_written(const fs::path& root, std::string_view name, const fs::path& place,
                                          bool (*listed_name)(std::string_view)) {
  const fs::path own = data_dir(root) / name;
  const std::string shown = std::string(kDataFolderName) + "/" + std::string(name);
  if (std::optional<fs::path> resolved = resolved_path(own)) {
    if (std::optional<std::string> below = relative_slash_path(*resolved, place)) {
      if (below->empty()) return RecordWrite{shown, false};
      return RecordWrite{shown + "/" + *below, below->find('/') == std::string::npos};
    }
  }
  if (listed_name == nullptr) return std::nullopt;
  // A file listed in the folder that is itself a link lands where it leads.
  std::error_code ec;
  fs::directory_iterator it(own, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string entry = it->path().filename().native();
    if (!listed_name(entry) || !it->is_symlink(ec)) continue;
    if (resolved_path(it->path()) == place) return RecordWrite{shown + "/" + core::path_to_slash_string(entry), true};
  }
  return std::nullopt;
}

std::optional<std::string> kept_record_written(const fs::path& root, const fs::path& place) {
  for (std::string_view file : std::array<std::string_view, 2>{"spec.lock", "baseline.toml"}) {
    if (auto record = record_written(root, file, place)) return std::move(record->path);
  }
  // A revision file is listed as the chain's reader lists it.
  if (auto record = record_written(root, "spec", place, is_toml_name)) return std::move(record->path);
  return std::nullopt;
}

}  // namespace gw::engine
