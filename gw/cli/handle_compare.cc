// Conflict, diverged and past: looking sideways and backwards at the code.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "gw/cli/handlers.h"
#include "gw/core/paths.h"
#include "gw/engine/conflict.h"
#include "gw/engine/divergence.h"
#include "gw/i18n/catalog.h"
#include "gw/look/analysis.h"

namespace gw::cli {

namespace {

using i18n::lookup_message;
using i18n::message;

// Revision texts, paths and names come from the user and the repository:
// never let one drive the terminal.
std::string shown(std::string_view text) { return core::terminal_text(text); }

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
  if (!r.git_conflicts.empty()) {
    o.line(message("conflict.git-conflicts", {{"n", std::to_string(r.git_conflicts.size())}}));
  }
  o.blank();
  if (r.disjoint) {
    o.line(lookup_message("conflict.disjoint"));
    return 0;
  }
  size_t blocking = 0;
  for (const engine::ConflictFinding& f : r.findings) {
    if (f.blocking) ++blocking;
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
  auto place = [](const engine::PairSide& s) {
    return i18n::Slots{{"path", shown(s.path)}, {"line", std::to_string(s.line)}, {"name", shown(s.name)}};
  };
  for (const engine::DivergencePair& p : r.found) {
    o.line("  " + message("diverged.pair", {{"a", shown(p.more.name)},
                                            {"b", shown(p.less.name)},
                                            {"same", fmt::format("{:.2f}", p.same)}}));
    o.line("      " + message("diverged.more", place(p.more)));
    o.line("      " + message("diverged.less", place(p.less)));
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

}  // namespace

core::Result<uint8_t> handle(const cmd::Conflict& command, Output& o) {
  if (o.json) return print_op(o, command.path, engine::ops::Conflict{.a = command.a, .b = command.b});
  look::RepoAnalysis analysis = look::analyze_with_store(command.path);
  engine::ConflictReport report = engine::conflict_op(analysis, command.a, command.b);
  uint8_t status = print_conflict(report, o);
  warn_store(o, command.path, analysis.store_problem);
  return status;
}

core::Result<uint8_t> handle(const cmd::Diverged& command, Output& o) {
  if (o.json) return print_op(o, command.path, engine::ops::Diverged{});
  look::RepoAnalysis analysis = look::analyze_with_store(command.path);
  print_diverged(engine::diverged(analysis), o);
  warn_store(o, command.path, analysis.store_problem);
  return 0;
}

core::Result<uint8_t> handle(const cmd::Past&, Output& o) { return not_available(o, cmd::Past::kName); }

}  // namespace gw::cli
