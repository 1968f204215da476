// Building a stopped finding's context: the rule it breaks, the lines added, its reach.
#include "gw/engine/check/stopped_context.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gw/core/csr.h"
#include "gw/core/lines.h"
#include "gw/core/overload.h"
#include "gw/core/white_space.h"
#include "gw/engine/memory/plan.h"
#include "gw/history/diff.h"
#include "gw/history/git.h"
#include "gw/history/repo.h"
#include "gw/look/project_text.h"

namespace gw::engine {

namespace fs = std::filesystem;
using namespace spec;

namespace {

// Each line of the text (core::for_each_line) trimmed of white space.
template <typename F>
void for_each_trimmed_line(std::string_view text, F&& f) {
  // Blank lines reach f as empty ones and are not filtered here: line_set keeps them, while
  // added_lines drops them.
  core::for_each_line(text, [&](std::string_view line) { f(core::trim_white_space(line)); });
}

// The first rule of type R in spec order, or nullptr. The pointer refers into spec.rules, so it is
// valid while that list stays unchanged.
template <typename R>
const R* first_rule(const Spec& spec) {
  for (const Rule& r : spec.rules) {
    if (const R* x = std::get_if<R>(&r)) return x;
  }
  return nullptr;
}

// The reason of the matching rule with the longest scope; the later one of equal length.
template <typename R>
std::string most_specific_reason(const Spec& spec, std::string_view path) {
  const R* best = nullptr;
  for (const Rule& r : spec.rules) {
    const R* x = std::get_if<R>(&r);
    if (x == nullptr || !scope_prefix_matches(path, x->scope)) continue;
    if (best == nullptr || x->scope.size() >= best->scope.size()) best = x;
  }
  return best ? best->reason : std::string();
}

// The rule's target or scope is not compared with the finding; the first rule of the type gives
// the reason, and the text is empty when the spec has none.
template <typename R>
std::string first_reason(const Spec& spec) {
  const R* r = first_rule<R>(spec);
  return r ? r->reason : std::string();
}

// A text of the first layer or module of that name; empty when there is none.
template <typename T>
std::string text_of_first(const std::vector<T>& items, std::string_view name, std::string T::*text) {
  for (const T& item : items) {
    // The search stops at the first equal name even when its text is blank, so an empty result
    // means either no such item or an item without text.
    if (item.name == name) return item.*text;
  }
  return {};
}

std::string arrow(std::string_view a, std::string_view b) { return fmt::format("{} \u2192 {}", a, b); }

// Turns the finding's kind into a rule name, what it was broken on and the reason. There is no
// catch-all branch, so a kind added to the variant does not compile until it is handled here.
// Decisions stay empty; ContextMaker::against fills them in.
Against rule_against(const Violation& finding, const Spec& spec) {
  return std::visit(
      core::Overload{
          [&](const LayerBreach& k) {
            return Against{"layer", arrow(k.from_layer, k.to_layer),
                           text_of_first(spec.layers, k.to_layer, &Layer::description), {}};
          },
          [&](const Forbidden& k) { return Against{"forbid", arrow(k.from, k.to), k.reason, {}}; },
          [&](const ModuleBoundary& k) {
            std::string why = text_of_first(spec.modules, k.module, &Module::responsibility);
            if (why.empty()) why = most_specific_reason<SliceEntry>(spec, k.to);
            return Against{"module", k.module, why, {}};
          },
          [&](const Cycle& k) {
            std::string why;
            for (const Rule& r : spec.rules) {
              const Acyclic* a = std::get_if<Acyclic>(&r);
              if (a != nullptr && a->scope == k.scope) {
                why = a->reason;
                break;
              }
            }
            return Against{"acyclic", k.scope, why, {}};
          },
          [&](const FanInExceeded& k) {
            return Against{"max-fan-in", fmt::format("{} \u2264 {}", k.target, k.limit), first_reason<MaxFanIn>(spec),
                           {}};
          },
          [&](const FileCountExceeded& k) {
            return Against{"max-files", fmt::format("{} \u2264 {}", k.scope, k.limit), first_reason<MaxFiles>(spec),
                           {}};
          },
          [&](const MissingRequired& k) { return Against{"require", k.path, k.reason, {}}; },
          [&](const Unspecified&) { return Against{"spec-coverage", "", "", {}}; },
          [&](const DecisionsDisagree& k) { return Against{"decisions-disagree", k.proposition, "", {}}; },
          [&](const SupportWithdrawn& k) {
            return Against{"spec-coverage", fmt::format("{}", fmt::join(k.decisions, ", ")), "", {}};
          },
          [&](const LowCoverage& k) { return Against{"coverage", plain_decimal(k.min), "", {}}; },
          [&](const SpecChanged& k) { return Against{"spec-lock", k.approved_at, "", {}}; },
          [&](const NewDependency& k) { return Against{"dependencies", k.name, first_reason<Dependencies>(spec), {}}; },
          [&](const Unreachable& k) {
            return Against{"reachable", k.path, most_specific_reason<Reachable>(spec, k.path), {}};
          },
          [&](const SilentChange&) { return Against{"guarded", "", "", {}}; },
          [&](const CrossSlice& k) {
            return Against{"slice-isolation", arrow(k.from_slice, k.to_slice),
                           most_specific_reason<SliceIsolation>(spec, k.from_slice), {}};
          },
          [&](const Misplaced& k) {
            return Against{"segments", fmt::format("{}\uFF08{}\uFF09", k.slice, fmt::join(k.allowed, " / ")),
                           most_specific_reason<Segments>(spec, k.slice), {}};
          },
      },
      finding.kind);
}

// The file a finding starts from, by kind; none for kinds without one.
std::optional<std::string_view> origin_path(const Violation& finding) {
  // The result is a view into the finding, which must outlive it; attempt and reach copy it into a
  // string. Kinds not listed fall to the last branch, so a new kind compiles and has no origin
  // until it is added.
  return std::visit(
      core::Overload{
          [](const LayerBreach& k) -> std::optional<std::string_view> { return k.from; },
          [](const Forbidden& k) -> std::optional<std::string_view> { return k.from; },
          [](const ModuleBoundary& k) -> std::optional<std::string_view> { return k.from; },
          [](const CrossSlice& k) -> std::optional<std::string_view> { return k.from; },
          [](const Unreachable& k) -> std::optional<std::string_view> { return k.path; },
          [](const SilentChange& k) -> std::optional<std::string_view> { return k.path; },
          [](const Misplaced& k) -> std::optional<std::string_view> { return k.path; },
          [](const Cycle& k) -> std::optional<std::string_view> {
            // Calling front on an empty vector is undefined, so a cycle without members counts as
            // having no file.
            if (k.members.empty()) return std::nullopt;
            return k.members.front();
          },
          [](const FanInExceeded& k) -> std::optional<std::string_view> { return k.target; },
          [](const auto&) -> std::optional<std::string_view> { return std::nullopt; },
      },
      finding.kind);
}

// What the added lines of a finding's file are ordered by: the file it reaches into.
std::vector<std::string> attempt_terms(const Violation& finding, std::string_view path) {
  std::vector<std::string> terms = std::visit(
      core::Overload{
          [](const LayerBreach& k) { return std::vector<std::string>{k.to}; },
          [](const Forbidden& k) { return std::vector<std::string>{k.to}; },
          [](const ModuleBoundary& k) { return std::vector<std::string>{k.to}; },
          [](const CrossSlice& k) { return std::vector<std::string>{k.to}; },
          [](const Cycle& k) { return k.members; },
          [](const auto&) { return std::vector<std::string>{}; },
      },
      finding.kind);
  // A cycle's members can include the shown file itself. Left in, it would rank lines that name
  // their own file as if they reached into another.
  std::erase(terms, path);
  return terms;
}

}  // namespace

bool scope_prefix_matches(std::string_view path, std::string_view scope) {
  while (scope.ends_with("/**")) scope.remove_suffix(3);
  while (scope.ends_with('*')) scope.remove_suffix(1);
  return path.starts_with(scope);
}

LineSet line_set(std::string_view text) {
  LineSet set;
  for_each_trimmed_line(text, [&](std::string_view line) { set.emplace(line); });
  return set;
}

std::vector<std::string> added_lines(std::string_view text, const LineSet& set) {
  std::vector<std::string> out;
  for_each_trimmed_line(text, [&](std::string_view line) {
    // A test against a set, not a positional diff: a line moved, re-indented or repeated from the
    // base does not count as added.
    if (!line.empty() && !set.contains(line)) out.emplace_back(line);
  });
  return out;
}

bool mentions_none(const std::vector<std::string>& terms, std::string_view line) {
  for (const std::string& term : terms) {
    if (line.find(term) != std::string_view::npos) return false;
    std::string_view stem = term;
    if (size_t slash = stem.rfind('/'); slash != std::string_view::npos) stem.remove_prefix(slash + 1);
    // "src/core/b.ts" is cut to "b.ts" and then to "b", so an import written as '../core/b' is
    // still found. A name such as ".env" leaves an empty stem, which is found in every line.
    stem = stem.substr(0, stem.find('.'));
    if (line.find(stem) != std::string_view::npos) return false;
  }
  return true;
}

std::string plain_decimal(double value) {
  // Fixed notation needs up to 309 digits for the largest double and about 326 characters for the
  // smallest ones, so 400 bytes hold finite values.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::vector<RegionPrefixes> plan_region_prefixes(const look::RepoAnalysis& analysis, const spec::Spec& spec) {
  Plan plan = build_plan(analysis, &spec);
  std::vector<RegionPrefixes> out;
  out.reserve(plan.regions.size());
  for (PlanRegion& region : plan.regions) out.push_back({std::move(region.name), std::move(region.prefixes)});
  return out;
}

DecisionSource recorded_decisions() { return DecisionSource{.regions = plan_region_prefixes, .load = load_decisions}; }

std::vector<Decision> decisions_about(const DecisionSource& source, const fs::path& root, std::string_view region,
                                      const std::vector<std::string>& keys) {
  // Calling an empty std::function throws, so it is tested first. Without keys nothing could
  // match, and the load is skipped.
  if (!source.load || keys.empty()) return {};
  std::vector<Decision> live = source.load(root, region);
  std::erase_if(live, [](const Decision& d) { return d.superseded_by.has_value(); });
  sort_decisions(live);
  std::vector<Decision> out;
  for (Decision& d : live) {
    // Paths are compared as whole strings here, so an entry naming a directory does not cover the
    // files below it.
    bool named = std::any_of(d.about.begin(), d.about.end(), [&](const std::string& a) {
      return std::find(keys.begin(), keys.end(), a) != keys.end();
    });
    if (named) out.push_back(std::move(d));
  }
  return out;
}

// What one ContextMaker has computed so far, shared by against, attempt and reach. It is filled
// without locking, so calls on one maker must not overlap between threads.
struct ContextMaker::Lazy {
  // Kept apart from changes because a missing status is also an empty optional; without the flag
  // it would be read again for the next finding.
  bool status_read = false;
  std::optional<history::ChangeSet> changes;
  std::optional<std::string> prefix;
  history::Repository repo;
  // Set even when opening fails, so a null repo is not opened again.
  bool repo_opened = false;
  // The import graph with its edges reversed: the row of a file lists the files that import it.
  std::optional<core::CsrGraph> importers;
  std::optional<std::vector<RegionPrefixes>> regions;
};

// Analysis, spec and costs are held by reference and must outlive the maker. Nothing is computed
// here, so what the analysis holds when a method first needs it is what gets cached.
ContextMaker::ContextMaker(const fs::path& root, const look::RepoAnalysis& analysis, const spec::Spec& spec,
                           const history::ChangeCosts& costs, DecisionSource decisions)
    : root_(root),
      analysis_(analysis),
      spec_(spec),
      costs_(costs),
      decisions_(std::move(decisions)),
      lazy_(std::make_unique<Lazy>()) {}

// Defined here because unique_ptr can destroy Lazy only where its definition is visible.
ContextMaker::~ContextMaker() = default;

Against ContextMaker::against(const Violation& finding) {
  Against out = rule_against(finding, spec_);
  std::vector<std::string> keys;
  for (std::string_view p : violation_paths(finding)) keys.emplace_back(p);
  // A kind without paths returns before the plan is built.
  if (keys.empty()) return out;
  if (!lazy_->regions) {
    // A source without a regions function stores an empty list, which still marks the regions as
    // computed.
    lazy_->regions = decisions_.regions ? decisions_.regions(analysis_, spec_) : std::vector<RegionPrefixes>{};
  }
  // A decision is told apart by its region and its id.
  std::set<std::pair<std::string, uint32_t>> taken;
  for (const std::string& path : keys) {
    const RegionPrefixes* region = nullptr;
    for (const RegionPrefixes& r : *lazy_->regions) {
      auto owns = [&](const std::string& prefix) { return path.starts_with(prefix); };
      // The first region in plan order wins when several own the path. An empty prefix owns every
      // path, so a region with one must come after the more specific ones.
      if (std::any_of(r.prefixes.begin(), r.prefixes.end(), owns)) {
        region = &r;
        break;
      }
    }
    if (region == nullptr) continue;
    for (Decision& d : decisions_about(decisions_, root_, region->name, keys)) {
      // The lookup uses all keys, not just this path, so two paths in one region return the same
      // list twice. The set lets the first copy through, and also keeps just the first of equal
      // ids within a region.
      if (!taken.emplace(region->name, d.id).second) continue;
      out.decisions.push_back(Decided{d.id, std::move(d.what), std::move(d.why)});
    }
  }
  return out;
}

std::optional<Attempt> ContextMaker::attempt(const Violation& finding) {
  Lazy& z = *lazy_;
  if (!z.status_read) {
    z.status_read = true;
    z.changes = history::worktree_status(root_, true);
    z.prefix = history::repo_relative_path(root_);
  }
  if (!z.changes) return std::nullopt;
  // The prefix must bring its own trailing slash: in a project at apps/web, "src/a.ts" becomes
  // "apps/web/src/a.ts". The changed paths and the base text are looked up in this form, the
  // working tree in the project's own.
  auto repo_form = [&](std::string_view path) { return z.prefix.value_or("") + std::string(path); };

  std::optional<std::string> path;
  for (std::string_view p : violation_paths(finding)) {
    // Binary search relies on the changed paths being sorted. The first path of the finding that
    // has changed is taken.
    if (std::binary_search(z.changes->paths.begin(), z.changes->paths.end(), repo_form(p))) {
      path = std::string(p);
      break;
    }
  }
  if (!path) {
    auto origin = origin_path(finding);
    if (!origin) return std::nullopt;
    path = std::string(*origin);
  }

  if (!z.repo_opened) {
    z.repo_opened = true;
    z.repo = history::open_repository(root_);
  }
  if (!z.repo) return std::nullopt;
  auto current = look::work_tree_text(root_, *path);
  if (!current) return std::nullopt;
  // A file with no text in the base counts as empty there, so its non-blank lines all become added
  // ones.
  std::string base = look::revision_text(z.repo.get(), z.changes->base_rev, repo_form(*path)).value_or("");

  std::vector<std::string> lines = added_lines(*current, line_set(base));
  std::vector<std::string> terms = attempt_terms(finding, *path);
  if (!terms.empty() && lines.size() >= 2) {
    // Lines that mention a term move to the front, with file order kept inside both groups. This
    // has to happen before the cut below, or a telling line late in the file would be lost.
    std::stable_partition(lines.begin(), lines.end(),
                          [&](const std::string& line) { return !mentions_none(terms, line); });
  }
  Attempt out;
  out.path = std::move(*path);
  out.base = z.changes->base_label;
  // Read before the resize, which would hide that there were more lines.
  out.clipped = lines.size() > kAttemptLines;
  if (out.clipped) lines.resize(kAttemptLines);
  out.added = std::move(lines);
  return out;
}

Reach ContextMaker::reach(const Violation& finding) {
  Reach out;
  auto from = origin_path(finding);
  if (!from) return out;
  out.from = std::string(*from);
  auto id = analysis_.extraction.files.get(*from);
  // The path is already recorded at this point, so a file the analysis does not know still yields
  // its name with a count of zero.
  if (!id || *id >= analysis_.reached_by.size()) return out;
  // This count comes from the analysis, while the names below are direct importers, so it can be
  // larger than the number of names.
  out.files = analysis_.reached_by[*id];
  if (!lazy_->importers) lazy_->importers = core::transpose(analysis_.extraction.graph);
  const core::CsrGraph& g = *lazy_->importers;
  if (*id < g.node_count) {
    for (uint32_t e = g.row_begin(*id); e < g.row_end(*id); ++e) {
      out.names.emplace_back(analysis_.extraction.files.text(g.targets[e]));
    }
  }
  // Sorting before the cut makes the kept names the alphabetically first ones, independent of edge
  // order.
  std::sort(out.names.begin(), out.names.end());
  if (out.names.size() > kReachNames) out.names.resize(kReachNames);
  out.together = costs_.counted_width(out.from);
  return out;
}

}  // namespace gw::engine
