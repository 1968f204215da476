// The ten rule kinds, applied in the spec's list order. A rule reads the
// checker's state and appends findings; no rule sees another's findings,
// except that a file two reachable rules find unused is reported once.
#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "gw/core/paths.h"
#include "gw/spec/check_state.h"

namespace gw::spec::detail {

namespace {

std::string text(std::string_view s) { return std::string(s); }

core::Result<void> apply_rule(CheckState& s, const Forbid& rule) {
  auto from = compile_glob(rule.from);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = compile_glob(rule.to);
  if (!to) return std::unexpected(std::move(to.error()));
  std::vector<uint8_t> into = s.matching(*to);
  for (uint32_t f = 0; f < s.file_count(); ++f) {
    if (!from->matches(s.paths[f])) continue;
    s.for_each_target(f, [&](uint32_t t) {
      if (into[t])
        s.findings.push_back({Severity::Blocking, Forbidden{text(s.paths[f]), text(s.paths[t]), rule.reason}});
    });
  }
  return {};
}

// Cycles are read from the components the checker was given, in which
// type-only imports and module declarations never close a ring.
core::Result<void> apply_rule(CheckState& s, const Acyclic& rule) {
  auto scope = compile_glob(rule.scope);
  if (!scope) return std::unexpected(std::move(scope.error()));
  const graph::Components& c = *s.in.components;
  std::vector<std::vector<std::string>> members(c.sizes.size());
  for (uint32_t f = 0; f < s.file_count() && f < c.component.size(); ++f) {
    uint32_t k = c.component[f];
    if (c.sizes[k] >= 2 && scope->matches(s.paths[f])) members[k].push_back(text(s.paths[f]));
  }
  for (auto& ring : members) {
    if (ring.size() < 2) continue;
    std::sort(ring.begin(), ring.end());
    s.findings.push_back({Severity::Blocking, Cycle{rule.scope, std::move(ring)}});
  }
  return {};
}

core::Result<void> apply_rule(CheckState& s, const MaxFanIn& rule) {
  auto target = compile_glob(rule.target);
  if (!target) return std::unexpected(std::move(target.error()));
  for (uint32_t f = 0; f < s.file_count(); ++f) {
    if (s.in_degree[f] > rule.limit && target->matches(s.paths[f])) {
      s.findings.push_back(
          {Severity::Warning, FanInExceeded{text(s.paths[f]), s.in_degree[f], rule.limit, rule.reason}});
    }
  }
  return {};
}

core::Result<void> apply_rule(CheckState& s, const MaxFiles& rule) {
  auto scope = compile_glob(rule.scope);
  if (!scope) return std::unexpected(std::move(scope.error()));
  uint32_t count = 0;
  for (std::string_view p : s.paths) count += scope->matches(p) ? 1 : 0;
  if (count > rule.limit) {
    s.findings.push_back({Severity::Warning, FileCountExceeded{rule.scope, count, rule.limit, rule.reason}});
  }
  return {};
}

core::Result<void> apply_rule(CheckState& s, const Require& rule) {
  auto path = compile_glob(rule.path);
  if (!path) return std::unexpected(std::move(path.error()));
  bool found = std::any_of(s.paths.begin(), s.paths.end(), [&](std::string_view p) { return path->matches(p); });
  if (!found) s.findings.push_back({Severity::Blocking, MissingRequired{rule.path, rule.reason}});
  return {};
}

// Per file: the name and folder of its slice under a prefix, when it has one.
struct Slices {
  std::vector<std::optional<std::string_view>> name;
  std::vector<std::string> folder;  // empty without a slice

