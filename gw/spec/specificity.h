// Which of several overlapping layers or modules a file belongs to: entries
// are tried most specific first, where specificity is the longest folder
// among an entry's globs. Nothing here parses glob syntax; it cuts text.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gw::spec {

/// The largest byte length of a glob's folder (glob_folder) among the globs at
/// `index` of the entry list; 0 for an entry without globs. `index` must be in
/// range.
size_t module_specificity(std::span<const std::vector<std::string>> entries, size_t index);

/// The indexes of the entries, most specific first; equal specificity keeps
/// spec order. Serves layers and modules alike.
std::vector<size_t> modules_by_specificity(std::span<const std::vector<std::string>> entries);

/// The entry list of layers or modules: each one's `paths`, in spec order.
template <typename Entry>
std::vector<std::vector<std::string>> entry_globs(const std::vector<Entry>& entries) {
  std::vector<std::vector<std::string>> out;
  out.reserve(entries.size());
  for (const Entry& e : entries) out.push_back(e.paths);
  return out;
}

}  // namespace gw::spec
