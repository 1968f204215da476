// Stopped: the record of what was stopped, by the write gate and by checks.
// Texts agents or files wrote (notes, findings, recorded lines) pass through
// core::terminal_text so that none of them can drive the terminal.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gw/cli/handlers.h"
#include "gw/cli/report_json.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/engine/check/stopped.h"
#include "gw/engine/check/stopped_answer.h"
#include "gw/engine/files/guard_log.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/view/view.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

using i18n::lookup_message;
using i18n::message;

/// Recorded lines longer than this many bytes are cut.
constexpr size_t kClipBytes = 100;

/// The line whole when short enough; else cut at the last character boundary
/// at or before kClipBytes, with "…" appended.
std::string clipped_line(std::string_view line) {
  // The limit counts recorded bytes, not characters, and a line of exactly 100 bytes still goes
  // out whole.
  if (line.size() <= kClipBytes) return core::terminal_text(line);
  // line[cut] can be read because the size is above kClipBytes here. A byte of the form 10xxxxxx
  // continues a UTF-8 character, so the loop steps back to a lead byte. With a three-byte
  // character in bytes 99 to 101, line[100] is a continuation byte, cut drops to 99, and the first
  // 99 bytes are kept.
  size_t cut = kClipBytes;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  // The cut is made on the raw bytes and the cleaning comes after it, so whatever terminal_text
  // adds or drops does not move the cut.
  return core::terminal_text(line.substr(0, cut)) + "…";
}

std::string safe(std::string_view text) { return core::terminal_text(text); }

std::string_view when_label(engine::When when) {
  switch (when) {
    case engine::When::Before:
      return lookup_message("guard.before");
    case engine::When::After:
      return lookup_message("guard.after");
    case engine::When::Aside:
      return lookup_message("guard.aside");
  }
  // Reached only by a value outside the three enumerators, which is then labelled like Before.
  return lookup_message("guard.before");
}

// Tells the write gate's part in one of three forms: never called, called without a stop, or the
// stops one by one. The heading counts `stops` from the tally, while the entries come from
// `notes`, which the caller fetched under its own limit, so the count can be larger than the list.
// Each form ends with a blank line, which separates it from what handle prints next.
void guard_report(Output& o, uint64_t calls, uint64_t stops, const std::vector<engine::Note>& notes) {
  if (calls == 0) {
    o.line(lookup_message("guard.never"));
    o.blank();
    return;
  }
  if (stops == 0) {
    o.line(message("guard.clean", {{"n", std::to_string(calls)}}));
    o.blank();
    return;
  }
  o.line(message("guard.calls", {{"n", std::to_string(calls)}, {"stops", std::to_string(stops)}}));
  o.blank();
  o.line(message("guard.head", {{"n", std::to_string(stops)}}));
  // Gathered over the loop so that each footnote is printed at most once, and only if a listed
  // stop is of its kind. Aside has no footnote.
  bool before = false, after = false;
  for (const engine::Note& n : notes) {
    before = before || n.when == engine::When::Before;
    after = after || n.when == engine::When::After;
    o.blank();
    std::string head = "  " + safe(n.at) + "  " + safe(n.tool) + "  " + std::string(when_label(n.when));
    if (!n.path.empty()) head += "  " + safe(n.path);
    o.line(head);
    std::string_view why = n.why;
    // Only the first line of the reason is shown. Without a newline find gives npos, and substr
    // then keeps the whole text. From "a\r\nb" this leaves "a\r", and the next step drops the
    // "\r".
    why = why.substr(0, why.find('\n'));
    // The empty test has to come first, since back() on an empty view is undefined.
    if (!why.empty() && why.back() == '\r') why.remove_suffix(1);
    o.line("      " + safe(why));
    if (!n.lines.empty()) {
      for (const std::string& line : n.lines) o.line("      - " + safe(line));
      o.line("      " + std::string(lookup_message("guard.gone")));
    }
  }
  o.blank();
  if (before) o.line(lookup_message("guard.note-before"));
  if (after) o.line(lookup_message("guard.note-after"));
  o.blank();
}

std::string_view status_text(const engine::StoppedEntry& e) {
  // An entry counts as closed only with both a closing time and an outcome. This test also guards
  // the dereference of the outcome in the switch.
  if (!e.closed_ts || !e.outcome) return lookup_message("stopped.still-open");
  switch (*e.outcome) {
    case store::Outcome::Fixed:
      return lookup_message("stopped.fixed");
    case store::Outcome::Accepted:
      return lookup_message("stopped.accepted");
    case store::Outcome::Vanished:
      return lookup_message("stopped.vanished");
  }
  return lookup_message("stopped.still-open");
}

/// The certainty sentence of the word the stopped document gives.
std::string_view certainty_text(const engine::StoppedEntry& e) {
  // The comparison goes by word, so this sentence follows the same answer as the stopped document.
  // A word that is neither the exact nor the floor one gets the unwatched sentence.
  std::string_view word = engine::answered_certainty(e);
  if (word == engine::certainty_word(engine::Certainty::Exact)) return lookup_message("stopped.certainty-exact");
  if (word == engine::certainty_word(engine::Certainty::Floor)) return lookup_message("stopped.certainty-floor");
  return lookup_message("stopped.certainty-unwatched");
}

