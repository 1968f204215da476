// Scan and check: the structure report and the check against the spec.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "gw/cli/handlers.h"
#include "gw/core/envelope.h"
#include "gw/core/paths.h"
#include "gw/engine/answer/answer.h"
#include "gw/engine/check/check_answer.h"
#include "gw/engine/check/record_check.h"
#include "gw/i18n/catalog.h"
#include "gw/ledger/attribute.h"
#include "gw/look/analysis.h"
#include "gw/look/scan_report.h"
#include "gw/spec/texts.h"

namespace gw::cli {

namespace {

using i18n::message;

std::string num(uint64_t n) { return std::to_string(n); }

// Findings the baseline holds aside: fingerprinted, and sharing no
// fingerprint with any finding that was reported.
std::vector<const spec::Violation*> held_findings(const engine::CheckRun& run) {
  // A violation can carry several fingerprints, so the set holds those of the reported findings
  // together, and one shared print is enough to keep a violation out of the held list.
  std::set<std::string> reported;
  for (const spec::Violation& v : run.findings) {
    for (std::string& f : spec::violation_fingerprint(v)) reported.insert(std::move(f));
  }
  std::vector<const spec::Violation*> held;
  for (const spec::Violation& v : run.all) {
    std::vector<std::string> prints = spec::violation_fingerprint(v);
    // std::none_of is true for an empty range, so without this skip a violation that has no
    // fingerprint would be listed as held.
    if (prints.empty()) continue;
    if (std::none_of(prints.begin(), prints.end(), [&](const std::string& f) { return reported.contains(f); })) {
      // The result points into run.all, so it may be used only while the run lives and that vector
      // is left unchanged.
      held.push_back(&v);
    }
  }
  return held;
}

void print_held(const engine::CheckRun& run, Output& o) {
  std::vector<const spec::Violation*> held = held_findings(run);
  if (held.empty()) {
    o.line(i18n::lookup_message("cli.check.held-none"));
    return;
  }
  o.line(message("cli.check.held-head", {{"n", num(held.size())}}));
  o.blank();
  for (const spec::Violation* v : held) o.line("  ・" + spec::violation_text(*v, spec::Shown::OnTerminal));
  o.blank();
  o.line(i18n::lookup_message("cli.check.held-note"));
}

// Prints the status first, then the optional blocks, each led by its own blank line so that a
// missing block leaves no gap. The texts in the status were already made fit for a terminal by
// perform_check and are printed as they come.
void print_report(const engine::CheckOutcome& c, Output& o) {
  const engine::PlainStatus& s = c.status;
  o.line(fmt::format("[{}] {}", engine::signal_label(s.signal), s.now));
  if (!s.cause.empty()) o.line("      " + s.cause);
  o.line(message("cli.check.next", {{"next", s.next}}));
  if (!s.texts.empty()) {
    o.blank();
    for (size_t i = 0; i < s.texts.size() && i < 10; ++i) o.line("  ・" + s.texts[i]);
    // With 13 texts, ten are printed and this line counts the other 3; with exactly ten it does
    // not appear.
    if (s.texts.size() > 10) o.line(message("cli.more", {{"n", num(s.texts.size() - 10)}}));
  }
  if (s.accepted > 0) {
    o.blank();
    o.line(message("cli.check.accepted", {{"n", num(s.accepted)}}));
  }
  // Without tests nothing can be silent, so at least say how much moved.
  if (c.run && !c.run->behavior.has_tests && !c.run->behavior.changes.empty()) {
    const auto& changes = c.run->behavior.changes;
    auto body = std::count_if(changes.begin(), changes.end(),
                              [](const look::ItemChange& i) { return i.change == look::ChangeKind::BodyChanged; });
    o.blank();
    // "names" counts the changed items of all kinds and "body" only those whose kind is
    // BodyChanged, so body is at most names.
    o.line(message("cli.check.no-tests-1", {{"names", num(changes.size())}, {"body", num(static_cast<uint64_t>(body))}}));
    o.line(i18n::lookup_message("cli.check.no-tests-2"));
    o.line(i18n::lookup_message("cli.check.no-tests-3"));
  }
  // Evidence whose tests were rewritten while its subject stayed no longer vouches for it.
  std::vector<ledger::ExpiredEvidence> expired = ledger::expired_evidence(c.analysis);
  if (!expired.empty()) {
    o.blank();
    o.line(message("cli.check.expired", {{"n", num(expired.size())}}));
    // Unlike the status texts, these paths come straight from the analysis, so they are escaped
    // here. The list is cut at eight: 11 entries print eight and then a remainder of 3.
    for (size_t i = 0; i < expired.size() && i < 8; ++i) o.line("  ・" + core::terminal_text(expired[i].path));
    if (expired.size() > 8) o.line("  " + message("cli.check.expired-more", {{"n", num(expired.size() - 8)}}));
    o.line(i18n::lookup_message("cli.check.expired-note"));
  }
  if (!c.spec) {
    o.blank();
    o.line(i18n::lookup_message("cli.check.init-hint"));
  }
  o.blank();
}

// Takes the result of record_check, failure included. A failed record only shortens the line to
// the elapsed time and reuse; the failure itself goes to check_store_problem in the caller.
void print_timing(const look::RepoAnalysis& a, const core::Result<engine::Recorded>& recorded, Output& o) {
  std::string reuse = a.extraction.reused > 0 ? message("cli.check.reuse", {{"n", num(a.extraction.reused)}}) : "";
  std::string ms = num(a.elapsed_ms);
  if (!recorded) {
    o.line("(" + ms + " ms" + reuse + ")");
    return;
  }
  int64_t n = recorded->observations;
  // Below eight observations the line tells how many are left: 5 gives 3 left. From the eighth on
  // it gives only the count.
  if (n < 8) {
    o.line(message("cli.check.learning",
                   {{"ms", ms}, {"reuse", reuse}, {"n", std::to_string(n)}, {"left", std::to_string(8 - n)}}));
  } else {
    o.line(message("cli.check.observed", {{"ms", ms}, {"reuse", reuse}, {"n", std::to_string(n)}}));
  }
}

// What the check passed over, one warning line each.
void warn_check(const engine::CheckOutcome& c, Output& o) {
  warn_unparsed(o, c.analysis.extraction.too_large);
  warn_passed_over(o, c.analysis.extraction.passed_over);
  // Without a run there is no behavior part to read, so only the two extraction warnings above can
  // appear.
  if (c.run) warn_status_skipped(o, c.run->behavior.blocked_by);
}

}  // namespace

core::Result<uint8_t> handle(const cmd::Scan& command, Output& o) {
  // The JSON form leaves before the analysis below, so the work is not done twice and no report
  // line mixes with the JSON.
  if (o.json) return print_op(o, command.path, engine::ops::Scan{});
  look::RepoAnalysis analysis = look::analyze_with_store(command.path);
  for (const std::string& line : look::print_scan(analysis)) o.line(line);
  warn_unparsed(o, analysis.extraction.too_large);
  warn_passed_over(o, analysis.extraction.passed_over);
  warn_store(o, command.path, analysis.store_problem);
  return 0;
}

core::Result<uint8_t> handle(const cmd::Check& command, Output& o) {
  if (o.json) return print_op(o, command.path, engine::ops::Check{});
  // The finding texts carry the repository's names and reasons: made safe here,
  // where they meet a terminal.
  auto outcome = engine::perform_check(command.path, spec::Shown::OnTerminal);
  if (!outcome) return std::unexpected(outcome.error());
  engine::CheckOutcome& c = *outcome;
  // Listing the held findings returns before record_check, so it adds no observation, and it exits
  // 0 even when the status signal is Stop.
  if (command.held) {
    if (!c.run) {
      o.line(i18n::lookup_message("cli.no-spec"));
    } else {
      print_held(*c.run, o);
    }
    warn_check(c, o);
    warn_store(o, command.path, c.analysis.store_problem);
    return 0;
  }
  print_report(c, o);
  // Runs after the report is printed, so a failed record cannot hold the report back. The optional
  // run and spec are passed as pointers into the outcome, null when absent, so the outcome has to
  // outlive the call.
  auto recorded =
      engine::record_check(command.path, c.analysis, c.run ? &*c.run : nullptr, c.spec ? &*c.spec : nullptr, &c.costs);
  print_timing(c.analysis, recorded, o);
  warn_check(c, o);
  // Recording may have failed as well as loading, so both results are weighed here; the held
  // branch recorded nothing and passes the analysis problem alone.
  warn_store(o, command.path, engine::check_store_problem(c.analysis, recorded));
  // Only the Stop signal turns into exit status 1; a failed record does not change the status.
  return c.status.signal == engine::Signal::Stop ? 1 : 0;
}

}  // namespace gw::cli