  Slices(const CheckState& s, std::string_view prefix) : name(s.paths.size()), folder(s.paths.size()) {
    for (size_t f = 0; f < s.paths.size(); ++f) {
      name[f] = slice_name(s.paths[f], prefix);
      if (name[f]) folder[f] = slice_folder(prefix, *name[f]);
    }
  }
};

core::Result<void> apply_rule(CheckState& s, const SliceEntry& rule) {
  std::string_view prefix = slice_prefix(rule.scope);
  Slices slices(s, prefix);
  // The entry file of each slice folder: the first file, in FileId order,
  // whose path is the folder joined with one of the entry names.
  std::unordered_map<std::string_view, uint32_t> entry_of;
  for (uint32_t f = 0; f < s.file_count(); ++f) {
    const std::string& folder = slices.folder[f];
    if (folder.empty() || entry_of.contains(folder)) continue;
    std::string_view path = s.paths[f];
    bool is_entry = path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/' &&
                    std::find(rule.entry.begin(), rule.entry.end(), path.substr(folder.size() + 1)) != rule.entry.end();
    if (is_entry) entry_of.emplace(folder, f);
  }
  for (uint32_t a = 0; a < s.file_count(); ++a) {
    s.for_each_target(a, [&](uint32_t b) {
      const std::string& into = slices.folder[b];
      if (into.empty() || slices.folder[a] == into) return;
      auto entry = entry_of.find(into);
      if (entry == entry_of.end() || entry->second == b) return;
      s.findings.push_back(
          {Severity::Blocking,
           ModuleBoundary{text(s.paths[a]), text(s.paths[b]), text(*slices.name[b]), {text(s.paths[entry->second])}}});
    });
  }
  return {};
}

core::Result<void> apply_rule(CheckState& s, const Dependencies& rule) {
  for (const extract::DeclaredDependency& d : s.in.dependencies) {
    if (std::find(rule.allow.begin(), rule.allow.end(), d.name) != rule.allow.end()) continue;
    s.findings.push_back({Severity::Warning, NewDependency{d.name, d.manifest, d.kind}});
  }
  return {};
}

// Configuration files are loaded by tools, not imported, so no entry reaches them.
bool is_config_name(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.find(".config.") != std::string_view::npos || name.starts_with("config.");
}

// Besides the rule's entries, the walk starts at every file of the scope that
// a file outside it imports: such a file is used, whether another package, an
// app or a script at the root uses it, and telling it unused would have it
// deleted. A test outside the scope is no such use. The scope is matched once
// per file, never per edge: init writes one rule per package.
core::Result<void> apply_rule(CheckState& s, const Reachable& rule) {
  if (rule.entries.empty()) return {};
  auto scope = compile_glob(rule.scope);
  if (!scope) return std::unexpected(std::move(scope.error()));
  std::vector<uint8_t> in_scope = s.matching(*scope);
  if (s.test_file.size() != s.paths.size()) {
    s.test_file.resize(s.paths.size());
    for (size_t f = 0; f < s.paths.size(); ++f) s.test_file[f] = core::is_test_path(s.paths[f]) ? 1 : 0;
  }
  std::vector<uint8_t> seen(s.paths.size(), 0);
  std::vector<uint32_t> stack;
  auto reach = [&](uint32_t f) {
    if (seen[f]) return;
    seen[f] = 1;
    stack.push_back(f);
  };
  for (const std::string& entry : rule.entries) {
    auto id = s.in.paths->get(entry);
    if (id && *id < s.paths.size()) reach(*id);
  }
  for (uint32_t f = 0; f < s.file_count(); ++f) {
    if (in_scope[f] || s.test_file[f]) continue;
    s.for_each_target(f, [&](uint32_t t) {
      if (in_scope[t]) reach(t);
    });
  }
  while (!stack.empty()) {
    uint32_t f = stack.back();
    stack.pop_back();
    s.for_each_target(f, reach);
  }
  s.reported_unreachable.resize(s.paths.size(), 0);
  std::vector<std::string_view> unreached;
  for (uint32_t f = 0; f < s.file_count(); ++f) {
    std::string_view p = s.paths[f];
    if (!in_scope[f] || seen[f] || s.reported_unreachable[f] || s.test_file[f] || is_config_name(p)) continue;
    s.reported_unreachable[f] = 1;
    unreached.push_back(p);
  }
  std::sort(unreached.begin(), unreached.end());
  for (std::string_view p : unreached) s.findings.push_back({Severity::Warning, Unreachable{text(p)}});
  return {};
}

core::Result<void> apply_rule(CheckState& s, const SliceIsolation& rule) {
  Slices slices(s, slice_prefix(rule.scope));
  for (uint32_t a = 0; a < s.file_count(); ++a) {
    if (!slices.name[a]) continue;
    s.for_each_target(a, [&](uint32_t b) {
      if (!slices.name[b] || *slices.name[b] == *slices.name[a]) return;
      s.findings.push_back(
          {s.template_severity, CrossSlice{text(s.paths[a]), text(s.paths[b]), slices.folder[a], slices.folder[b]}});
    });
  }
  return {};
}

core::Result<void> apply_rule(CheckState& s, const Segments& rule) {
  std::string_view prefix = slice_prefix(rule.scope);
  for (uint32_t f = 0; f < s.file_count(); ++f) {
    auto rest = below_folder(s.paths[f], prefix);
    if (!rest) continue;
    // Pieces: slice, segment, at least one more (empty pieces count).
    size_t first = rest->find('/');
    if (first == std::string_view::npos) continue;
    size_t second = rest->find('/', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view segment = rest->substr(first + 1, second - first - 1);
    if (std::find(rule.allow.begin(), rule.allow.end(), segment) != rule.allow.end()) continue;
    s.findings.push_back(
        {s.template_severity, Misplaced{text(s.paths[f]), slice_folder(prefix, rest->substr(0, first)), rule.allow}});
  }
  return {};
}

}  // namespace

core::Result<void> run_rules(CheckState& s) {
  for (size_t i = 0; i < s.spec.rules.size(); ++i) {
    const Rule& rule = s.spec.rules[i];
    auto done = std::visit([&](const auto& r) { return apply_rule(s, r); }, rule);
    // Rules have no names: the place is the rule's position in the spec, counted from 1.
    if (!done) {
      return std::unexpected(
          std::move(done.error()).at(fmt::format("[[rule]] {} ({})", i + 1, kind_text(rule_kind(rule)))));
    }
  }
  return {};
}

}  // namespace gw::spec::detail
