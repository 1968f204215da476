// The conflict operation: git's merge of two revisions, and the clashes it lets through silently.
#include "gw/engine/compare/conflict.h"

#include <git2.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <unordered_map>

#include "gw/extract/surface.h"
#include "gw/history/git.h"
#include "gw/history/merge.h"
#include "gw/history/repo.h"
#include "gw/i18n/catalog.h"
#include "gw/look/behavior.h"
#include "gw/store/theta.h"

namespace gw::engine {

namespace {

using extract::FileSurface;
using extract::SurfaceItem;

// Compares two revisions by what each changed since their merge base. conflict_op resolves both to
// commit ids, has look::compare_behavior describe each side against the base, and passes the two
// results on: silent_clashes checks the merged text of files both sides touched, and
// promise_clashes pairs a broken promise with work on a dependent. Order matters: git's conflict
// paths must be sorted before silent_clashes searches them, and change costs filled in before
// order_findings sorts by them. encode_conflict_report then turns the finished report into JSON.
bool same_item(const SurfaceItem& x, const SurfaceItem& y) {
  return x.signature_digest == y.signature_digest && x.body_digest == y.body_digest;
}

// The clashes inside the files both sides changed and git merged without a
// conflict: an item on which the sides differ and whose merged form is
// neither side's.
void silent_clashes(const look::RepoAnalysis& analysis, const history::MergeResult& merge,
                    const std::optional<std::string>& prefix, const look::SideChanges& a,
                    const look::SideChanges& b, const ConflictReport& report, std::vector<ConflictFinding>& out) {
  for (const std::string& path : report.shared_files) {
    // Files git already reports are left to git_conflicts. The binary search relies on the caller
    // having sorted that list.
    if (std::binary_search(report.git_conflicts.begin(), report.git_conflicts.end(), path)) continue;
    // The merge knows paths from the repository root, the report paths from the project root, so
    // the prefix is put back: with prefix "web/", "src/a.ts" is looked up as "web/src/a.ts".
    std::optional<std::string> text = history::merged_file(merge, prefix.value_or("") + path);
    FileSurface merged;
    if (text) {
      merged = extract::file_surface(path, *text);
    } else {
      // Nothing there that is a file: every item on which the sides differ is missing.
      merged.parsed = true;
    }
    // Without a parsed merge, every item would look missing and be reported as a blocking clash.
    if (!merged.parsed) continue;
    // Neither lookup is checked, because shared_files holds only paths found in the surfaces of
    // both sides.
    const FileSurface& side_a = a.surfaces.find(path)->second;
    const FileSurface& side_b = b.surfaces.find(path)->second;
    uint32_t impact = look::reached_by(analysis, path);
    std::vector<std::string_view> names;
    for (const FileSurface* s : {&side_a, &side_b}) {
      for (const SurfaceItem& item : s->items) names.push_back(item.name);
    }
    // Sorted and made unique so that an item present on both sides is examined once. The views
    // point into the two surfaces, which outlive the loop.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (std::string_view name : names) {
      const SurfaceItem* ia = extract::find_surface_item(side_a.items, name);
      const SurfaceItem* ib = extract::find_surface_item(side_b.items, name);
      // An item that only one side has is passed over here, and one that both sides hold in the
      // same form cannot clash.
      if (ia == nullptr || ib == nullptr || same_item(*ia, *ib)) continue;
      const SurfaceItem* im = extract::find_surface_item(merged.items, name);
      ConflictFinding f;
      f.symbol = std::string(name);
      f.path = path;
      f.impact = impact;
      // Both sides kept the item, in different forms, yet the merge has neither. Whoever uses it
      // loses it, so this blocks.
      if (im == nullptr) {
        f.kind = ConflictKind::SilentPromise;
        f.a_change = "present";
        f.b_change = "present";
        f.blocking = true;
      } else if (same_item(*im, *ia) || same_item(*im, *ib)) {
        continue;
      } else {
        // Compares the sides with each other, not with the merge. If both have signature S and
        // bodies B1 and B2, and the merge holds S with B3, this is a silent-body finding that does
        // not block. With signatures S1 and S2 it is a silent-promise finding that does.
        bool differs = ia->signature_digest != ib->signature_digest;
        f.kind = differs ? ConflictKind::SilentPromise : ConflictKind::SilentBody;
        f.a_change = differs ? "signature" : "body";
        f.b_change = "merged";
        f.blocking = differs;
      }
      out.push_back(std::move(f));
    }
  }
}

// For each analysed file, the files that import it, in file-id order.
std::unordered_map<std::string_view, std::vector<std::string_view>> dependents_of(const look::RepoAnalysis& analysis) {
  std::unordered_map<std::string_view, std::vector<std::string_view>> out;
  const core::Interner& files = analysis.extraction.files;
  const core::CsrGraph& g = analysis.extraction.graph;
  // The graph may hold more nodes than there are file names, so both ends of an edge are checked
  // against the name count before they are turned into text.
  for (uint32_t u = 0; u < g.node_count && u < files.length(); ++u) {
    for (uint32_t e = g.row_begin(u); e < g.row_end(u); ++e) {
      uint32_t v = g.targets[e];
      if (v >= files.length()) continue;
      out[files.text(v)].push_back(files.text(u));
    }
  }
  return out;
}

// One side broke a promise (removed an exported item or changed its
// signature) while the other side changed a public item of a file that
// depends on the item's file.
void promise_clashes(const std::unordered_map<std::string_view, std::vector<std::string_view>>& dependents,
                     const look::SideChanges& promising, const look::SideChanges& other, bool promising_is_a,
                     std::vector<ConflictFinding>& out) {
  if (dependents.empty() || promising.changes.empty()) return;
  std::string uses(i18n::lookup_message("conflict.uses"));
  for (const look::ItemChange& c : promising.changes) {
    if (!c.exported) continue;
    // A changed body keeps the promise to callers, so only a removal or a new signature goes
    // further.
    if (c.change != look::ChangeKind::Removed && c.change != look::ChangeKind::SignatureChanged) continue;
    auto deps = dependents.find(c.path);
    if (deps == dependents.end()) continue;
    for (std::string_view d : deps->second) {
      // A file that imports itself is not a second file that could clash.
      if (d == c.path) continue;
      // One change in the dependent is enough. However many items changed there, each broken item
      // gives one finding per dependent file.
      bool touched = std::any_of(other.changes.begin(), other.changes.end(),
                                 [&](const look::ItemChange& o) { return o.path == d; });
      if (!touched) continue;
      ConflictFinding f;
      f.kind = ConflictKind::PromiseAndDependent;
      f.symbol = c.name;
      f.path = c.path;
      f.dependent = std::string(d);
      std::string change(look::change_kind_text(c.change));
      // a_change describes revision a whichever side broke the promise, so the two texts swap
      // places when b is the one that did.
      f.a_change = promising_is_a ? change : uses;
      f.b_change = promising_is_a ? uses : change;
      f.separate_files = true;
      f.impact = c.impact;
      f.theta = c.theta;
      out.push_back(std::move(f));
    }
  }
}

// Blocking findings lead whatever their cost, then those with a known cost, dearest first. A
// blocking finding without a cost comes before a non-blocking one at 9.0, which comes before one
// at 1.5, and those without a cost follow.
void order_findings(std::vector<ConflictFinding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const ConflictFinding& x, const ConflictFinding& y) {
    if (x.blocking != y.blocking) return x.blocking;
    if (x.theta.has_value() != y.theta.has_value()) return x.theta.has_value();
    if (x.theta && y.theta) {
      // Comparing doubles with < would break the sort's ordering rules if a cost were NaN.
      // strong_order gives every double a fixed place.
      auto order = std::strong_order(*x.theta, *y.theta);
      if (order != 0) return order > 0;
    }
    if (x.impact != y.impact) return x.impact > y.impact;
    if (x.path != y.path) return x.path < y.path;
    return x.symbol < y.symbol;
  });
}

}  // namespace

