// Behavior, decide and accept: what the findings memory knows about the current change.
#include <string>
#include <string_view>

#include "gw/cli/handlers.h"
#include "gw/core/envelope.h"
#include "gw/core/paths.h"
#include "gw/engine/answer/answer.h"
#include "gw/engine/check/accept_baseline.h"
#include "gw/engine/check/silent_changes.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/gate/decide.h"
#include "gw/engine/view/view.h"
#include "gw/i18n/catalog.h"
#include "gw/look/analysis.h"
#include "gw/look/behavior.h"

namespace gw::cli {

namespace {

using i18n::lookup_message;
using i18n::message;

// Prints the count first, then the changes, then closing notes that depend on what was found.
void print_behavior(const look::BehaviorAnalysis& b, Output& o) {
  std::string what = b.working ? std::string(lookup_message("cli.behavior.working"))
                               : message("cli.behavior.last-commit", {{"base", b.base}});
  o.line(message("cli.behavior.count", {{"what", what}, {"files", std::to_string(b.files)}}));
  o.blank();
  // Comes before the check for an empty list, so torn files are mentioned even when there is no
  // change to show.
  if (b.torn_files > 0) {
    o.line(message("cli.behavior.torn", {{"n", std::to_string(b.torn_files)}}));
    o.blank();
  }
  if (b.changes.empty()) {
    o.line(lookup_message("cli.behavior.none"));
    // Leaves out the legend and the notes on silent changes and missing tests, which would have no
    // list to refer to.
    return;
  }
  for (const look::ItemChange& c : b.changes) {
    // Paths and names come from the work tree: never let one drive the terminal.
    std::string line = "  " + std::string(engine::change_mark(c.change)) + " " + core::terminal_text(c.path) + "  " +
                       core::terminal_text(c.name);
    // An impact of 0 adds nothing to the line, instead of claiming a reach of 0 files.
    if (c.impact > 0) line += message("cli.behavior.reach", {{"n", std::to_string(c.impact)}});
    // In a project without tests the mark is held back, and the note at the end says it once for
    // the whole list.
    if (b.has_tests && !c.guarded) line += std::string(lookup_message("cli.behavior.unguarded-mark"));
    o.line(line);
  }
  o.blank();
  o.line(lookup_message("cli.behavior.legend"));
  // Computed from the same analysis as the list above, so this number and the printed changes
  // describe one state.
  size_t silent = engine::silent_changes(b).size();
  if (silent > 0) {
    o.blank();
    o.line(message("cli.behavior.silent-1", {{"silent", std::to_string(silent)}}));
    o.line(lookup_message("cli.behavior.silent-2"));
  }
  if (!b.has_tests) {
    o.blank();
    o.line(lookup_message("cli.behavior.no-tests-1"));
    o.line(lookup_message("cli.behavior.no-tests-2"));
  }
}

// Paths and added names come from the work tree: never let one drive the terminal.
uint8_t print_verdict(const engine::InterruptVerdict& v, Output& o) {
  // The first limit applies to a notice, which shows up to two outcomes and no paths. An interrupt
  // shows each fired feature, with up to four paths apiece.
  constexpr size_t kShownOutcomes = 2;
  constexpr size_t kShownPaths = 4;
  // Silent and Notify return 0 from within the switch. Interrupt is the case that breaks out, so
  // the code after it may assume an interrupt.
  switch (v.action) {
    case engine::InterruptAction::Silent:
      return 0;
    case engine::InterruptAction::Notify:
      o.line("・" + engine::decide_reason_text(v.because));
      for (size_t i = 0; i < v.fired.size() && i < kShownOutcomes; ++i) {
        o.line("  " + core::terminal_text(engine::decide_outcome_text(v.fired[i])));
      }
      return 0;
    case engine::InterruptAction::Interrupt:
      break;
  }
  o.line("⏸ " + engine::decide_reason_text(v.because));
  o.blank();
  for (const engine::FiredFeature& f : v.fired) {
    o.line("  " + f.feature + "  " + core::terminal_text(engine::decide_outcome_text(f)));
    for (size_t i = 0; i < f.paths.size() && i < kShownPaths; ++i) o.line("      " + core::terminal_text(f.paths[i]));
    // The check also keeps the unsigned subtraction from wrapping. With seven paths, four are
    // printed and the line says 3 more.
    if (f.paths.size() > kShownPaths) {
      o.line("      " + message("cli.decide-more", {{"n", std::to_string(f.paths.size() - kShownPaths)}}));
    }
  }
  o.blank();
  // The hint quotes the cause, so without one both lines are left out; the status is 1 either way.
  if (v.cause) {
    o.line("  " + message("cli.decide-dismiss", {{"cause", *v.cause}}));
    o.line("  " + std::string(lookup_message("cli.decide-dismiss-note")));
  }
  return 1;
}

}  // namespace

// In text form the status is 0 whatever the analysis finds, since this command reports and does
// not judge.
core::Result<uint8_t> handle(const cmd::Behavior& command, Output& o) {
  if (o.json) return print_op(o, command.path, engine::ops::Behavior{});
  look::RepoAnalysis analysis = look::analyze_with_store(command.path);
  look::BehaviorAnalysis b = look::analyze_behavior(analysis);
  if (b.available) {
    print_behavior(b, o);
  } else if (!b.blocked_by) {
    o.line(lookup_message("cli.not-a-repo"));
  }
  // The warnings run in each of those cases, after the main text, so limits of the analysis are
  // told even when there was nothing to print.
  warn_unparsed(o, analysis.extraction.too_large);
  warn_passed_over(o, analysis.extraction.passed_over);
  warn_not_compared(o, b.too_large);
  warn_status_skipped(o, b.blocked_by);
  warn_store(o, command.path, analysis.store_problem);
  return 0;
}

core::Result<uint8_t> handle(const cmd::Decide& command, Output& o) {
  if (o.json) {
    return print_op(o, command.path, engine::ops::Decide{.dismiss = command.dismiss, .unmute = command.unmute});
  }
  // The current time is passed in as an argument. Dismiss and unmute travel with the request in
  // both output forms, so --json can carry them too.
  auto verdict = engine::decide(command.path, command.dismiss, command.unmute, engine::now_seconds());
  if (!verdict) return std::unexpected(std::move(verdict.error()));
  // Taken before the warnings, which therefore have no influence on it.
  uint8_t status = print_verdict(*verdict, o);
  warn_passed_over(o, verdict->passed_over);
  warn_not_compared(o, verdict->too_large);
  return status;
}

// No JSON form: with --json the same two lines are printed.
core::Result<uint8_t> handle(const cmd::Accept& command, Output& o) {
  auto accepted = engine::accept_current_findings(command.path);
  if (!accepted) return std::unexpected(accepted.error());
  // Two layers are checked here: a failed call was passed on as an error above, while a successful
  // call with an empty value means there is no spec yet. That is a refusal with status 2. The
  // double dereferences below rely on both checks.
  if (!*accepted) {
    o.refusal(i18n::lookup_message("cli.no-spec-first"));
    return 2;
  }
  o.line(i18n::message("cli.accept.done", {{"path", core::terminal_text(core::path_to_string((*accepted)->file))}}));
  o.line(i18n::message("cli.accept.note", {{"n", std::to_string((*accepted)->accepted)}}));
  warn_store(o, command.path, (*accepted)->store_problem);
  return 0;
}

}  // namespace gw::cli
