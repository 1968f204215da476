// Context: what an agent should know just before it writes. Every text the
// repository or an agent supplied (paths, region names, ticket text, clause
// words, decisions, revision titles) reaches the terminal through
// core::terminal_text.
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gw/cli/context_report.h"
#include "gw/cli/handlers.h"
#include "gw/core/paths.h"
#include "gw/engine/tasks/context.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

// These limits hold per place and, for the last one, per shaken decision. What goes beyond them is
// dropped without a line that says so.
constexpr size_t kRulesShown = 4;
constexpr size_t kFindingsShown = 3;
constexpr size_t kShakenByShown = 3;

using core::terminal_text;

// Prints one path as a block that ends in a blank line, so the caller adds no separator.
void print_place(Output& o, const engine::ContextPlace& place) {
  o.line(terminal_text(place.path));
  // Tested before the region, so a path outside the ticket's part gets the warning in place of its
  // region name. One of these three lines is printed for each place.
  if (place.outside) {
    o.line("  ⛔ " + std::string(i18n::lookup_message("cli.ctx-outside")));
  } else if (place.region) {
    o.line("  " + i18n::message("cli.ctx-region", {{"region", terminal_text(*place.region)}}));
  } else {
    o.line("  ⚠ " + std::string(i18n::lookup_message("cli.ctx-no-region")));
  }
  if (place.is_new) o.line("  " + std::string(i18n::lookup_message("cli.ctx-new")));
  for (size_t i = 0; i < place.rules.size() && i < kRulesShown; ++i) o.line("  ・" + terminal_text(place.rules[i]));
  if (!place.may_use.empty()) {
    std::vector<std::string> names;
    for (const engine::MayUse& m : place.may_use) names.push_back(terminal_text(m.label));
    o.line("  " + i18n::message("cli.ctx-may-use", {{"names", fmt::format("{}", fmt::join(names, ", "))}}));
  }
  // A measured value wins over plain reachability, so at most one of the two lines appears. With
  // theta 2.6 and impact 40, the text says 3 files and does not mention 40. The explicit round
  // sends halves away from zero, whereas the format alone would turn 2.5 into 2.
  if (place.theta) {
    o.line("  " + i18n::message("cli.ctx-theta", {{"n", fmt::format("{:.0f}", std::round(*place.theta))}}));
  } else if (place.impact != 0) {
    o.line("  " + i18n::message("cli.ctx-impact", {{"n", std::to_string(place.impact)}}));
  }
  if (place.guarded == false) o.line("  " + std::string(i18n::lookup_message("cli.ctx-unguarded")));
  for (size_t i = 0; i < place.open.size() && i < kFindingsShown; ++i) {
    o.line("  ✗ " + place.open[i].what);
    o.line("    → " + place.open[i].fix);
  }
  o.blank();
}

void print_decision_why(Output& o, const engine::Decision& d) {
  o.line("       " + i18n::message("cli.spec-why", {{"why", terminal_text(d.why)}}));
}

}  // namespace

// The sections come in a fixed order: reason, ticket, places, shaken decisions, other decisions,
// recent revisions. A section without content leaves no heading behind.
void print_context_report(Output& o, const engine::ContextReport& r) {
  if (r.why) o.line(*r.why);
  if (r.ticket) {
    std::string line =
        i18n::message("cli.ctx-ticket", {{"id", std::to_string(r.ticket->id)}, {"text", terminal_text(r.ticket->text)}});
    if (r.ticket->region) line += i18n::message("cli.ctx-ticket-region", {{"region", terminal_text(*r.ticket->region)}});
    o.line(line);
    o.blank();
  }
  for (const engine::ContextPlace& place : r.places) print_place(o, place);

  for (const engine::ShakenDecision& s : r.shaken) {
    // Inside the loop on purpose of the layout: each shaken decision is its own block with its own
    // heading, unlike the decided list below, which has one heading for all.
    o.line(i18n::lookup_message("cli.ctx-shaken"));
    o.line(fmt::format("  #{}  {}", s.decision.id, terminal_text(s.decision.what)));
    print_decision_why(o, s.decision);
    for (size_t i = 0; i < s.by.size() && i < kShakenByShown; ++i) {
      const engine::ShakenBy& by = s.by[i];
      o.line("  → " + i18n::message("cli.ctx-shaken-by", {{"region", terminal_text(by.region)},
                                                          {"what", terminal_text(by.decision.what)}}));
      o.line("     " + i18n::message("cli.ctx-shaken-via", {{"from", terminal_text(by.from)}, {"to", terminal_text(by.to)}}));
    }
    o.blank();
  }

  // Decisions already printed as shaken are taken out here, so none is listed twice. The heading
  // depends on what remains: if all of them were shaken, it is not printed.
  std::vector<engine::Decision> decided = engine::decisions_not_shaken(r);
  if (!decided.empty()) {
    o.line(i18n::lookup_message("cli.ctx-decided"));
    for (const engine::Decision& d : decided) {
      // Escaped once before the branch, so the dead end line and the ordinary line both use the
      // same cleaned text.
      std::string what = terminal_text(d.what);
      if (d.kind == engine::kDeadEnd) {
        o.line(fmt::format("  ⊘ #{}  {}", d.id, i18n::message("decided.deadend-line", {{"what", what}})));
      } else {
        o.line(fmt::format("  #{}  {}", d.id, what));
      }
      print_decision_why(o, d);
    }
    o.blank();
  }

  if (!r.recent.empty()) {
    o.line(i18n::lookup_message("cli.ctx-recent"));
    // This is the last section, so unlike the others it adds no blank line at its end.
    for (const engine::RecentRevision& rev : r.recent) {
      o.line("  " + i18n::message("cli.ctx-recent-line", {{"v", std::to_string(rev.version)},
                                                          {"title", terminal_text(rev.title)},
                                                          {"why", terminal_text(rev.why)}}));
    }
  }
}

// The JSON form returns early with whatever status print_op gives; the rule about paths outside
// the ticket's part, below, applies to the text form.
core::Result<uint8_t> handle(const cmd::Context& command, Output& o) {
  if (o.json) return print_op(o, command.path, engine::ops::Context{.paths = command.paths});
  auto report = engine::context_for_paths(command.path, command.paths, spec::Shown::OnTerminal);
  if (!report) return std::unexpected(std::move(report.error()));
  print_context_report(o, *report);
  warn_store(o, command.path, report->store_problem);
  // A path that belongs to no region does not by itself make the status 1; what counts is a place
  // marked as outside.
  return engine::any_outside(*report) ? 1 : 0;
}

}  // namespace gw::cli
