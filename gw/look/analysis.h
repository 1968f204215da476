// The analysed repository: extraction, derived graphs, components, reach,
// entry files, package units and the structural figures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gw/extract/extraction.h"
#include "gw/extract/manifest.h"
#include "gw/graph/scc.h"
#include "gw/history/diff.h"

namespace gw::look {

/// One unit of the repository that has entry files.
struct PackageUnit {
  // "{folder}/**"; "**" for the whole repository, made only when no nested
  // package or crate has a unit (a root package alone, or the manifests'
  // entry files).
  std::string glob;
  // Sorted, no repeats. Of a package: its entries and the files of its
  // published entries (subpath exports, commands), all that reachability
  // starts from; only the former answer an import of the package's name.
  std::vector<std::string> entries;
  friend bool operator==(const PackageUnit&, const PackageUnit&) = default;
};

struct GraphMetrics {
  uint64_t file_count = 0;
  uint64_t edge_count = 0;  // structural edges
  double propagation_cost = 0;
  uint32_t largest_scc = 0;
  double cyclic_ratio = 0;
  double molloy_reed = 0;
  uint32_t max_k_core = 0;
  uint32_t max_k_core_size = 0;
};

/// The work tree's changes as the behaviour analysis reads them.
struct TreeStatus {
  /// The project's path inside its repository ("" at the top); none outside one.
  std::optional<std::string> prefix;
  /// Uncommitted changes, else the HEAD commit's own; none when neither can be read.
  std::optional<history::ChangeSet> set;
  /// A file of the repository's that kept the status from being read.
  std::optional<std::string> blocked_by;
};

struct RepoAnalysis {
  std::vector<uint32_t> reach;       // per FileId, over structural edges, itself included
  std::vector<uint32_t> reached_by;  // per FileId
  uint64_t reach_total = 0;
  uint64_t reach_files = 0;
  extract::Manifests manifests;  // cleaned
  uint64_t elapsed_ms = 0;
  uint64_t extract_ms = 0;
  uint64_t graph_ms = 0;
  std::filesystem::path root;
  extract::Extraction extraction;
  graph::Components structural_components;  // without type-only edges
  graph::Components cycle_components;       // without type-only and module-declaration edges
  std::vector<std::string> entry_files;
  std::vector<PackageUnit> package_units;
  GraphMetrics metrics;
  uint64_t graph_bytes = 0;
  /// Why the project database could not serve as the facts cache (the store's
  /// error text); none when it served or none was asked for. The analysis is
  /// whole either way; the front end decides whether to tell.
  std::optional<std::string> store_problem;
  /// The status read beside the graph figures when the analysis was asked for
  /// it (analyze_with_store's `with_status`); none when it was not, or when
  /// there was no repository.
  std::optional<TreeStatus> status;

  /// resolved / (resolved + unresolved); 1 when both are 0.
  double coverage() const;
  /// Both counters 0, or coverage at least 0.9.
  bool coverage_trusted() const;
};

/// Analyses the repository at `root` with the given facts cache callbacks.
/// With `with_status`, the work tree's status is read on a thread of its own
/// while the graph figures are worked out, once the files are known.
RepoAnalysis analyze_repository(const std::filesystem::path& root, const extract::FactsLoader& load,
                                const extract::FactsSaver& save, bool with_status = false);

/// Analyses with the facts cache of the project database; runs uncached when
/// the database cannot be opened, and keeps why in `store_problem`.
RepoAnalysis analyze_with_store(const std::filesystem::path& root, bool with_status = false);

/// Analyses without a facts cache: every file is parsed, nothing is stored.
RepoAnalysis analyze_uncached(const std::filesystem::path& root);

}  // namespace gw::look
