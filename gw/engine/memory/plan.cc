// Cutting the work plan: regions from slice and module folders, their dependencies and waves.
#include "gw/engine/memory/plan.h"

#include <algorithm>
#include <bit>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "gw/i18n/catalog.h"
#include "gw/spec/globs.h"

namespace gw::engine {

namespace {

using Prefixes = std::unordered_map<std::string_view, uint32_t>;

/// Calls f with every leading part of `path` that ends in '/', shortest
/// first. A prefix ending in '/' is a leading part of a path exactly when it is
/// one of these, so prefix tests become lookups.
template <typename F>
void for_each_folder_prefix(std::string_view path, F&& f) {
  for (size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1)) {
    f(path.substr(0, at + 1));
  }
}

/// Rows of one bit per region, ceil(R / 64) words each.
class BitRows {
 public:
  BitRows(size_t rows, size_t bits) : words_((bits + 63) / 64), data_(rows * words_, 0) {}

  size_t words() const { return words_; }
  uint64_t* row(size_t r) { return data_.data() + r * words_; }
  const uint64_t* row(size_t r) const { return data_.data() + r * words_; }
  bool test(size_t r, size_t bit) const { return (row(r)[bit / 64] >> (bit % 64) & 1) != 0; }
  void set(size_t r, size_t bit) { row(r)[bit / 64] |= uint64_t{1} << (bit % 64); }
  void or_into(size_t r, const uint64_t* from) {
    uint64_t* to = row(r);
    for (size_t w = 0; w < words_; ++w) to[w] |= from[w];
  }
  /// Calls f with every set bit of row r, in ascending order.
  template <typename F>
  void for_each_bit(size_t r, F&& f) const {
    const uint64_t* bits = row(r);
    for (size_t w = 0; w < words_; ++w) {
      for (uint64_t word = bits[w]; word != 0; word &= word - 1) f(w * 64 + std::countr_zero(word));
    }
  }