// The switch has no default, so compilers can warn when a new kind is added without a text. The
// last return is reached only by a value outside the enumeration.
std::string_view conflict_kind_text(ConflictKind kind) {
  switch (kind) {
    case ConflictKind::SilentPromise:
      return "silent-promise";
    case ConflictKind::SilentBody:
      return "silent-body";
    case ConflictKind::PromiseAndDependent:
      return "promise-and-dependent";
  }
  return "silent-promise";
}

ConflictReport conflict_op(const look::RepoAnalysis& analysis, const std::string& a, const std::string& b) {
  ConflictReport report;
  report.a = a;
  report.b = b;
  history::Repository repo = history::open_repository(analysis.root);
  if (!repo) {
    report.why = std::string(i18n::lookup_message("cli.not-a-repo"));
    return report;
  }
  // Each side is asked about by its commit's id from here on: an annotated
  // tag then counts as the commit it names.
  std::string ids[2];
  // Revision a is resolved first, so when neither name resolves the reason names a.
  for (size_t side = 0; side < 2; ++side) {
    const std::string& rev = side == 0 ? a : b;
    history::GitPtr<git_commit> commit = history::revision_commit(repo.get(), rev);
    if (!commit) {
      report.why = i18n::message("conflict.no-such-rev", {{"rev", rev}});
      return report;
    }
    ids[side] = history::oid_hex(*git_commit_id(commit.get()));
  }
  const std::string& id_a = ids[0];
  const std::string& id_b = ids[1];
  std::optional<std::string> base = history::merge_base_of(repo.get(), id_a, id_b);
  if (!base) {
    report.why = i18n::message("conflict.no-base", {{"a", a}, {"b", b}});
    return report;
  }
  // Set before the merge is tried: if the merge yields no result, the report is still available,
  // but without git conflicts or silent clashes.
  report.available = true;
  report.base = *base;
  report.a_ahead = history::commits_in_range(repo.get(), *base, id_a);
  report.b_ahead = history::commits_in_range(repo.get(), *base, id_b);
  std::optional<std::string> prefix = history::repo_relative_path(repo.get(), analysis.root);
  history::ChangeCosts cost = store::load_theta(analysis.root);

  // Both sides are measured against the same base with the same costs, which is what makes their
  // changes comparable.
  look::SideChanges side_a = look::compare_behavior(analysis, repo.get(), *base, id_a, prefix, cost);
  look::SideChanges side_b = look::compare_behavior(analysis, repo.get(), *base, id_b, prefix, cost);
  report.a_files = side_a.surfaces.size();
  report.b_files = side_b.surfaces.size();
  for (const auto& [path, surface] : side_a.surfaces) {
    if (side_b.surfaces.contains(path)) report.shared_files.push_back(path);
  }

  std::optional<history::MergeResult> merge = history::merge_revisions(repo.get(), id_a, id_b);
  if (merge) {
    for (const std::string& path : merge->conflict_paths) {
      // A conflict outside the analysed project has no project path and is left out of the report.
      if (auto relative = history::strip_path_prefix(path, prefix)) report.git_conflicts.push_back(std::move(*relative));
    }
    std::sort(report.git_conflicts.begin(), report.git_conflicts.end());
    report.git_conflicts.erase(std::unique(report.git_conflicts.begin(), report.git_conflicts.end()),
                               report.git_conflicts.end());
    silent_clashes(analysis, *merge, prefix, side_a, side_b, report, report.findings);
  }
  auto dependents = dependents_of(analysis);
  // Run once in each direction, since either side can be the one that broke the promise. If each
  // side broke something the other's work depends on, both are reported.
  promise_clashes(dependents, side_a, side_b, true, report.findings);
  promise_clashes(dependents, side_b, side_a, false, report.findings);

  for (ConflictFinding& f : report.findings) {
    // The silent clashes arrive without a cost, and a promise clash may too. Costs already set are
    // kept, and this must come before the sort, which ranks by them.
    if (!f.theta) f.theta = cost.counted_width(f.path);
  }
  order_findings(report.findings);
  // A finding that does not block is still enough to make the two sides not disjoint.
  report.disjoint = report.findings.empty() && report.git_conflicts.empty();
  return report;
}

