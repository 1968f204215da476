// The team view built from the work plan, the ledger, decided records and the board.
#include "gw/engine/view/team_view.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "gw/engine/memory/board.h"
#include "gw/engine/memory/decided.h"
#include "gw/engine/memory/plan.h"
#include "gw/engine/memory/region_brief.h"
#include "gw/store/db.h"
#include "gw/store/tasks.h"

namespace gw::engine {

namespace {

/// What the ledger knows: the tickets not done and the run totals per
/// assignment key. Either is empty when it cannot be read.
struct LedgerReading {
  // Order matters here: live_work takes the first ticket that matches a region, so whatever order
  // store::open_tasks returns decides which ticket a region shows.
  std::vector<store::Task> tickets;
  // Looked up by region name, so a total whose key is no region's name is never shown.
  std::unordered_map<std::string, store::RunTotals> totals;
};

// The two reads fail independently: if the tickets cannot be read the totals still come through,
// and the other way round. Callers get no error, only empty members, so a missing ledger looks the
// same as one with nothing in it.
LedgerReading read_ledger(const std::filesystem::path& root) {
  LedgerReading out;
  auto db = store::open_ledger(root);
  if (!db) return out;
  if (auto tickets = store::open_tasks(*db)) out.tickets = std::move(*tickets);
  if (auto totals = store::run_totals(*db)) out.totals = std::move(*totals);
  return out;
}

// The region's entries and the labels of the regions it may use, from its
// brief; none when no brief can be made.
struct BriefLists {
  std::vector<std::string> entries;
  std::vector<std::string> may_use;
};
// Reduces the brief to the two lists the team view shows. The brief is local to this call, so its
// strings are moved out instead of copied.
std::optional<BriefLists> brief_lists(const look::RepoAnalysis& analysis, const spec::Spec& spec, const Plan& plan,
                                      std::string_view name) {
  std::optional<RegionBrief> brief = region_brief(analysis, spec, plan, name);
  if (!brief) return std::nullopt;
  BriefLists out;
  out.entries = std::move(brief->entries);
  for (MayUse& m : brief->may_use) out.may_use.push_back(std::move(m.label));
  return out;
}

// A seat with only one coordinate counts as not placed. Both team_seat and the arranged flag use
// this test, so they agree on what a place is.
bool placed(const Seat& seat) { return seat.x.has_value() && seat.y.has_value(); }

// Searches all seats by region name before trying the label, so a name match wins even when a
// label match stands earlier on the board. Among several seats with the same match, the first in
// board order is taken. Without a match the result is a default TeamSeat.
TeamSeat team_seat(const std::vector<Seat>& seats, const PlanRegion& region) {
  auto it = std::find_if(seats.begin(), seats.end(), [&](const Seat& s) { return s.region == region.name; });
  if (it == seats.end()) {
    it = std::find_if(seats.begin(), seats.end(), [&](const Seat& s) { return s.region == region.label; });
  }
  if (it == seats.end()) return {};
  // The coordinates start absent and are filled in only as a pair, which keeps the rule that x and
  // y are both set or both absent.
  TeamSeat seat{it->name, it->agent, it->task, it->group, std::nullopt, std::nullopt};
  if (placed(*it)) {
    seat.x = it->x;
    seat.y = it->y;
  }
  return seat;
}

// Joins two independent sources under the region's name. A ticket without runs leaves the run
// figures at zero, and runs without a ticket leave the ticket absent and its text empty. Tickets
// that carry no region match nothing.
std::optional<LiveWork> live_work(const LedgerReading& ledger, const std::string& region) {
  auto ticket = std::find_if(ledger.tickets.begin(), ledger.tickets.end(),
                             [&](const store::Task& t) { return t.region && *t.region == region; });
  auto totals = ledger.totals.find(region);
  bool has_ticket = ticket != ledger.tickets.end();
  bool has_totals = totals != ledger.totals.end();
  if (!has_ticket && !has_totals) return std::nullopt;
  LiveWork live;
  if (has_ticket) {
    live.ticket = ticket->id;
    live.task = ticket->text;
    live.failed = ticket->state == "failed";
    live.attempts = ticket->attempts;
  }
  if (has_totals) {
    live.runs = totals->second.runs;
    live.tokens = totals->second.in_tokens + totals->second.out_tokens;
    live.cost_micro = totals->second.cost_micro;
  }
  return live;
}

}  // namespace

TeamView build_team_view(const std::filesystem::path& root, const look::RepoAnalysis& analysis,
                         const spec::Spec* spec) {
  LedgerReading ledger = read_ledger(root);
  std::vector<Seat> seats = read_board(root).seats;
  // Asked of the whole board, so a placed seat that belongs to no region of the plan also makes
  // the view arranged.
  bool arranged = std::any_of(seats.begin(), seats.end(), placed);
  Plan plan = build_plan(analysis, spec, std::nullopt);

  TeamView view;
  // Without a plan only the reason is passed on. Everything else keeps its default, including
  // arranged, even if the board has placed seats.
  if (!plan.available) {
    view.why = plan.why;
    return view;
  }
  for (const PlanRegion& region : plan.regions) {
    TeamRegion out;
    out.name = region.name;
    out.label = region.label;
    out.prefixes = region.prefixes;
    out.files = region.files;
    // Waves are numbered from 0 and the search stops at the first one that lists the region: with
    // waves {core}, {svc}, {ui}, the region ui gets 2. A region in no wave keeps 0, the same value
    // as one in the first wave.
    for (size_t w = 0; w < plan.waves.size(); ++w) {
      if (std::find(plan.waves[w].begin(), plan.waves[w].end(), region.name) != plan.waves[w].end()) {
        out.wave = w;
        break;
      }
    }
    if (spec != nullptr) {
      if (std::optional<BriefLists> brief = brief_lists(analysis, *spec, plan, region.name)) {
        out.entries = std::move(brief->entries);
        out.may_use = std::move(brief->may_use);
      }
    }
    for (const auto& [name, uses] : plan.depends) {
      if (name == region.name) {
        out.uses = uses;
        break;
      }
    }
    out.live = live_work(ledger, region.name);
    out.seat = team_seat(seats, region);
    // Superseded decisions are loaded too and left out of the count: if a second decision replaces
    // the first, the region shows 1.
    std::vector<Decision> decisions = load_decisions(root, region.name);
    out.decisions = std::count_if(decisions.begin(), decisions.end(),
                                  [](const Decision& d) { return !d.superseded_by.has_value(); });
    view.regions.push_back(std::move(out));
  }
  view.available = true;
  view.waves = plan.waves;
  view.max_parallel = plan.max_parallel;
  view.unassigned = plan.unassigned;
  view.arranged = arranged;
  return view;
}

}  // namespace gw::engine
