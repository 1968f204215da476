/*
 * Judges a path by the text after its last dot, matched exactly against a fixed list or the
 * caller's.
 */
#include "gw/history/source_paths.h"

#include <algorithm>
#include <vector>

namespace gw::history {

namespace {

std::string_view extension_of(std::string_view path) {
  size_t dot = path.rfind('.');
  // Folders are not split off: "src.rs/README" yields "rs/README", which matches no plain
  // extension.
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

}  // namespace

std::span<const std::string> source_extensions() {
  // Built once and kept, so the returned span stays valid after the call.
  static const std::vector<std::string> list(kSourceExtensions.begin(), kSourceExtensions.end());
  return list;
}

bool is_source_path(std::string_view path) {
  std::string_view ext = extension_of(path);
  return std::find(kSourceExtensions.begin(), kSourceExtensions.end(), ext) != kSourceExtensions.end();
}

bool walk_counts_path(std::string_view path, std::span<const std::string> extensions) {
  if (extensions.empty()) return true;
  // Tested first, because "x.d.ts" has the extension "ts" and would pass.
  if (path.ends_with(".d.ts")) return false;
  if (path.find('.') == std::string_view::npos) return false;
  std::string_view ext = extension_of(path);
  return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& e) { return e == ext; });
}

}  // namespace gw::history
