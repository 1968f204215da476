// Composing a region's assignment from the plan, the weighed findings, decisions and handoff.
#include "gw/engine/tasks/assignment.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gw/engine/check/check_run.h"
#include "gw/engine/check/current_contract.h"
#include "gw/engine/memory/handoff.h"
#include "gw/engine/tasks/tickets.h"
#include "gw/i18n/catalog.h"
#include "gw/look/analysis.h"
#include "gw/spec/globs.h"
#include "gw/spec/markdown_blocks.h"
#include "gw/spec/texts.h"

namespace gw::engine {

namespace {

using i18n::lookup_message;

/// The part of a prefix that paths are compared with: the text before any
/// "**", without trailing '/'.
std::string_view prefix_folder(std::string_view prefix) {
  std::string_view literal = prefix.substr(0, prefix.find("**"));
  while (literal.ends_with('/')) literal.remove_suffix(1);
  // This is a view into the caller's string, so that string must outlive it. In path_in_region it
  // points into the brief's own prefixes.
  return literal;
}

}  // namespace

std::vector<std::string> region_labels(std::span<const PlanRegion> regions) {
  std::vector<std::string> out;
  out.reserve(regions.size());
  for (const PlanRegion& r : regions) out.push_back(r.label);
  return out;
}

std::vector<std::pair<std::string, std::string>> decision_lines(std::span<const Decision> decisions) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(decisions.size());
  for (const Decision& d : decisions) {
    // Both branches make a new string, so the move on the next line empties only this local copy
    // and leaves the caller's decisions as they were.
    std::string what = d.kind == kDeadEnd ? "⊘ " + i18n::message("decided.deadend-line", {{"what", d.what}}) : d.what;
    out.emplace_back(std::move(what), d.why);
  }
  return out;
}

bool path_in_region(std::string_view path, const RegionBrief& brief) {
  // A brief with no prefixes at all holds no path, since any_of over nothing is false. That is the
  // opposite of a prefix that comes to nothing, which takes every path.
  return std::any_of(brief.prefixes.begin(), brief.prefixes.end(), [&](const std::string& prefix) {
    std::string_view folder = prefix_folder(prefix);
    // The empty folder is settled here, before path_in_folder is asked, so the rule for it does
    // not depend on that function.
    return folder.empty() || spec::path_in_folder(path, folder);
  });
}

std::vector<spec::Violation> region_violations(std::span<const spec::Violation> findings, const RegionBrief& brief) {
  std::vector<spec::Violation> out;
  for (const spec::Violation& v : findings) {
    std::vector<std::string_view> paths = spec::violation_paths(v);
    // A finding that names files of two regions is kept for both of them, and one that names no
    // path is kept for neither.
    if (std::any_of(paths.begin(), paths.end(), [&](std::string_view p) { return path_in_region(p, brief); })) {
      out.push_back(v);
    }
  }
  return out;
}