 private:
  size_t words_;
  std::vector<uint64_t> data_;
};

/// The cut into regions: slice regions, module regions, enclosing regions
/// dropped, labels, order.
std::vector<PlanRegion> cut_regions(const core::Interner& files, const spec::Spec& spec) {
  // Slice folders, each rule's prefix once; a folder named twice is one.
  std::vector<std::string> slice_prefixes;
  std::vector<std::string> slice_folders;  // per rule
  std::unordered_map<std::string, size_t, core::StringHash, std::equal_to<>> slice_of;
  std::vector<size_t> rule_slice;
  for (const spec::Rule& rule : spec.rules) {
    const auto* isolation = std::get_if<spec::SliceIsolation>(&rule);
    if (isolation == nullptr) continue;
    std::string folder(spec::glob_folder(isolation->scope));
    std::string prefix = folder + "/";
    auto [it, fresh] = slice_of.try_emplace(prefix, slice_prefixes.size());
    if (fresh) slice_prefixes.push_back(prefix);
    rule_slice.push_back(it->second);
    slice_folders.push_back(std::move(folder));
  }

  // One pass over the files: the children of each slice folder with their
  // files, and the number of files under every folder.
  std::vector<std::map<std::string, uint64_t>> children(slice_prefixes.size());
  std::unordered_map<std::string_view, uint64_t> under;
  files.for_each([&](core::FileId, std::string_view path) {
    for_each_folder_prefix(path, [&](std::string_view prefix) {
      ++under[prefix];
      if (slice_of.empty()) return;
      auto slice = slice_of.find(prefix);
      if (slice == slice_of.end()) return;
      std::string_view rest = path.substr(prefix.size());
      size_t slash = rest.find('/');
      if (slash != std::string_view::npos) ++children[slice->second][std::string(rest.substr(0, slash))];
    });
  });
  auto files_under = [&](std::string_view prefix) -> uint64_t {
    auto it = under.find(prefix);
    return it == under.end() ? 0 : it->second;
  };

  std::vector<PlanRegion> regions;
  std::unordered_set<std::string> made;  // every prefix of a region so far
  for (size_t r = 0; r < rule_slice.size(); ++r) {
    for (const auto& [child, count] : children[rule_slice[r]]) {
      std::string name = slice_folders[r] + "/" + child;
      std::string prefix = name + "/";
      // A second rule on the same folder would make the same regions again:
      // two agents on one folder.
      if (!made.insert(prefix).second) continue;
      regions.push_back({.name = std::move(name),
                         .prefixes = {std::move(prefix)},
                         .files = count,
                         .source = std::string(kSliceSource),
                         .label = child});
    }
  }

  for (const spec::Module& module : spec.modules) {
    std::vector<std::string> kept;
    for (const std::string& glob : module.paths) {
      std::string_view folder = spec::glob_folder(glob);
      if (folder.empty() || folder == "*") continue;
      std::string prefix = std::string(folder) + "/";
      bool in_slice = std::any_of(slice_prefixes.begin(), slice_prefixes.end(),
                                  [&](const std::string& s) { return prefix.starts_with(s); });
      if (in_slice || made.contains(prefix) || std::find(kept.begin(), kept.end(), prefix) != kept.end()) continue;
      kept.push_back(std::move(prefix));
    }
    if (kept.empty()) continue;
    std::sort(kept.begin(), kept.end());
    // Prefixes ending in '/' either nest or share no file: count the outer ones.
    uint64_t count = 0;
    for (const std::string& prefix : kept) {
      bool nested = std::any_of(kept.begin(), kept.end(), [&](const std::string& outer) {
        return outer.size() < prefix.size() && prefix.starts_with(outer);
      });
      if (!nested) count += files_under(prefix);
    }
    if (count == 0) continue;
    for (const std::string& prefix : kept) made.insert(prefix);
    regions.push_back({.name = module.name,
                       .prefixes = std::move(kept),
                       .files = count,
                       .source = std::string(kModuleSource),
                       .label = module.name});
  }

  // A region one of whose prefixes leads any prefix (its own others included)
  // encloses other work and is dropped; all regions as cut take part.
  std::unordered_map<std::string_view, std::vector<uint32_t>> owners;
  for (uint32_t r = 0; r < regions.size(); ++r) {
    for (const std::string& prefix : regions[r].prefixes) owners[prefix].push_back(r);
  }
  std::vector<bool> dropped(regions.size(), false);
  for (const PlanRegion& region : regions) {
    for (const std::string& prefix : region.prefixes) {
      std::string_view inner = std::string_view(prefix).substr(0, prefix.size() - 1);
      for_each_folder_prefix(inner, [&](std::string_view leading) {
        auto it = owners.find(leading);
        if (it == owners.end()) return;
        for (uint32_t owner : it->second) dropped[owner] = true;
      });
    }
  }
  std::vector<PlanRegion> kept;
  for (size_t r = 0; r < regions.size(); ++r) {
    if (!dropped[r]) kept.push_back(std::move(regions[r]));
  }

  std::unordered_map<std::string, uint32_t> labels;
  for (const PlanRegion& region : kept) ++labels[region.label];
  for (PlanRegion& region : kept) {
    if (labels[region.label] > 1) region.label = region.name;
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const PlanRegion& a, const PlanRegion& b) { return a.name < b.name; });
  return kept;
}

