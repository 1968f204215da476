/*
 * Counts, for each proposed module, the import edges that enter it from files it doesn't own,
 * split by whether they land on its first public entry or on another of its files. Each module
 * scans the whole graph, and modules without a known entry file or without such edges give no
 * record.
 */
#include "gw/spec/entry_usage.h"

namespace gw::spec {

std::vector<EntryUsage> count_entry_usage(std::span<const Module> modules, const core::Interner& paths,
                                          const core::CsrGraph& imports,
                                          std::span<const std::optional<uint32_t>> owners) {
  // A file beyond the end of `owners` counts as unowned, hence as outside any module.
  auto owner_of = [&](uint32_t file) -> std::optional<uint32_t> {
    return file < owners.size() ? owners[file] : std::nullopt;
  };
  std::vector<EntryUsage> usages;
  for (uint32_t j = 0; j < modules.size(); ++j) {
    const Module& module = modules[j];
    // Only the first entry is proposed; a later one never stands in for it.
    if (module.public_.empty()) continue;
    const std::string& entry = module.public_.front();
    std::optional<core::FileId> entry_file = paths.get(entry);
    if (!entry_file) continue;
    EntryUsage usage{module.name, entry, 0, 0};
    for (uint32_t from = 0; from < imports.node_count; ++from) {
      if (owner_of(from) == j) continue;
      for (uint32_t e = imports.row_begin(from); e < imports.row_end(from); ++e) {
        uint32_t to = imports.targets[e];
        if (owner_of(to) != j) continue;
        if (to == *entry_file) {
          ++usage.through;
        } else {
          ++usage.around;
        }
      }
    }
    if (usage.through + usage.around == 0) continue;
    usages.push_back(std::move(usage));
  }
  return usages;
}

}  // namespace gw::spec
