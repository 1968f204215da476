// Gathering the working context of the asked paths, and its JSON answer.
#include "gw/engine/tasks/context.h"

#include <algorithm>
#include <future>
#include <utility>

#include "gw/engine/chain/spec_history.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/check/stopped_context.h"
#include "gw/engine/memory/plan.h"
#include "gw/i18n/catalog.h"
#include "gw/look/analysis.h"
#include "gw/spec/clauses.h"
#include "gw/store/db.h"
#include "gw/store/tasks.h"
#include "gw/store/theta.h"

namespace gw::engine {

namespace {

using nlohmann::json;

/// Decisions per region and the latest of them carried.
constexpr size_t kLatestDecisions = 5;
// The limit counts the revisions that are carried, not those looked at, so skipped ones do not use
// it up.
constexpr size_t kRecentRevisions = 3;

/// The first ticket that is not done (failed ones first, then the newest);
/// none when the database cannot serve.
std::optional<ContextTicket> open_ticket(const std::filesystem::path& root) {
  auto db = store::open_ledger(root);
  // A database that cannot be opened, a failed query and an empty list all end as "no ticket". In
  // context_for_paths that means no place is outside.
  if (!db) return std::nullopt;
  auto tickets = store::open_tasks(*db);
  if (!tickets || tickets->empty()) return std::nullopt;
  store::Task& first = tickets->front();
  // The list is local and dropped on return, so its strings can be moved out instead of copied.
  return ContextTicket{.id = first.id, .text = std::move(first.text), .region = std::move(first.region),
                       .attempts = first.attempts};
}

/// The place of a path the analysis may know, without anything the spec says.
ContextPlace bare_place(const look::RepoAnalysis& analysis, std::string path) {
  ContextPlace place{.path = std::move(path)};
  std::optional<core::FileId> id = analysis.extraction.files.get(place.path);
  // A path the analysis does not know counts as new and keeps the default impact of 0.
  place.is_new = !id;
  // The id is an index into reached_by, and the bounds test leaves the impact at 0 for a file that
  // has no entry there.
  if (id && *id < analysis.reached_by.size()) place.impact = analysis.reached_by[*id];
  return place;
}

const PlanRegion* region_of(const Plan& plan, std::string_view path) {
  // The first match in plan order wins, even if a later region has a longer prefix that fits. The
  // comparison is by characters: with the prefix "src/app/", "src/app/new.ts" matches but
  // "src/app" does not. The pointer returned leads into the plan, which must outlive it.
  for (const PlanRegion& region : plan.regions) {
    for (const std::string& prefix : region.prefixes) {
      if (path.starts_with(prefix)) return &region;
    }
  }
  return nullptr;
}

/// Newest first: skipping the origin and revisions that changed no clause.
std::vector<RecentRevision> recent_revisions(const std::filesystem::path& root) {
  auto history = revision_history(root);
  // A history that cannot be read gives an empty list, not an error, so the rest of the context is
  // still answered.
  if (!history) return {};
  std::vector<RecentRevision> out;
  for (auto it = history->rbegin(); it != history->rend() && out.size() < kRecentRevisions; ++it) {
    const spec::Revision& r = it->revision;
    // Version 0 is the origin. With versions 0 to 3 where version 2 only reworded the description,
    // the result is 3, then 1.
    if (r.version == 0 || it->changes.empty()) continue;
    out.push_back({.version = r.version, .title = spec::revision_title(r), .why = spec::revision_why(r),
                   .by_ai = r.origin == spec::Origin::Ai});
  }
  return out;
}

json encode_place(const ContextPlace& place) {
  json open = json::array();
  for (const OpenFinding& f : place.open) open.push_back(json{{"fix", f.fix}, {"what", f.what}});
  json may_use = json::array();
  for (const MayUse& m : place.may_use) may_use.push_back(json::array({m.label, m.entries}));
  json out = json::object();
  out["basis"] = place.theta ? "observed" : "reach";
  // The optional fields are tested for presence, not truth: a guarded of false is still written,
  // and an unset one leaves the key out instead of giving null.
  if (place.guarded) out["guarded"] = *place.guarded;
  out["impact"] = place.impact;
  out["may_use"] = std::move(may_use);
  out["new"] = place.is_new;
  out["open"] = std::move(open);
  out["outside"] = place.outside;
  out["path"] = place.path;
  if (place.region) out["region"] = *place.region;
  out["rules"] = place.rules;
  if (place.theta) out["theta"] = *place.theta;
  return out;
}

}  // namespace

std::string slash_path(std::string_view path) {
  std::string out(path);
  // The backslashes must go first, since ".\src\a.ts" shows its leading "./" only after this.
  std::ranges::replace(out, '\\', '/');
  // The length to drop is added up first and cut off once: "././src/a.ts" gives 4 and leaves
  // "src/a.ts".
  size_t cut = 0;
  while (std::string_view(out).substr(cut).starts_with("./")) cut += 2;
  out.erase(0, cut);
  return out;
}

core::Result<ContextReport> context_for_paths(const std::filesystem::path& root, const std::vector<std::string>& paths,
                                              spec::Shown shown) {
  ContextReport report;
  report.ticket = open_ticket(root);
  // The change cost depends on the history alone and runs beside the
  // analysis, as the check's does.
  std::future<history::ChangeCosts> costs_later =
      std::async(std::launch::async, [root] { return store::load_theta(root); });
  // This runs on the calling thread while the other one loads the change costs from its own copy
  // of the root.
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  report.store_problem = analysis.store_problem;
  // This waits for the other thread to finish, and a future's value can be taken only once, so the
  // result is kept for both the check and the places.
  history::ChangeCosts costs = costs_later.get();

  auto spec = load_spec(root);
  if (!spec) return std::unexpected(spec.error());
  // Without a spec the answer still succeeds. Its places carry only what the analysis knows (path,
  // impact, whether the file is new), and nothing that needs a plan, a baseline or a check is
  // attempted.
  if (!*spec) {
    report.why = i18n::lookup_message("cli.no-spec-yet");
    for (const std::string& asked : paths) report.places.push_back(bare_place(analysis, slash_path(asked)));
    return report;
  }
  auto baseline = load_baseline(root);
  if (!baseline) return std::unexpected(baseline.error());
  // The check's own behaviour analysis, against the same change costs, is the
  // one the places read.
  auto run = run_check(analysis, **spec, *baseline, costs);
  if (!run) return std::unexpected(run.error());
  Plan plan = build_plan(analysis, &**spec);
  // This refers into the check's result, which must stay alive to the end, as the loop over the
  // regions below reads the changes again.
  const look::BehaviorAnalysis& behavior = run->behavior;

  // The conditional yields a temporary copy, not the ticket's own field, and binding it to a const
  // reference keeps it alive for the rest of the function.
  const std::optional<std::string>& ticket_region =
      report.ticket ? report.ticket->region : std::optional<std::string>();
  std::vector<spec::Clause> clauses = spec::clause_list(**spec);
  // This list runs parallel to the clauses: entry i holds the folders of clause i, and the rules
  // loop below relies on that.
  std::vector<std::vector<std::string_view>> folders = spec::clause_folders(**spec);

  for (const std::string& asked : paths) {
    ContextPlace place = bare_place(analysis, slash_path(asked));
    const PlanRegion* region = region_of(plan, place.path);
    if (region != nullptr) place.region = region->name;
    // A ticket without a region puts nothing outside. With one, a path in no region at all is
    // outside too: for a ticket on billing, "docs/x.md" is as much outside as a file of another
    // region.
    place.outside = ticket_region && (region == nullptr || region->name != *ticket_region);
    if (region != nullptr) {
      if (std::optional<RegionBrief> brief = region_brief(analysis, **spec, plan, region->name)) {
        place.may_use = std::move(brief->may_use);
      }
    }
    for (const spec::Violation& v : run->findings) {
      if (v.severity != spec::Severity::Blocking) continue;
      // Both sides are compared in slash_path form, so a finding's path written with backslashes
      // or a leading "./" still matches. One finding that names two asked files is listed under
      // both.
      bool names_it = std::ranges::any_of(spec::violation_paths(v), [&](std::string_view p) {
        return slash_path(p) == place.path;
      });
      if (names_it) place.open.push_back({spec::violation_text(v, shown), spec::violation_instruction(v, shown)});
    }
    // Only the first exported change of the file is looked at; what later ones say about guarding
    // does not show. A file without such a change leaves guarded unset, which is different from
    // false.
    auto change = std::ranges::find_if(behavior.changes, [&](const look::ItemChange& c) {
      return c.exported && slash_path(c.path) == place.path;
    });
    if (change != behavior.changes.end()) place.guarded = change->guarded;
    for (size_t i = 0; i < clauses.size() && i < folders.size(); ++i) {
      if (spec::clause_covers(folders[i], place.path)) place.rules.push_back(clauses[i].text);
    }
    place.theta = costs.counted_width(place.path);
    report.places.push_back(std::move(place));
  }

  report.recent = recent_revisions(root);

  // Per distinct region, in the order of the places: the decisions about
  // what changed in the region's first place, then its latest; and the
  // region's shaken decisions, found once for the whole repository.
  std::optional<std::vector<ShakenDecision>> shaken;
  // The views point at the region names inside report.places, so no place may be added or moved
  // from here on.
  std::vector<std::string_view> handled;
  DecisionSource source = recorded_decisions();
  for (const ContextPlace& place : report.places) {
    if (!place.region || std::ranges::find(handled, *place.region) != handled.end()) continue;
    handled.push_back(*place.region);
    std::vector<std::string> names;
    for (const look::ItemChange& c : behavior.changes) {
      if (c.exported && slash_path(c.path) == place.path) names.push_back(c.name);
    }
    std::vector<Decision> decided = decisions_about(source, root, *place.region, names);
    std::vector<Decision> live = live_decisions(root, *place.region);
    // The live decisions come newest first, so the cut drops the oldest. It happens before the
    // merge, which is why a region can carry more than five in the end.
    if (live.size() > kLatestDecisions) live.resize(kLatestDecisions);
    for (Decision& d : live) {
      // Comparing ids is enough here because both lists belong to one region. If 7 and 2 are about
      // the change and the latest are 8, 7, 6, 5, 4, the result is 7, 2, 8, 6, 5, 4.
      if (std::ranges::find(decided, d.id, &Decision::id) == decided.end()) decided.push_back(std::move(d));
    }
    std::ranges::move(decided, std::back_inserter(report.decided));
    // The search runs at the first place that has a region, and not at all when none has. Its
    // matches are copied out below, since later regions go through the same list.
    if (!shaken) shaken = shaken_decisions(root, analysis, **spec);
    for (const ShakenDecision& s : *shaken) {
      if (s.region == *place.region) report.shaken.push_back(s);
    }
  }
  return report;
}

bool any_outside(const ContextReport& report) {
  return std::ranges::any_of(report.places, &ContextPlace::outside);
}

std::vector<Decision> decisions_not_shaken(const ContextReport& report) {
  std::vector<Decision> out;
  for (const Decision& d : report.decided) {
    bool shaken = std::ranges::any_of(report.shaken, [&](const ShakenDecision& s) { return s.decision == d; });
    if (!shaken) out.push_back(d);
  }
  return out;
}

// The order of these assignments does not shape the output, because nlohmann::json keeps object
// keys sorted.
json encode_ticket(const ContextReport& report) {
  json decided = json::array();
  for (const Decision& d : report.decided) decided.push_back(encode_decision(d));
  json places = json::array();
  for (const ContextPlace& p : report.places) places.push_back(encode_place(p));
  json recent = json::array();
  for (const RecentRevision& r : report.recent) {
    recent.push_back(json{{"by_ai", r.by_ai}, {"title", r.title}, {"version", r.version}, {"why", r.why}});
  }
  json shaken = json::array();
  for (const ShakenDecision& s : report.shaken) shaken.push_back(encode_shaken(s));
  json out = json::object();
  out["decided"] = std::move(decided);
  out["places"] = std::move(places);
  out["recent"] = std::move(recent);
  out["shaken"] = std::move(shaken);
  if (report.ticket) {
    json ticket = json::object();
    ticket["attempts"] = report.ticket->attempts;
    ticket["id"] = report.ticket->id;
    if (report.ticket->region) ticket["region"] = *report.ticket->region;
    ticket["text"] = report.ticket->text;
    out["ticket"] = std::move(ticket);
  }
  if (report.why) out["why"] = *report.why;
  return out;
}

}  // namespace gw::engine
