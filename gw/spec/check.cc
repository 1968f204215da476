#include "gw/spec/check.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "gw/look/analysis.h"
#include "gw/spec/check_state.h"
#include "gw/spec/specificity.h"

namespace gw::spec {

using detail::CheckState;
using detail::kNone;

namespace {

// Where in the spec a layer or module stands, as its table is written there:
// a glob that will not compile is reported with it.
std::string place_of(const Layer& layer) { return fmt::format("[[layer]] \"{}\"", layer.name); }
std::string place_of(const Module& module) { return fmt::format("[[module]] \"{}\"", module.name); }

// Gives every file the position of the first entry, most specific first,
// whose globs match its path; kNone when none does.
template <typename Entry>
core::Result<std::vector<uint32_t>> assign(const std::vector<Entry>& entries, const CheckState& s) {
  std::vector<uint32_t> out(s.paths.size(), kNone);
  auto lists = entry_globs(entries);
  for (size_t i : modules_by_specificity(lists)) {
    auto set = compile_globs(lists[i]);
    if (!set) return std::unexpected(std::move(set.error()).at(place_of(entries[i])));
    for (size_t f = 0; f < s.paths.size(); ++f) {
      if (out[f] == kNone && set->matches(s.paths[f])) out[f] = static_cast<uint32_t>(i);
    }
  }
  return out;
}

// Layers run outer to inner: a file may import its own layer and the ones
// listed after it; importing a layer listed before its own is a breach.
void layer_breaches(CheckState& s) {
  for (uint32_t f = 0; f < s.file_count(); ++f) {
    uint32_t i = s.layer[f];
    if (i == kNone) continue;
    s.for_each_target(f, [&](uint32_t t) {
      uint32_t k = s.layer[t];
      if (k == kNone || k >= i) return;
      s.findings.push_back({Severity::Blocking, LayerBreach{std::string(s.paths[f]), std::string(s.paths[t]),
                                                            s.spec.layers[i].name, s.spec.layers[k].name}});
    });
  }
}

// A module with public entries is entered only through them, from outside.
core::Result<void> module_gates(CheckState& s) {
  const auto& modules = s.spec.modules;
  // Per file: whether it is a gated module's file outside that module's entries.
  std::vector<uint8_t> closed(s.paths.size(), 0);
  std::vector<uint8_t> gated(modules.size(), 0);
  for (size_t m = 0; m < modules.size(); ++m) {
    if (modules[m].public_.empty()) continue;
    auto entries = compile_globs(modules[m].public_);
    if (!entries) return std::unexpected(std::move(entries.error()).at(place_of(modules[m]) + " public"));
    gated[m] = 1;
    for (uint32_t f = 0; f < s.file_count(); ++f) {
      if (s.module[f] == m && !entries->matches(s.paths[f])) closed[f] = 1;
    }
  }
  // One pass over the edges, findings gathered per module so they come out
  // module by module in spec order.
  std::vector<std::vector<Violation>> per_module(modules.size());
  for (uint32_t f = 0; f < s.file_count(); ++f) {
    s.for_each_target(f, [&](uint32_t t) {
      uint32_t m = s.module[t];
      if (m == kNone || !gated[m] || s.module[f] == m || !closed[t]) return;
      per_module[m].push_back({Severity::Blocking, ModuleBoundary{std::string(s.paths[f]), std::string(s.paths[t]),
                                                                  modules[m].name, modules[m].public_}});
    });
  }
  for (auto& list : per_module) {
    std::move(list.begin(), list.end(), std::back_inserter(s.findings));
  }
  return {};
}

// Removes what the baseline accepts; an unspecified finding loses the
// accepted files one by one, every other finding goes only whole.
void apply_baseline(const Baseline& baseline, const std::vector<Violation>& ordered, CheckResult& result) {
  std::unordered_set<std::string_view> accepted(baseline.accepted.begin(), baseline.accepted.end());
  for (const Violation& v : ordered) {
    if (const auto* unspecified = std::get_if<Unspecified>(&v.kind)) {
      Unspecified kept;
      for (const std::string& file : unspecified->files) {
        if (accepted.contains("unspecified " + file)) {
          ++result.accepted;
        } else {
          kept.files.push_back(file);
        }
      }
      if (!kept.files.empty()) result.violations.push_back({v.severity, std::move(kept)});
      continue;
    }
    auto prints = violation_fingerprint(v);
    bool all_accepted =
        std::all_of(prints.begin(), prints.end(), [&](const std::string& p) { return accepted.contains(p); });
    if (all_accepted) {
      ++result.accepted;
    } else {
      result.violations.push_back(v);
    }
  }
}

}  // namespace

Severity template_severity(const Spec& spec) {
  return spec.project.template_.empty() ? Severity::Warning : Severity::Blocking;
}

std::string_view slice_prefix(std::string_view scope) {
  std::string_view prefix = scope.substr(0, scope.find("**"));
  while (prefix.ends_with('/')) prefix.remove_suffix(1);
  return prefix;
}

std::optional<std::string_view> slice_name(std::string_view path, std::string_view prefix) {
  auto rest = detail::below_folder(path, prefix);
  if (!rest) return std::nullopt;
  size_t slash = rest->find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return rest->substr(0, slash);
}

CheckInput check_input(const look::RepoAnalysis& analysis, const Spec& spec) {
  CheckInput in;
  in.spec = &spec;
  in.paths = &analysis.extraction.files;
  in.graph = &analysis.extraction.graph;
  in.components = &analysis.cycle_components;
  in.dependencies = analysis.manifests.dependencies;
  in.resolved = analysis.extraction.resolved;
  in.unresolved = analysis.extraction.unresolved;
  return in;
}

core::Result<CheckResult> check_spec(const CheckInput& in) {
  CheckState s{in, *in.spec, *in.graph, {}, {}, {}, {}, template_severity(*in.spec), {}};
  const Spec& spec = s.spec;

  // 1. Paths.
  const size_t n = in.paths->length();
  s.paths.reserve(n);
  for (core::FileId id = 0; id < n; ++id) s.paths.push_back(in.paths->text(id));

  // 2, 3. Layers and their breaches.
  auto layers = assign(spec.layers, s);
  if (!layers) return std::unexpected(std::move(layers.error()));
  s.layer = std::move(*layers);
  if (!spec.layers.empty()) layer_breaches(s);

  // 4, 5. Modules and their gates.
  auto modules = assign(spec.modules, s);
  if (!modules) return std::unexpected(std::move(modules.error()));
  s.module = std::move(*modules);
  if (auto gates = module_gates(s); !gates) return std::unexpected(std::move(gates.error()));

  // 6, 7. In-degrees, then the rules.
  s.in_degree = core::in_degrees(*in.graph);
  s.in_degree.resize(n, 0);
  if (auto rules = detail::run_rules(s); !rules) return std::unexpected(std::move(rules.error()));

  // 8, 9. Unclaimed files and disagreeing decisions.
  CheckResult result;
  uint64_t claimed = detail::weigh_unclaimed(s, result);
  detail::find_disagreements(s);

  // 10. Coverage of the import resolution.
  double total = double(in.resolved) + double(in.unresolved);
  double ratio = total == 0 ? 1.0 : double(in.resolved) / total;
  if (ratio < spec.policy.min_coverage) {
    s.findings.push_back({Severity::Warning, LowCoverage{ratio, spec.policy.min_coverage}});
  }

  // 11. A spec changed since its approval.
  if (in.approved_at) s.findings.push_back({Severity::Blocking, SpecChanged{*in.approved_at, in.unapproved_revision}});

  // 12, 13. Blocking first; each severity keeps the order of the steps.
  std::stable_sort(s.findings.begin(), s.findings.end(),
                   [](const Violation& a, const Violation& b) { return a.severity < b.severity; });
  result.all = s.findings;

  // 14. The baseline.
  if (in.baseline) {
    apply_baseline(*in.baseline, s.findings, result);
  } else {
    result.violations = std::move(s.findings);
  }

  // 15. How much of the code the modules claim.
  result.spec_coverage = n == 0 ? 1.0 : double(claimed) / double(n);
  return result;
}

}  // namespace gw::spec
