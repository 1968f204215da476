#include "gw/look/analysis.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>

#include "gw/extract/published.h"
#include "gw/extract/resolve.h"
#include "gw/graph/metrics.h"
#include "gw/graph/reach.h"
#include "gw/history/tree_diff.h"
#include "gw/look/behavior.h"
#include "gw/store/cache.h"
#include "gw/store/db.h"

namespace gw::look {

namespace {

using Clock = std::chrono::steady_clock;

uint64_t ms_since(Clock::time_point t0) {
  auto d = Clock::now() - t0;
  if (d.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The import graph without the edges of the given kinds, reserved at full size.
core::CsrGraph filtered(const core::CsrGraph& g, bool drop_contains) {
  core::CsrGraph out;
  out.node_count = g.node_count;
  out.offsets.reserve(size_t{g.node_count} + 1);
  out.offsets.assign(1, 0);
  out.targets.reserve(g.targets.size());
  out.weights.reserve(g.targets.size());
  out.kinds.reserve(g.targets.size());
  for (uint32_t v = 0; v < g.node_count; ++v) {
    for (uint32_t p = g.offsets[v]; p < g.offsets[v + 1]; ++p) {
      uint8_t k = g.kinds[p];
      if (k == static_cast<uint8_t>(extract::ImportKind::TypeOnly)) continue;
      if (drop_contains && k == static_cast<uint8_t>(extract::ImportKind::Contains)) continue;
      out.targets.push_back(g.targets[p]);
      out.weights.push_back(g.weights[p]);
      out.kinds.push_back(k);
    }
    out.offsets.push_back(static_cast<uint32_t>(out.targets.size()));
  }
  return out;
}

// Bytes of a graph whose arrays were reserved for `reserved_edges` edges:
// 4 per offset and target, 2 per weight, 1 per kind.
uint64_t graph_bytes(uint64_t nodes, uint64_t reserved_edges) { return 4 * (nodes + 1) + 7 * reserved_edges; }

// Entry paths resolved to repository files, sorted without repeats.
std::vector<std::string> resolve_entries(const extract::PathIndex& index, const core::Interner& files,
                                         const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const std::string& e : entries) {
    if (auto id = extract::resolve_specifier(index, e)) out.emplace_back(files.text(*id));
  }
  history::sort_unique(out);
  return out;
}

// `index` holds the packages, as the import resolution had them.
std::vector<PackageUnit> package_units(const extract::Extraction& ex, const extract::PathIndex& index,
                                       const std::vector<std::string>& entry_files) {
  std::vector<PackageUnit> units;
  std::optional<PackageUnit> root_package;
  for (const extract::JsPackage& pkg : ex.packages) {
    std::vector<std::string> found = resolve_entries(index, ex.files, pkg.entries);
    // A file reached only through a subpath export or a command is used from
    // outside as much as the main entry is.
    for (core::FileId id : extract::published_entry_files(ex.files, index, ex.tsconfig, pkg)) {
      found.emplace_back(ex.files.text(id));
    }
    history::sort_unique(found);
    if (found.empty()) continue;
    if (pkg.folder.empty()) {
      root_package = PackageUnit{"**", std::move(found)};
    } else {
      units.push_back({pkg.folder + "/**", std::move(found)});
    }
  }
  for (const extract::CrateRoot& crate : ex.crates) {
    size_t at = crate.path.rfind("/src/");
    if (at == std::string::npos || at == 0) continue;
    std::string glob = crate.path.substr(0, at) + "/**";
    auto unit = std::find_if(units.begin(), units.end(), [&](const PackageUnit& u) { return u.glob == glob; });
    if (unit != units.end()) {
      unit->entries.push_back(crate.path);
      history::sort_unique(unit->entries);
    } else {
      units.push_back({glob, {crate.path}});
    }
  }
  // A package in the root folder stands for the whole repository, but only
  // when it is alone: beside nested units its "**" would hold their files
  // too, and report what only their own entries reach as unused (and what
  // none reaches twice).
  if (units.empty() && root_package) units.push_back(std::move(*root_package));
  if (units.empty() && !entry_files.empty()) units.push_back({"**", entry_files});
  std::stable_sort(units.begin(), units.end(), [](const PackageUnit& a, const PackageUnit& b) {
    if (a.glob != b.glob) return a.glob < b.glob;
    return a.entries < b.entries;
  });
  return units;
}

}  // namespace

double RepoAnalysis::coverage() const {
  uint64_t total = uint64_t{extraction.resolved} + extraction.unresolved;
  return total == 0 ? 1.0 : static_cast<double>(extraction.resolved) / static_cast<double>(total);
}

bool RepoAnalysis::coverage_trusted() const {
  return (extraction.resolved == 0 && extraction.unresolved == 0) || coverage() >= 0.9;
}

RepoAnalysis analyze_repository(const std::filesystem::path& root, const extract::FactsLoader& load,
                                const extract::FactsSaver& save, bool with_status) {
  RepoAnalysis a;
  a.root = root;
  // The status is read from the start, beside the extraction; it waits for
  // the extraction only to look up a file whose stat left the index's. On a
  // throw the promise, declared after the future, goes first: broken, it ends
  // the status thread's wait before the future waits for the thread.
  // In a large repository the status's memory would come on top of the
  // extraction's at its height (a fifth more at the rustc workspace's 36,000
  // files); there the behaviour analysis reads it afterwards, as before.
  constexpr uint64_t kMaxIndexBytesBeside = uint64_t{1} << 20;  // some 10,000 files
  std::future<std::optional<TreeStatus>> status;
  std::promise<void> extracted;
  if (with_status) {
    status = std::async(std::launch::async, [&a, ready = extracted.get_future().share()] {
      return read_tree_status(a, ready, kMaxIndexBytesBeside);
    });
  }
  auto t0 = Clock::now();
  a.extraction = extract::extract_repository(root, load, save);
  a.extract_ms = ms_since(t0);
  const core::Interner& files = a.extraction.files;
  const uint32_t n = static_cast<uint32_t>(files.length());
  // The extraction's own index of the same files, no longer needed there.
  extract::PathIndex index = std::move(a.extraction.path_index);
  a.manifests = std::move(a.extraction.manifests);
  // From here on the extraction is only read.
  extracted.set_value();

  extract::clean_manifests(a.manifests);
  a.entry_files = resolve_entries(index, files, a.manifests.entries);
  // A copy: the status thread may be reading the extraction by now.
  index.packages = a.extraction.packages;
  a.package_units = package_units(a.extraction, index, a.entry_files);

  auto t1 = Clock::now();
  core::CsrGraph structural = filtered(a.extraction.graph, false);
  a.structural_components = graph::tarjan_scc(structural);
  if (a.structural_components.count() > 0) {
    graph::ReachCounts rc = graph::reach_counts(a.structural_components);
    a.reach.resize(n);
    a.reached_by.resize(n);
    for (uint32_t f = 0; f < n; ++f) {
      uint32_t c = a.structural_components.component[f];
      a.reach[f] = static_cast<uint32_t>(rc.reach[c]);
      a.reached_by[f] = static_cast<uint32_t>(rc.reached_by[c]);
      a.reach_total += rc.reach[c];
    }
  }
  a.reach_files = n;
  // Without `mod` edges (all but Rust) the cycle graph is the structural one.
  const std::vector<uint8_t>& kinds = a.extraction.graph.kinds;
  if (std::find(kinds.begin(), kinds.end(), static_cast<uint8_t>(extract::ImportKind::Contains)) == kinds.end()) {
    a.cycle_components = a.structural_components;
  } else {
    core::CsrGraph cycle = filtered(a.extraction.graph, true);
    a.cycle_components = graph::tarjan_scc(cycle);
  }
  GraphMetrics& m = a.metrics;
  m.file_count = n;
  m.edge_count = structural.edge_count();
  if (n > 0) {
    graph::KCore core = graph::k_core(structural);
    m.max_k_core = core.max_k_core;
    m.max_k_core_size = core.max_k_core_size;
    double nn = static_cast<double>(n);
    m.propagation_cost = a.structural_components.count() > 0 ? static_cast<double>(a.reach_total) / (nn * nn) : 0;
    uint32_t cyclic = 0;
    for (uint32_t s : a.cycle_components.sizes) {
      m.largest_scc = std::max(m.largest_scc, s);
      if (s >= 2) cyclic += s;
    }
    m.cyclic_ratio = static_cast<double>(cyclic) / nn;
  }
  m.molloy_reed = graph::molloy_reed(structural);
  a.graph_bytes = graph_bytes(n, a.extraction.graph.edge_count()) +
                  graph_bytes(a.structural_components.count(), a.structural_components.condensation.edge_count());
  a.elapsed_ms = ms_since(t0);
  a.graph_ms = ms_since(t1);
  // The figures above time the analysis alone, not the wait for the status.
  if (status.valid()) a.status = status.get();
  return a;
}

RepoAnalysis analyze_with_store(const std::filesystem::path& root, bool with_status) {
  auto db = store::open_store(root);
  if (!db) {
    RepoAnalysis a = analyze_uncached(root);
    a.store_problem = db.error().text();
    return a;
  }
  return analyze_repository(
      root, [&] { return store::load_file_facts(*db); },
      [&](const std::vector<extract::FactsRow>& rows) { store::save_file_facts(*db, rows); }, with_status);
}

RepoAnalysis analyze_uncached(const std::filesystem::path& root) {
  return analyze_repository(
      root, [] { return extract::CachedFactsMap{}; }, [](const std::vector<extract::FactsRow>&) {});
}

}  // namespace gw::look
