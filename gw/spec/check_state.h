// The checker's working state, shared by its phases (check.cc, rules.cc,
// unclaimed.cc). Not for use outside the checker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/spec/check.h"
#include "gw/spec/globs.h"

namespace gw::spec::detail {

inline constexpr uint32_t kNone = UINT32_MAX;

struct CheckState {
  const CheckInput& in;
  const Spec& spec;
  const core::CsrGraph& graph;
  std::vector<std::string_view> paths;  // by FileId
  std::vector<uint32_t> layer;          // position in spec.layers, or kNone
  std::vector<uint32_t> module;         // position in spec.modules, or kNone
  std::vector<uint32_t> in_degree;
  Severity template_severity = Severity::Warning;
  std::vector<Violation> findings;
  /// Per file: already reported unreachable by an earlier reachable rule.
  /// Overlapping scopes ("**" beside "packages/a/**") would otherwise report
  /// one unused file twice, with one fingerprint, and count it twice.
  std::vector<uint8_t> reported_unreachable;
  /// Per file: whether it is a test file (core::is_test_path), told once for
  /// every reachable rule: init writes one per package, hundreds of them on
  /// a large workspace. Filled by the first reachable rule that walks.
  std::vector<uint8_t> test_file;

  uint32_t file_count() const { return static_cast<uint32_t>(paths.size()); }

  /// Calls f(target) for every edge of `file`, in ascending target order.
  template <typename F>
  void for_each_target(uint32_t file, F&& f) const {
    if (file >= graph.node_count) return;
    for (uint32_t p = graph.row_begin(file); p < graph.row_end(file); ++p) f(graph.targets[p]);
  }

  /// One flag per file: whether its path matches `globs`.
  std::vector<uint8_t> matching(const GlobSet& globs) const {
    std::vector<uint8_t> out(paths.size());
    for (size_t f = 0; f < paths.size(); ++f) out[f] = globs.matches(paths[f]) ? 1 : 0;
    return out;
  }
};

/// The rest of `path` below the folder `prefix`, leading '/' removed; none
/// when the path does not lie inside that folder. Folders compare by whole
/// components: "src/features" does not hold "src/featuresX/a.ts". The empty
/// prefix holds every path.
inline std::optional<std::string_view> below_folder(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  std::string_view rest = path.substr(prefix.size());
  if (!prefix.empty() && !rest.starts_with('/')) return std::nullopt;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return rest;
}

/// The name by which findings show a slice: the prefix, '/', the slice name
/// (the name alone under the empty prefix).
inline std::string slice_folder(std::string_view prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  std::string out(prefix);
  out += '/';
  out += name;
  return out;
}

/// The rules, every one in list order.
core::Result<void> run_rules(CheckState& state);

/// Unclaimed files weighed against the decisions, then the
/// decisions that disagree. Fills the result's justified and orphans lists
/// and gives the number of claimed files.
uint64_t weigh_unclaimed(CheckState& state, CheckResult& result);
void find_disagreements(CheckState& state);

}  // namespace gw::spec::detail