nlohmann::json encode_conflict_report(const ConflictReport& report) {
  using nlohmann::json;
  json out = json::object();
  out["available"] = report.available;
  // The reason and, further down, the dependent are left out when absent, so a reader must test
  // for those keys.
  if (report.why) out["why"] = *report.why;
  out["a"] = report.a;
  out["b"] = report.b;
  out["base"] = report.base;
  out["a_ahead"] = report.a_ahead;
  out["b_ahead"] = report.b_ahead;
  out["a_files"] = report.a_files;
  out["b_files"] = report.b_files;
  out["shared_files"] = report.shared_files;
  out["git_conflicts"] = report.git_conflicts;
  json findings = json::array();
  for (const ConflictFinding& f : report.findings) {
    json item = json::object();
    item["kind"] = conflict_kind_text(f.kind);
    item["symbol"] = f.symbol;
    item["path"] = f.path;
    item["a_change"] = f.a_change;
    item["b_change"] = f.b_change;
    if (f.dependent) item["dependent"] = *f.dependent;
    item["separate_files"] = f.separate_files;
    item["impact"] = f.impact;
    // JSON has no infinity or NaN, so such a cost is written as null, as is a missing one. The key
    // itself is always present.
    item["theta"] = f.theta && std::isfinite(*f.theta) ? json(*f.theta) : json(nullptr);
    item["blocking"] = f.blocking;
    findings.push_back(std::move(item));
  }
  out["findings"] = std::move(findings);
  out["disjoint"] = report.disjoint;
  return out;
}

}  // namespace gw::engine