std::string assignment_text(std::string_view description, std::span<const spec::Violation> findings,
                            std::string_view task, const RegionBrief& brief,
                            std::span<const spec::PlaceWeight> weights) {
  spec::MarkdownBlocks b;
  b.line(i18n::message("assign.heading", {{"name", brief.name}}));
  b.blank();
  b.line(lookup_message("assign.preamble"));
  b.blank();

  if (!description.empty()) {
    // With no newline the whole description is the first line. For CRLF text such as
    // "Billing\r\nMore" the cut leaves "Billing\r", and the next line drops the "\r".
    std::string_view first = description.substr(0, description.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    b.heading("contract.purpose");
    b.line(first);
    b.blank();
  }

  b.heading("contract.task");
  b.line(task.empty() ? lookup_message("contract.task-default") : task);
  b.blank();

  b.heading("assign.yours");
  if (!brief.responsibility.empty()) {
    b.line(brief.responsibility);
    b.blank();
  }
  for (const std::string& prefix : brief.prefixes) b.line(fmt::format("- `{}`", prefix));
  b.blank();
  b.line(lookup_message("assign.yours-note"));
  b.blank();

  if (!brief.entries.empty()) {
    b.heading("assign.promise");
    for (const std::string& entry : brief.entries) b.line(fmt::format("- `{}`", entry));
    b.blank();
    b.line(lookup_message("assign.promise-note"));
    b.blank();
  }

  if (!brief.decided.empty()) {
    b.heading("assign.decided");
    for (const auto& [what, why] : brief.decided) {
      b.line("- " + what);
      // The two leading spaces keep the reason inside the list item begun by the line before it.
      b.line(fmt::format("  （{}）", why));
    }
    b.blank();
    b.line(lookup_message("assign.decided-note"));
    b.blank();
  }

  b.heading("assign.may-use");
  for (const MayUse& use : brief.may_use) {
    // The separator closes one code span and opens the next, while the format string supplies the
    // outermost backticks: label core with entries a.ts and b.ts gives "- **core** — `a.ts`,
    // `b.ts`".
    b.line(use.entries.empty() ? fmt::format("- **{}**", use.label)
                               : fmt::format("- **{}** — `{}`", use.label, fmt::join(use.entries, "`, `")));
  }
  // This heading is written even for an empty list, so the text has to say outright that there is
  // nothing to use.
  if (brief.may_use.empty()) b.line(lookup_message("assign.may-use-none"));
  b.blank();
  b.line(lookup_message("assign.may-use-note"));
  b.blank();

  std::vector<spec::Violation> blocking = region_violations(findings, brief);
  // Filtering comes before the emptiness test and the numbering. A region with only milder
  // findings therefore gets no heading, and the listed ones count 1, 2, 3 without gaps.
  std::erase_if(blocking, [](const spec::Violation& v) { return v.severity != spec::Severity::Blocking; });
  if (!blocking.empty()) {
    b.heading("contract.fix");
    for (size_t k = 0; k < blocking.size(); ++k) {
      b.line(fmt::format("{}. {}", k + 1, spec::violation_instruction(blocking[k])));
    }
    b.blank();
  }

  // These point into the caller's weights, which stay in place for the whole call.
  std::vector<const spec::PlaceWeight*> heavy;
  for (const spec::PlaceWeight& w : weights) {
    // The rows are taken in the order given and nothing is sorted here, so the caller's order
    // decides which ones make the list. Once it is full, the size test also spares the path
    // comparison.
    if (heavy.size() < kAssignmentWeightRows && path_in_region(w.path, brief)) heavy.push_back(&w);
  }
  if (!heavy.empty()) {
    b.heading("contract.weight");
    for (const spec::PlaceWeight* w : heavy) {
      b.line(i18n::message("contract.weight-line", {{"path", w->path},
                                                    {"commits", std::to_string(w->commits)},
                                                    {"width", spec::whole_width(w->median_width)}}));
    }
    b.blank();
    b.line(lookup_message("contract.weight-note"));
    b.blank();
  }

  // The position counts from zero and the text from one: position 0 with parallel 2 reads as
  // number 1 of 2. A region worked on alone gets no such line.
  if (brief.parallel >= 2) {
    b.line(i18n::message("assign.parallel",
                         {{"n", std::to_string(brief.parallel)}, {"i", std::to_string(brief.position + 1)}}));
    b.blank();
  }

  b.heading("assign.forbidden");
  for (std::string_view key : {"assign.forbidden-1", "assign.forbidden-2", "assign.forbidden-3"}) {
    b.line(lookup_message(key));
  }
  b.blank();

  b.heading("assign.done");
  b.line(brief.ticket ? i18n::message("assign.done-ticket", {{"id", std::to_string(*brief.ticket)}})
                      : std::string(lookup_message("assign.done-noticket")));
  return b.take();
}

core::Result<AssignOutcome> assign_region(const std::filesystem::path& root, std::string_view region,
                                          std::string_view task, bool ticket) {
  auto spec = load_spec(root);
  // Two levels are told apart here: a spec that fails to load is an error, while one that does not
  // exist is an ordinary outcome whose text explains it.
  if (!spec) return std::unexpected(spec.error());
  if (!*spec) return AssignOutcome(std::string(lookup_message("cli.no-spec-yet")));
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  Plan plan = build_plan(analysis, &**spec);
  if (!plan.available) return AssignOutcome(plan.why.value_or(""));

  auto no_such = [&](std::string_view asked, std::string_view names) {
    return AssignOutcome(i18n::message("assign.no-such-region", {{"region", std::string(asked)},
                                                                  {"names", std::string(names)}}));
  };
  const PlanRegion* found = find_region(plan.regions, region);
  if (found == nullptr) return no_such(region, fmt::format("{}", fmt::join(region_labels(plan.regions), ", ")));
  // The caller may have asked by label, so every later step uses the region's own name: the
  // ticket, the brief, the decisions and the handoff.
  const std::string name = found->name;

  Assignment out;
  out.store_problem = analysis.store_problem;
  // The ticket is opened only once the spec, the plan and the region are known to be there, so a
  // mistyped region leaves no ticket behind. It must also come before the brief, which takes the
  // ticket's id and hands it to the closing lines of the text.
  if (ticket) {
    auto started = start_ticket(root, task, name);
    if (!started) return std::unexpected(std::move(started.error()));
    out.ticket = started->id;
  }
  std::optional<RegionBrief> brief = region_brief(analysis, **spec, plan, name, out.ticket);
  if (!brief) return no_such(name, "");

  auto weighed = weighed_findings(root, analysis, **spec);
  if (!weighed) return std::unexpected(weighed.error());

  std::vector<Decision> live = live_decisions(root, name);
  // The decisions must be put into the brief before the text is composed, because assignment_text
  // reads them from there and leaves the section out when the list is empty.
  brief->decided = decision_lines(live);
  out.text = assignment_text((*spec)->project.description, weighed->findings, task, *brief, weighed->weights);
  // The handoff is no part of the brief, so it is added after the finished text, set off by a
  // blank line. A region without one ends with the lines on how to finish.
  if (std::optional<Handoff> note = read_handoff(root, name)) out.text += "\n\n" + handoff_text(*note);
  return AssignOutcome(std::move(out));
}

}  // namespace gw::engine
