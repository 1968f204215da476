// The structure field built: files to modules, modules to layers, flows and contributors.
#include "gw/engine/view/structure_field.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "gw/core/csr.h"
#include "gw/spec/globs.h"
#include "gw/spec/specificity.h"

namespace gw::engine {

// Builds the view in one pass from files to drawing. Globs first assign each file a layer and a
// module, separately; the files of a module then vote for the terrace it sits on. Findings mark
// modules in trouble and pairs whose flow passes a gate, and the import graph is summed into flows
// between modules. Counts, votes, trouble and flows are keyed by the first module of a name, so
// each later step must translate a module index through that table before using it. Contributors
// come from the graph's in-degrees and need the finished file assignment for their module names.
std::string_view flow_kind_text(FlowKind kind) {
  switch (kind) {
    case FlowKind::Down:
      return "down";
    case FlowKind::Up:
      return "up";
    case FlowKind::Side:
      return "side";
    case FlowKind::Gate:
      return "gate";
  }
  return "side";
}

namespace {

constexpr uint32_t kNone = StructureField::kNoModule;

/// Gives every file not yet taken to the first entry, most specific first,
/// whose globs match it. `taken` holds entry indexes per file.
template <typename Entry>
void claim_files(const std::vector<Entry>& entries, const core::Interner& files, std::vector<uint32_t>& taken) {
  std::vector<std::vector<std::string>> globs = spec::entry_globs(entries);
  for (size_t index : spec::modules_by_specificity(globs)) {
    auto set = spec::compile_globs(globs[index]);
    if (!set) continue;
    for (uint32_t f = 0; f < taken.size(); ++f) {
      if (taken[f] == kNone && set->matches(files.text(f))) taken[f] = static_cast<uint32_t>(index);
    }
  }
}

/// Modules are counted by name: two modules of one name count as one.
/// The index of the first module with each module's name.
std::vector<uint32_t> first_of_name(const std::vector<spec::Module>& modules) {
  std::unordered_map<std::string_view, uint32_t> first;
  std::vector<uint32_t> out(modules.size());
  // try_emplace keeps the index already stored, so the names a, b, a give 0, 1, 0.
  for (uint32_t i = 0; i < modules.size(); ++i) out[i] = first.try_emplace(modules[i].name, i).first->second;
  return out;
}

std::vector<Contributor> contributors(const look::RepoAnalysis& analysis, const spec::Spec* spec,
                                      const std::vector<uint32_t>& module_of) {
  const core::CsrGraph& graph = analysis.extraction.graph;
  const core::Interner& files = analysis.extraction.files;
  std::vector<uint32_t> in = core::in_degrees(graph);
  // The divisor is the largest in-degree of the whole graph, so shares are relative to the most
  // imported file: 3 importers against a maximum of 4 give 0.75. The floor of 1 covers an empty
  // graph and one without edges.
  uint32_t divisor = std::max<uint32_t>(1, in.empty() ? 0 : *std::max_element(in.begin(), in.end()));
  std::vector<Contributor> out;
  for (uint32_t f = 0; f < in.size() && f < files.length(); ++f) {
    if (in[f] == 0) continue;
    Contributor c;
    c.path = std::string(files.text(f));
    if (spec != nullptr && module_of[f] != kNone) c.module = spec->modules[module_of[f]].name;
    c.fan_in = in[f];
    c.fan_out = f < graph.node_count ? graph.row_end(f) - graph.row_begin(f) : 0;
    c.reach = f < analysis.reached_by.size() ? analysis.reached_by[f] : 0;
    c.share = static_cast<double>(in[f]) / divisor;
    out.push_back(std::move(c));
  }
  // Ties are broken by path, so the cut to kMaxContributors drops the same files on each run.
  std::stable_sort(out.begin(), out.end(), [](const Contributor& a, const Contributor& b) {
    if (a.fan_in != b.fan_in) return a.fan_in > b.fan_in;
    return a.path < b.path;
  });
  if (out.size() > kMaxContributors) out.resize(kMaxContributors);
  return out;
}

}  // namespace

StructureField build_structure_field(const look::RepoAnalysis& analysis, const spec::Spec* spec,
                                     const std::vector<spec::Violation>* findings) {
  const core::Interner& files = analysis.extraction.files;
  const uint32_t file_count = static_cast<uint32_t>(files.length());
  StructureField field;
  field.module_of.assign(file_count, kNone);
  // Without a spec module_of is still sized to the files, each marked as unclaimed, so callers can
  // index it.
  if (spec == nullptr) {
    field.contributors = contributors(analysis, spec, field.module_of);
    return field;
  }
  const std::vector<spec::Module>& modules = spec->modules;
  const std::vector<spec::Layer>& layers = spec->layers;

  std::vector<uint32_t> layer_of(file_count, kNone);
  claim_files(layers, files, layer_of);
  claim_files(modules, files, field.module_of);

  // File counts and layer votes, per module name.
  std::vector<uint32_t> canon = first_of_name(modules);
  std::vector<uint64_t> counted(modules.size(), 0);
  std::vector<std::map<uint32_t, uint64_t>> votes(modules.size());
  for (uint32_t f = 0; f < file_count; ++f) {
    if (field.module_of[f] == kNone) continue;
    uint32_t m = canon[field.module_of[f]];
    ++counted[m];
    // A file in no layer counts towards the module's size but casts no vote. A module with three
    // files, one of them in a layer, goes to that layer on a single vote.
    if (layer_of[f] != kNone) ++votes[m][layer_of[f]];
  }

  // Modules onto terraces: most votes; equal votes to the layer first in
  // spec order (the map iterates layers in spec order, and only a larger
  // count replaces the one held).
  field.terraces.reserve(layers.size());
  for (const spec::Layer& layer : layers) field.terraces.push_back(Terrace{layer.name, layer.description, {}});
  std::vector<uint32_t> terrace_of(modules.size(), kNone);
  for (uint32_t i = 0; i < modules.size(); ++i) {
    const spec::Module& m = modules[i];
    // Modules that share a name each get an entry of their own, with the same joint file count.
    ViewModule vm{m.name, m.name, m.responsibility, counted[canon[i]], m.public_, 0, 0, false};
    std::optional<std::pair<uint32_t, uint64_t>> best;
    for (const auto& [layer, n] : votes[canon[i]]) {
      if (!best || n > best->second) best = std::pair(layer, n);
    }
    // A module without votes, whether it has no files or none in a layer, stays off the terraces,
    // and its terrace_of entry stays kNone.
    if (!best) {
      field.unplaced.push_back(std::move(vm));
      continue;
    }
    terrace_of[i] = best->first;
    field.terraces[best->first].modules.push_back(std::move(vm));
  }
  for (Terrace& t : field.terraces) {
    std::stable_sort(t.modules.begin(), t.modules.end(), [](const ViewModule& a, const ViewModule& b) {
      if (a.files != b.files) return a.files > b.files;
      return a.name < b.name;
    });
  }

  for (uint32_t f = 0; f < file_count; ++f) {
    if (field.module_of[f] == kNone) field.orphans.emplace_back(files.text(f));
  }
  std::sort(field.orphans.begin(), field.orphans.end());

  // A finding may name a path the analysis never interned. Such a path gives kNone, like a file no
  // module claims, and is skipped by the callers below.
  auto module_at = [&](std::string_view path) -> uint32_t {
    std::optional<core::FileId> id = files.get(path);
    if (!id || *id >= file_count) return kNone;
    return field.module_of[*id];
  };

  // Trouble and gate pairs from the check's findings.
  std::vector<bool> troubled(modules.size(), false);
  std::vector<std::pair<uint32_t, uint32_t>> gate_pairs;
  if (findings != nullptr) {
    for (const spec::Violation& v : *findings) {
      for (std::string_view path : spec::violation_paths(v)) {
        if (uint32_t m = module_at(path); m != kNone) troubled[canon[m]] = true;
      }
      if (const auto* wall = std::get_if<spec::ModuleBoundary>(&v.kind)) {
        uint32_t from = module_at(wall->from), to = module_at(wall->to);
        // The pair is stored with canonical indexes because it is later compared with the flow
        // keys, which are canonical too.
        if (from != kNone && to != kNone) gate_pairs.emplace_back(canon[from], canon[to]);
      }
    }
    for (Terrace& t : field.terraces) {
      for (ViewModule& vm : t.modules) {
        for (uint32_t i = 0; i < modules.size(); ++i) {
          // The terraces hold sorted copies, so module indexes no longer fit them and the name is
          // the link. It also marks every placed module of that name. Unplaced modules are not
          // visited and keep trouble false.
          if (troubled[i] && modules[i].name == vm.id) vm.trouble = true;
        }
      }
    }
  }

  // Flows: edges between files of two different modules, per ordered pair.
  const core::CsrGraph& graph = analysis.extraction.graph;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> pairs;
  for (uint32_t f = 0; f < file_count && f < graph.node_count; ++f) {
    if (field.module_of[f] == kNone) continue;
    uint32_t from = canon[field.module_of[f]];
    for (uint32_t e = graph.row_begin(f); e < graph.row_end(f); ++e) {
      uint32_t t = graph.targets[e];
      if (t >= file_count || field.module_of[t] == kNone) continue;
      uint32_t to = canon[field.module_of[t]];
      // The key is ordered, so imports from ui to core and from core to ui are two flows. Edges
      // inside one module are dropped.
      if (to != from) ++pairs[{from, to}];
    }
  }
  for (const auto& [pair, weight] : pairs) {
    Flow flow{modules[pair.first].name, modules[pair.second].name, weight, FlowKind::Side};
    uint32_t a = terrace_of[pair.first], b = terrace_of[pair.second];
    // A gate finding outranks the direction and marks the whole flow, including its edges that do
    // go through a public entry.
    if (std::find(gate_pairs.begin(), gate_pairs.end(), pair) != gate_pairs.end()) {
      flow.kind = FlowKind::Gate;
    } else if (a != kNone && b != kNone) {
      // A smaller terrace index is a higher layer, so 0 to 1 is Down and 1 to 0 is Up. The kNone
      // check must come first: as the largest uint32_t it would otherwise compare as the lowest
      // layer.
      flow.kind = a < b ? FlowKind::Down : a > b ? FlowKind::Up : FlowKind::Side;
    }
    field.flows.push_back(std::move(flow));
  }
  std::stable_sort(field.flows.begin(), field.flows.end(), [](const Flow& a, const Flow& b) {
    if (a.weight != b.weight) return a.weight > b.weight;
    if (a.from != b.from) return a.from < b.from;
    return a.to < b.to;
  });

  field.contributors = contributors(analysis, spec, field.module_of);
  return field;
}

}  // namespace gw::engine
