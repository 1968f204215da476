// Finding a region by name or label, and building its brief from the plan and the spec.
#include "gw/engine/memory/region_brief.h"

#include <algorithm>
#include <variant>

#include "gw/spec/globs.h"

namespace gw::engine {

namespace {

/// The position of the first layer in spec order holding one of the prefixes.
std::optional<size_t> layer_of(const spec::Spec& spec, const PlanRegion& region) {
  // The order of the layers decides, not how closely a glob matches: a region with prefixes in two
  // layers belongs to the earlier one.
  for (size_t i = 0; i < spec.layers.size(); ++i) {
    for (const std::string& glob : spec.layers[i].paths) {
      std::string_view folder = spec::glob_folder(glob);
      for (const std::string& prefix : region.prefixes) {
        if (spec::path_in_folder(prefix, folder)) return i;
      }
    }
  }
  return std::nullopt;
}

// A module's public list wins and is returned as declared, neither sorted nor looked up among the
// files. Without one, the slice-entry rules supply names that are tried under each prefix.
std::vector<std::string> entry_files(const core::Interner& files, const spec::Spec& spec, const PlanRegion& region) {
  auto module = std::ranges::find(spec.modules, region.name, &spec::Module::name);
  if (module != spec.modules.end() && !module->public_.empty()) return module->public_;
  std::vector<std::string> entries;
  for (const spec::Rule& rule : spec.rules) {
    const auto* slice_entry = std::get_if<spec::SliceEntry>(&rule);
    if (slice_entry == nullptr || slice_entry->entry.empty()) continue;
    // The added slash stops the scope src/features from matching a prefix such as
    // src/features2/auth/.
    std::string scope = std::string(spec::glob_folder(slice_entry->scope)) + "/";
    bool applies = std::ranges::any_of(region.prefixes, [&](const std::string& p) { return p.starts_with(scope); });
    if (!applies) continue;
    for (const std::string& prefix : region.prefixes) {
      for (const std::string& name : slice_entry->entry) {
        std::string candidate = prefix + name;
        if (files.get(candidate)) {
          entries.push_back(std::move(candidate));
          // The first listed name that exists wins for this prefix: with index.ts and main.ts
          // listed and both present, only index.ts is taken.
          break;
        }
      }
    }
  }
  // Two rules can yield the same file, and std::unique drops only neighbouring duplicates, so the
  // sort must come first.
  std::ranges::sort(entries);
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

// Matches by folder and not by region name, so a slice can take the text of a module declared on
// the same folder. The first match in spec order wins, and no match gives an empty text.
std::string responsibility_of(const spec::Spec& spec, const PlanRegion& region) {
  for (const spec::Module& module : spec.modules) {
    for (const std::string& glob : module.paths) {
      std::string_view folder = spec::glob_folder(glob);
      for (const std::string& prefix : region.prefixes) {
        std::string_view bare = prefix;
        while (bare.ends_with('/')) bare.remove_suffix(1);
        if (folder == bare) return module.responsibility;
      }
    }
  }
  return {};
}

}  // namespace

// A name match is tried before any label. The pointer leads into the caller's regions and is valid
// only as long as they are.
const PlanRegion* find_region(std::span<const PlanRegion> regions, std::string_view text) {
  auto named = std::ranges::find(regions, text, &PlanRegion::name);
  if (named != regions.end()) return &*named;
  const PlanRegion* labelled = nullptr;
  for (const PlanRegion& region : regions) {
    if (region.label != text) continue;
    if (labelled != nullptr) return nullptr;  // a shared label names no one region
    labelled = &region;
  }
  return labelled;
}

std::optional<RegionBrief> region_brief(const look::RepoAnalysis& analysis, const spec::Spec& spec, const Plan& plan,
                                        std::string_view name, std::optional<int64_t> ticket) {
  return region_brief(analysis.extraction.files, spec, plan, name, ticket);
}

std::optional<RegionBrief> region_brief(const core::Interner& files, const spec::Spec& spec, const Plan& plan,
                                        std::string_view name, std::optional<int64_t> ticket) {
  const PlanRegion* region = find_region(plan.regions, name);
  // Reached for an unknown text and also for a label that several regions share.
  if (region == nullptr) return std::nullopt;
  RegionBrief brief{
      .ticket = ticket,
      .name = region->name,
      .label = region->label,
      .prefixes = region->prefixes,
      .responsibility = responsibility_of(spec, *region),
      .entries = entry_files(files, spec, *region),
  };

  auto use = [&](const PlanRegion& other) {
    brief.may_use.push_back({.label = other.label, .entries = entry_files(files, spec, other)});
  };
  // Once the region has a layer, layers alone decide: it may use regions whose layer comes later
  // in the spec, imported or not. With layers ui, service, core, a service region may use core,
  // but not ui or another service region. Regions without a layer are left out.
  if (std::optional<size_t> layer = layer_of(spec, *region)) {
    std::vector<const PlanRegion*> inner;
    for (const PlanRegion& other : plan.regions) {
      if (other.name == region->name) continue;
      std::optional<size_t> other_layer = layer_of(spec, other);
      if (other_layer && *other_layer > *layer) inner.push_back(&other);
    }
    std::ranges::stable_sort(inner, {}, &PlanRegion::name);
    for (const PlanRegion* other : inner) use(*other);
  } else {
    // Only regions that depend on another are listed here, so finding nothing is normal and leaves
    // may_use empty.
    auto depends = std::ranges::find(plan.depends, region->name, &decltype(plan.depends)::value_type::first);
    if (depends != plan.depends.end()) {
      for (const std::string& used : depends->second) {
        auto other = std::ranges::find(plan.regions, used, &PlanRegion::name);
        if (other != plan.regions.end()) use(*other);
      }
    }
  }

  for (const std::vector<std::string>& wave : plan.waves) {
    auto at = std::ranges::find(wave, region->name);
    if (at == wave.end()) continue;
    brief.parallel = wave.size();
    // Counted from 0, while parallel includes the region itself: in the wave {core, svc}, svc gets
    // position 1 and parallel 2. A region in no wave keeps the defaults of both fields.
    brief.position = static_cast<uint64_t>(at - wave.begin());
    break;
  }
  return brief;
}

}  // namespace gw::engine
