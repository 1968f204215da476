// Conflict, diverged and past: looking sideways and backwards at the code.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gw/cli/handlers.h"
#include "gw/cli/moment_text.h"
#include "gw/core/json.h"
#include "gw/core/json_node.h"
#include "gw/core/paths.h"
#include "gw/engine/check/stopped_answer.h"
#include "gw/engine/compare/conflict.h"
#include "gw/engine/compare/divergence.h"
#include "gw/engine/files/time_text.h"
#include "gw/i18n/catalog.h"
#include "gw/look/analysis.h"

namespace gw::cli {

namespace {

using i18n::lookup_message;
using i18n::message;

// Revision texts, paths and names come from the user and the repository:
// never let one drive the terminal.
std::string shown(std::string_view text) { return core::terminal_text(text); }

// Prints the report and returns the exit status: 2 when no comparison was possible, 1 when at
// least one finding blocks, otherwise 0.
uint8_t print_conflict(const engine::ConflictReport& r, Output& o) {
  if (!r.available) {
    o.line(lookup_message("conflict.cannot"));
    o.line("  " + shown(r.why.value_or("")));
    return 2;
  }
  std::string a = shown(r.a), b = shown(r.b);
  o.line(message("conflict.head", {{"a", a}, {"b", b}, {"base", r.base.substr(0, 8)}}));
  o.line(message("conflict.files", {{"a", a},
                                    {"b", b},
                                    {"na", std::to_string(r.a_files)},
                                    {"nb", std::to_string(r.b_files)},
                                    {"shared", std::to_string(r.shared_files.size())}}));
  o.line(message("conflict.ahead",
                 {{"a", a}, {"b", b}, {"na", std::to_string(r.a_ahead)}, {"nb", std::to_string(r.b_ahead)}}));
  // Adds a count for information. The exit status is decided by the findings below.
  if (!r.git_conflicts.empty()) {
    o.line(message("conflict.git-conflicts", {{"n", std::to_string(r.git_conflicts.size())}}));
  }
  o.blank();
  // Ends before the tally, so a disjoint pair gets no blocked and warned line.
  if (r.disjoint) {
    o.line(lookup_message("conflict.disjoint"));
    return 0;
  }
  size_t blocking = 0;
  for (const engine::ConflictFinding& f : r.findings) {
    if (f.blocking) ++blocking;
    // The key is put together at run time, so each kind text needs its own "conflict." entry in
    // the catalog, and a search for the full key will not lead here.
    std::string key = "conflict." + std::string(engine::conflict_kind_text(f.kind));
    std::string text = message(key, {{"symbol", shown(f.symbol)},
                                     {"a", a},
                                     {"b", b},
                                     {"dependent", shown(f.dependent.value_or(""))}});
    o.line(std::string("  ") + (f.blocking ? "✗" : "・") + " " + text);
    o.line("      " + shown(f.path));
    if (f.impact > 0) o.line("      " + message("conflict.impact", {{"n", std::to_string(f.impact)}}));
    if (f.separate_files) o.line("      " + std::string(lookup_message("conflict.silent")));
  }
  o.blank();
  // Whatever does not block counts as a warning: 3 findings with 1 blocking print 1 blocked and 2
  // warned, and the status is 1.
  o.line(message("conflict.blocked", {{"n", std::to_string(blocking)}}) + " / " +
         message("conflict.warned", {{"n", std::to_string(r.findings.size() - blocking)}}));
  return blocking > 0 ? 1 : 0;
}

void print_diverged(const engine::DivergenceReport& r, Output& o) {
  std::string compared = std::to_string(r.compared);
  if (r.found.empty()) {
    o.line(message("diverged.none", {{"compared", compared}}));
    return;
  }
  o.line(message("diverged.head", {{"n", std::to_string(r.found.size())}, {"compared", compared}}));
  o.blank();
  // Both sides of a pair go through the same slots, so their two lines stay alike.
  auto place = [](const engine::PairSide& s) {
    return i18n::Slots{{"path", shown(s.path)}, {"line", std::to_string(s.line)}, {"name", shown(s.name)}};
  };
  for (const engine::DivergencePair& p : r.found) {
    o.line("  " + message("diverged.pair", {{"a", shown(p.more.name)},
                                            {"b", shown(p.less.name)},
                                            {"same", fmt::format("{:.2f}", p.same)}}));
    o.line("      " + message("diverged.more", place(p.more)));
    o.line("      " + message("diverged.less", place(p.less)));
    // One line for each decision the two sides differ in. Anything other than Guards is shown as
    // branches, so a new InnerDecision value needs its own case here. With 3 guards against 1, a
    // is 3 and b is 1.
    for (engine::InnerDecision d : p.differs) {
      bool guards = d == engine::InnerDecision::Guards;
      uint32_t more = guards ? p.more.guards : p.more.branches;
      uint32_t less = guards ? p.less.guards : p.less.branches;
      o.line("      " + message(guards ? "diverged.guards" : "diverged.branches",
                                {{"a", std::to_string(more)}, {"b", std::to_string(less)}}));
    }
    o.blank();
  }
  o.line(lookup_message("diverged.note"));
  o.line(lookup_message("diverged.quiet"));
}

// A value longer than this is cut for the terminal; --json has it whole.
constexpr size_t kMomentValueBytes = 700;

// The change marks the behaviour report uses too.
std::string_view change_mark(std::string_view change) {
  // A change text not listed here falls through to the last mark, so the entry is still shown.
  if (change == "added") return "＋";
  if (change == "removed") return "－";
  if (change == "signature-changed") return "≠";
  return "◆";
}

// The most specific answer comes first: agent with model, then agent alone. A model without an
// agent is ignored, and the entry is then put down as unknown or human according to how.
std::string author_text(const store::LedgerEntry& e) {
  if (e.agent && e.model) return message("past.by", {{"agent", shown(*e.agent)}, {"model", shown(*e.model)}});
  if (e.agent) return shown(*e.agent);
  return std::string(lookup_message(e.how == "unknown" ? "past.unknown" : "past.human"));
}

// The pairs a moment text is shown as: an object's members, else the whole
// text under "-".
std::vector<std::pair<std::string, std::string>> moment_pairs(const std::string& text) {
  // The strict reader bounds the nesting before the value is taken apart.
  if (auto node = core::parse_json_node(text); node && node->type == core::JsonNode::Type::Object) {
    // The false argument turns off exceptions. A failed parse gives a value that is not an object,
    // and the text is then shown whole under "-".
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_object()) return object_entry_texts(value);
  }
  return {{"-", text}};
}

void print_moment_value(const std::string& key, const std::string& value, Output& o) {
  std::string line = "        " + shown(key) + " = ";
  if (value.size() <= kMomentValueBytes) {
    o.line(line + shown(value));
    return;
  }
  // The limit counts raw bytes, before shown() is applied. In UTF-8 every byte after a character's
  // first has the top bits 10, so a three-byte character starting at byte 699 moves the cut from
  // 700 back to 699 and is left out whole.
  size_t cut = kMomentValueBytes;
  // Back to the start of the character the cut would split.
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  o.line(line + shown(std::string_view(value).substr(0, cut)) + std::string(lookup_message("past.more")));
}

void print_past(const store::SymbolHistory& h, Output& o) {
  if (h.entries.empty()) {
    o.line(message("past.none", {{"symbol", shown(h.symbol)}}));
    return;
  }
  o.line(message("past.head", {{"symbol", shown(h.symbol)}, {"path", shown(h.path)}}));
  for (const store::LedgerEntry& e : h.entries) {
    o.blank();
    // Whole-number division drops the part below a second: 1,999,999,999 ns becomes 1 s. The how
    // text completes a catalog key, so each of its values needs a "past.how." entry.
    o.line(fmt::format("  {} {}  {}   {}", change_mark(e.change), engine::utc_time_text(e.ts_ns / 1'000'000'000),
                       author_text(e), lookup_message("past.how." + shown(e.how))));
    std::string facts = "      " + std::string(lookup_message(e.guarded ? "past.guarded" : "past.unguarded"));
    facts += " ・ " + message("past.impact", {{"n", std::to_string(e.impact)}});
    // A missing count is taken as 0, and the part is left out only when nothing was counted. With
    // no input count and 40 output tokens it still prints 0 and 40.
    int64_t in = e.in_tokens.value_or(0), out = e.out_tokens.value_or(0);
    if (in + out > 0) facts += " ・ " + message("past.tokens", {{"in", std::to_string(in)}, {"out", std::to_string(out)}});
    if (e.verdict) facts += " ・ " + message("past.verdict", {{"verdict", shown(*e.verdict)}});
    o.line(facts);
    if (e.moments.empty()) {
      o.line("      " + std::string(lookup_message("past.no-moments")));
      continue;
    }
    o.line("      " + std::string(lookup_message("past.moments")));
    // Moments are printed in stored order. The rule after each one keeps its keys apart from those
    // of the next, which may have the same names.
    for (const std::string& moment : e.moments) {
      for (const auto& [key, value] : moment_pairs(moment)) print_moment_value(key, value, o);
      o.line("        ─");
    }
  }
}

}  // namespace

// Strings are given as they are, without quotes, and other values as JSON text: {"a":"x","b":2}
// yields a with x and b with 2. nlohmann's default object is sorted by key, so pairs come in that
// order and not as written. An empty object yields no pairs.
std::vector<std::pair<std::string, std::string>> object_entry_texts(const nlohmann::json& object) {
  std::vector<std::pair<std::string, std::string>> out;
  // Needed because items() also accepts arrays and would hand back their indexes as keys.
  if (!object.is_object()) return out;
  for (const auto& [key, value] : object.items()) {
    out.emplace_back(key, value.is_string() ? value.get<std::string>() : core::json_compact(value));
  }
  return out;
}

// JSON output leaves before the analysis below, so that work is not done for nothing. In the text
// form the exit status comes from print_conflict, and a store problem is reported after the answer
// without changing it.
core::Result<uint8_t> handle(const cmd::Conflict& command, Output& o) {
  if (o.json) return print_op(o, command.path, engine::ops::Conflict{.a = command.a, .b = command.b});
  look::RepoAnalysis analysis = look::analyze_with_store(command.path);
  engine::ConflictReport report = engine::conflict_op(analysis, command.a, command.b);
  uint8_t status = print_conflict(report, o);
  warn_store(o, command.path, analysis.store_problem);
  return status;
}

// Divergence is something to look at and not a failure, so the text form returns 0 even when pairs
// are found.
core::Result<uint8_t> handle(const cmd::Diverged& command, Output& o) {
  if (o.json) return print_op(o, command.path, engine::ops::Diverged{});
  look::RepoAnalysis analysis = look::analyze_with_store(command.path);
  print_diverged(engine::diverged(analysis), o);
  warn_store(o, command.path, analysis.store_problem);
  return 0;
}

// Reads recorded history without analyzing the code. A symbol with no entries is a normal answer
// with status 0; only a failed read is passed up as an error.
core::Result<uint8_t> handle(const cmd::Past& command, Output& o) {
  if (o.json) {
    return print_op(o, command.path,
                    engine::ops::Past{.symbol = command.symbol, .path = command.file, .limit = command.limit});
  }
  auto history = engine::past_entries(command.path, command.symbol, command.file, command.limit);
  if (!history) return std::unexpected(history.error().core_error());
  print_past(*history, o);
  return 0;
}

}  // namespace gw::cli