/// Levels, by passes. A region sits above every region it depends on
/// that does not depend on it back; passes update in place until one changes
/// nothing, R passes at most.
std::vector<uint64_t> region_levels(const BitRows& sets, size_t count) {
  std::vector<std::vector<uint32_t>> below(count);
  for (size_t m = 0; m < count; ++m) {
    sets.for_each_bit(m, [&](size_t a) {
      if (a != m && !sets.test(a, m)) below[m].push_back(static_cast<uint32_t>(a));
    });
  }
  std::vector<uint64_t> level(count, 0);
  for (size_t pass = 0; pass < count; ++pass) {
    bool changed = false;
    for (size_t m = 0; m < count; ++m) {
      for (uint32_t a : below[m]) {
        if (level[a] + 1 > level[m]) {
          level[m] = level[a] + 1;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
  return level;
}

}  // namespace

Plan build_plan(const look::RepoAnalysis& analysis, const spec::Spec* spec, std::optional<uint64_t> agents) {
  return build_plan(analysis.extraction.files, analysis.structural_components, spec, agents);
}

Plan build_plan(const core::Interner& files, const graph::Components& components, const spec::Spec* spec,
                std::optional<uint64_t> agents) {
  Plan plan;
  if (spec == nullptr) {
    plan.why = std::string(i18n::lookup_message("plan.no-spec"));
    return plan;
  }
  plan.regions = cut_regions(files, *spec);
  const size_t count = plan.regions.size();
  if (count < 2) {
    plan.why = std::string(i18n::lookup_message("plan.too-few"));
    return plan;
  }
  plan.available = true;

  // Membership: the longest prefix a path begins with; of one prefix held by
  // two regions, the lower index.
  Prefixes owner;
  for (uint32_t r = 0; r < count; ++r) {
    for (const std::string& prefix : plan.regions[r].prefixes) owner.try_emplace(prefix, r);
  }
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> region_of(files.length(), kNone);
  files.for_each([&](core::FileId id, std::string_view path) {
    for_each_folder_prefix(path, [&](std::string_view prefix) {
      auto it = owner.find(prefix);
      if (it != owner.end()) region_of[id] = it->second;
    });
    if (region_of[id] == kNone) ++plan.unassigned;
  });

  // Reach rows per component: a component's own regions, then those of every
  // component it reaches. Reached components have lower numbers, so one pass
  // in ascending order finishes each row before it is read. Files of no
  // region set no bit but still pass reach through.
  const uint32_t component_count = components.count();
  BitRows reach(component_count, count);
  for (core::FileId id = 0; id < region_of.size() && id < components.component.size(); ++id) {
    if (region_of[id] != kNone) reach.set(components.component[id], region_of[id]);
  }
  const core::CsrGraph& condensation = components.condensation;
  for (uint32_t c = 0; c < component_count && c < condensation.node_count; ++c) {
    for (uint32_t e = condensation.row_begin(c); e < condensation.row_end(c); ++e) {
      reach.or_into(c, reach.row(condensation.targets[e]));
    }
  }

  // Dependency sets: the union of the rows of a region's files' components.
  BitRows sets(count, count);
  for (core::FileId id = 0; id < region_of.size() && id < components.component.size(); ++id) {
    if (region_of[id] != kNone) sets.or_into(region_of[id], reach.row(components.component[id]));
  }
  // Who depends on each region: the sets turned around.
  BitRows dependents(count, count);
  for (size_t m = 0; m < count; ++m) sets.for_each_bit(m, [&](size_t a) { dependents.set(a, m); });

  for (size_t r = 0; r < count; ++r) {
    std::vector<std::string> names;
    sets.for_each_bit(r, [&](size_t other) {
      if (other != r) names.push_back(plan.regions[other].name);
    });
    if (names.empty()) continue;
    std::sort(names.begin(), names.end());
    plan.depends.emplace_back(plan.regions[r].name, std::move(names));
  }

  // Groups per level: a region joins the first group of its level holding no
  // region it depends on and none depending on it.
  std::vector<uint64_t> level = region_levels(sets, count);
  std::map<uint64_t, std::vector<uint32_t>> by_level;
  for (uint32_t r = 0; r < count; ++r) by_level[level[r]].push_back(r);
  const size_t words = sets.words();
  const size_t chunk = agents ? std::max<uint64_t>(*agents, 1) : count;
  std::vector<uint64_t> conflict(words);
  for (const auto& [lvl, members] : by_level) {
    std::vector<std::vector<uint32_t>> groups;
    std::vector<uint64_t> masks;  // groups.size() rows of `words`
    for (uint32_t r : members) {
      for (size_t w = 0; w < words; ++w) conflict[w] = sets.row(r)[w] | dependents.row(r)[w];
      size_t g = 0;
      for (; g < groups.size(); ++g) {
        const uint64_t* mask = masks.data() + g * words;
        bool clash = false;
        for (size_t w = 0; w < words && !clash; ++w) clash = (mask[w] & conflict[w]) != 0;
        if (!clash) break;
      }
      if (g == groups.size()) {
        groups.emplace_back();
        masks.resize(masks.size() + words, 0);
      }
      groups[g].push_back(r);
      masks[g * words + r / 64] |= uint64_t{1} << (r % 64);
    }
    for (const std::vector<uint32_t>& group : groups) {
      for (size_t at = 0; at < group.size(); at += chunk) {
        std::vector<std::string> wave;
        for (size_t i = at; i < std::min(group.size(), at + chunk); ++i) wave.push_back(plan.regions[group[i]].name);
        std::sort(wave.begin(), wave.end());
        plan.max_parallel = std::max<uint64_t>(plan.max_parallel, wave.size());
        plan.waves.push_back(std::move(wave));
      }
    }
  }
  return plan;
}

}  // namespace gw::engine