// Prints one entry as indented sections. An optional section prints its own leading blank line, so
// leaving one out leaves no gap. The certainty section is printed for every entry.
void record_block(Output& o, const engine::StoppedEntry& e) {
  const std::string pad6(6, ' '), pad8(8, ' ');
  o.blank();
  o.line("  #" + std::to_string(e.id) + "  " + engine::utc_time_text(e.opened_ts) + "  " +
         std::string(status_text(e)));
  o.line(pad6 + safe(e.what));
  const engine::Against& against = e.against;
  if (!against.name.empty() || !against.why.empty()) {
    o.blank();
    o.line(pad6 + std::string(lookup_message("stopped.against")));
    // The rule is shown only next to a name. An entry with just a reason gets the heading and the
    // quoted reason.
    if (!against.name.empty()) o.line(pad8 + safe(against.rule) + "  " + safe(against.name));
    if (!against.why.empty()) o.line(pad8 + "“" + safe(against.why) + "”");
  }
  for (const engine::Decided& d : against.decisions) {
    o.line(pad8 + message("stopped.decision", {{"id", std::to_string(d.id)}, {"what", safe(d.what)}}));
    if (!d.why.empty()) o.line(pad8 + message("stopped.decision-why", {{"why", safe(d.why)}}));
  }
  if (e.attempt) {
    o.blank();
    o.line(pad6 + message("stopped.attempt", {{"base", safe(e.attempt->base)}}));
    for (const std::string& line : e.attempt->added) o.line(pad8 + "+ " + clipped_line(line));
    // This flag comes with the recorded attempt. Shortening a long line in clipped_line does not
    // set it, so that alone does not bring up this note.
    if (e.attempt->clipped) o.line(pad8 + std::string(lookup_message("stopped.clipped")));
  }
  const engine::Reach& reach = e.reach;
  // A count of zero files drops the whole section, including the names and the together figure.
  if (reach.files != 0) {
    o.blank();
    o.line(pad6 + std::string(lookup_message("stopped.reach")));
    o.line(pad8 + message("stopped.reach-files", {{"n", std::to_string(reach.files)}, {"path", safe(reach.from)}}));
    if (!reach.names.empty()) {
      std::string names;
      // The separator depends on whether anything has been gathered yet, so "a" and "b" give "a,
      // b" with no leading comma.
      for (const std::string& n : reach.names) names += (names.empty() ? "" : ", ") + safe(n);
      o.line(pad8 + message("stopped.reach-names", {{"names", names}}));
    }
    // Tests whether the figure is present, not whether it is above zero. One decimal is kept, so
    // 3.14 prints as 3.1.
    if (reach.together) o.line(pad8 + message("stopped.together", {{"n", fmt::format("{:.1f}", *reach.together)}}));
  }
  o.blank();
  o.line(pad6 + std::string(lookup_message("stopped.certainty")));
  o.line(pad8 + std::string(certainty_text(e)));
  if (!e.removed.empty()) {
    o.blank();
    o.line(pad6 + std::string(lookup_message("stopped.removed")));
    for (const std::string& line : e.removed) o.line(pad8 + "- " + clipped_line(line));
  }
}

/// The entries shown: all, or with `open_only` those not closed, in order.
std::vector<const engine::StoppedEntry*> shown_stopped(const std::vector<engine::StoppedEntry>& entries,
                                                       bool open_only) {
  // The pointers lead into `entries`, so that vector must outlive the result and must not be
  // resized while the result is in use.
  std::vector<const engine::StoppedEntry*> out;
  for (const engine::StoppedEntry& e : entries) {
    if (!open_only || !e.closed_ts) out.push_back(&e);
  }
  return out;
}

}  // namespace

core::Result<uint8_t> handle(const cmd::Stopped& command, Output& o) {
  auto summary = engine::stopped_tallies(command.path, command.limit);
  if (!summary) return std::unexpected(summary.error().core_error());
  // These pointers stay good because summary lives, unchanged, to the end of the function. Only
  // this list is narrowed by `open`; the tally printed or written below is still that of the whole
  // summary.
  std::vector<const engine::StoppedEntry*> shown = shown_stopped(summary->entries, command.open);
  engine::GateTally gate = engine::gate_tally(command.path);
  std::vector<engine::Note> stops = engine::recent_gate_stops(command.path, command.limit);

  // The JSON form returns before any text is printed, so the output is a single document, even
  // when there are no calls and no records.
  if (o.json) {
    nlohmann::json doc = nlohmann::json::object();
    doc["gate"] = gate_tally_json(gate);
    doc["gate_stops"] = gate_stops_json(stops);
    doc["stopped"] = stopped_records_json(shown);
    doc["tally"] = stopped_tally_json(*summary);
    o.line(core::json_pretty(doc));
    return 0;
  }

  guard_report(o, gate.calls, gate.stops, stops);
  // With no record but a gate that has been called, the gate report above is the whole answer. If
  // the gate was never called either, the empty record is stated as well.
  if (summary->total == 0 && gate.calls != 0) return 0;
  o.line(lookup_message("stopped.head"));
  if (summary->total == 0) {
    o.line("  " + std::string(lookup_message("stopped.none")));
    return 0;
  }
  o.line("  " + message("stopped.tally-kinds", {{"distinct", std::to_string(summary->distinct)},
                                                {"total", std::to_string(summary->total)}}));
  o.line("  " + message("stopped.tally", {{"fixed", std::to_string(summary->fixed)},
                                          {"vanished", std::to_string(summary->vanished)},
                                          {"accepted", std::to_string(summary->accepted)},
                                          {"open", std::to_string(summary->open)}}));
  for (const engine::StoppedEntry* e : shown) record_block(o, *e);
  o.blank();
  // Depends on the tally, so the note can appear with `open` set even though no vanished entry is
  // listed then.
  if (summary->vanished != 0) o.line(lookup_message("stopped.vanished-note"));
  o.line(lookup_message("stopped.note"));
  return 0;
}

}  // namespace gw::cli
