// The spec family and approve: the approved revision chain.
//
// Every spec subcommand first makes sure the chain has its origin and is
// whole: a rewritten past stops all of them before they read or write
// anything else. The reports go to standard output, the refusals included.
// Stacking (propose, accept, revert) and approving a hand edit go through the
// engine's revision steps, which hold the chain's lock while they write.
#include <filesystem>
#include <optional>

#include "gw/cli/handlers.h"
#include "gw/core/overload.h"
#include "gw/core/paths.h"
#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_history.h"
#include "gw/engine/chain/spec_revisions.h"
#include "gw/engine/files/project_files.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/read.h"
#include "gw/spec/write.h"

namespace gw::cli {

namespace {

namespace fs = std::filesystem;
using i18n::lookup_message;

// The preamble: keeps the current spec as the origin when the chain has none
// yet (a spec edited since its approval cannot be kept, and is an error), then
// refuses with exit byte 2 when a past revision was rewritten.
core::Result<std::optional<uint8_t>> spec_preamble(const fs::path& root, Output& o) {
  if (!engine::chain_started(root) && engine::can_examine(engine::spec_file(root))) {
    auto origin = engine::ensure_spec_origin(root);
    if (!origin) return std::unexpected(std::move(origin.error()));
  }
  auto broken = engine::verify_revision_chain(root);
  if (!broken) return std::unexpected(std::move(broken.error()));
  if (!*broken) return std::nullopt;
  o.line("⚠ " + **broken);
  o.line(std::string("  ") + std::string(lookup_message("cli.spec-immutable")));
  return 2;
}

uint8_t no_spec(Output& o) {
  o.line(lookup_message("cli.spec-none"));
  return 2;
}

// The first `n` characters of a UTF-8 text.
std::string_view first_chars(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t seen = 0; i < text.size(); ++i) {
    bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (lead && seen++ == n) break;
  }
  return text.substr(0, i);
}

// Titles, reasons, grounds and clause texts come from the revision files:
// made safe for the terminal as they are printed.
std::string shown(std::string_view text) { return core::terminal_text(text); }

void evidence_lines(Output& o, const spec::Revision& revision) {
  for (const std::string& item : revision.evidence) {
    o.line("  " + i18n::message("cli.spec-evidence", {{"ev", shown(item)}}));
  }
}

core::Result<uint8_t> show(const fs::path& root, Output& o) {
  auto head = engine::head_revision(root);
  if (!head) return std::unexpected(std::move(head.error()));
  if (!*head) return no_spec(o);
  const engine::SpecHead& h = **head;
  o.line("# " + i18n::message("cli.spec-head", {{"v", std::to_string(h.version)}, {"digest", h.digest}}));
  o.line("# " + std::string(lookup_message("cli.spec-head-note")));
  o.blank();
  o.text(spec::write_spec_tables(h.spec));
  o.blank();
  return 0;
}

core::Result<uint8_t> log(const fs::path& root, Output& o) {
  auto history = engine::revision_history(root);
  if (!history) return std::unexpected(std::move(history.error()));
  if (history->empty()) return no_spec(o);
  for (const engine::HistoryItem& item : *history) {
    const spec::Revision& r = item.revision;
    std::string at = r.at.empty() ? "" : " · " + shown(first_chars(r.at, 10));
    o.blank();
    o.line(i18n::message("cli.spec-log-head",
                         {{"v", std::to_string(r.version)},
                          {"title", shown(spec::revision_title(r))},
                          {"who", std::string(lookup_message(r.origin == spec::Origin::Ai ? "cli.by-ai" : "cli.by-human"))},
                          {"at", at}}));
    if (std::string why = spec::revision_why(r); !why.empty()) {
      o.line("  " + i18n::message("cli.spec-why", {{"why", shown(why)}}));
    }
    evidence_lines(o, r);
    for (const spec::Clause& c : item.changes.added) o.line("  ＋ " + shown(c.text));
    for (const auto& pair : item.changes.changed) {
      o.line("  ≠ " + shown(pair.before.text) + " → " + shown(pair.after.text));
    }
    for (const spec::Clause& c : item.changes.removed) o.line("  － " + shown(c.text));
  }
  o.blank();
  return 0;
}

core::Result<uint8_t> why(const fs::path& root, const std::string& needle, Output& o) {
  auto hits = engine::find_clause_changes(root, needle);
  if (!hits) return std::unexpected(std::move(hits.error()));
  if (hits->empty()) {
    o.line(i18n::message("cli.spec-why-none", {{"needle", shown(needle)}}));
    return 1;
  }
  for (const engine::ClauseChange& hit : *hits) {
    const spec::Revision& r = hit.revision;
    std::string what(lookup_message("cli.spec-" + std::string(engine::change_kind_text(hit.kind))));
    std::string who(lookup_message(r.origin == spec::Origin::Ai ? "cli.by-ai-proposal" : "cli.by-human-choice"));
    o.blank();
    o.line(shown(hit.text));
    o.line("  " + i18n::message("cli.spec-why-line", {{"what", what}, {"v", std::to_string(hit.version)}, {"who", who}}));
    // Unlike the log, the search always says why, even when no reason was given.
    o.line("  " + i18n::message("cli.spec-why", {{"why", shown(spec::revision_why(r))}}));
    evidence_lines(o, r);
  }
  o.blank();
  return 0;
}

// A problem with the texts it quotes from the spec and the command line (an
// intent, a clause, an id) made safe for the terminal, the catalogue's own
// line breaks kept.
spec::RevisionProblem shown(spec::RevisionProblem problem) {
  std::visit(core::Overload{
                 [](spec::IntentChanged& p) {
                   p.before = shown(p.before);
                   p.after = shown(p.after);
                 },
                 [](spec::SilentRemoval& p) {
                   for (spec::Clause& c : p.clauses) c.text = shown(c.text);
                 },
                 [](spec::NotRemoved& p) {
                   for (std::string& id : p.ids) id = shown(id);
                 },
                 [](auto&) {},
             },
             problem);
  return problem;
}

// Stacked: where, and that the past stays as it was (exit 0). Rejected: every
// problem after its own empty line, then one closing empty line (exit 1).
uint8_t spec_revision_report(const engine::RevisionOutcome& outcome, Output& o) {
  if (const auto* stacked = std::get_if<engine::Stacked>(&outcome)) {
    o.line(i18n::message("cli.spec-stacked", {{"path", shown(core::path_to_string(stacked->path))}}));
    o.line("  " + std::string(lookup_message("cli.spec-stacked-note")));
    return 0;
  }
  o.line(lookup_message("cli.spec-rejected"));
  for (const spec::RevisionProblem& problem : std::get<engine::Rejected>(outcome).problems) {
    o.blank();
    o.line("  " + spec::revision_problem_text(shown(problem)));
  }
  o.blank();
  return 1;
}

core::Result<uint8_t> reported(core::Result<engine::RevisionOutcome> outcome, Output& o) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return spec_revision_report(*outcome, o);
}

// The proposal is the current text of spec.toml; the options are its header.
core::Result<uint8_t> propose(const cmd::SpecPropose& c, Output& o) {
  auto proposed = spec::parse_spec(engine::spec_file(c.path));
  if (!proposed) return std::unexpected(std::move(proposed.error()));
  return reported(engine::record_revision(c.path, engine::RevisionDraft{.spec = std::move(*proposed),
                                                                        .title = c.title,
                                                                        .why = c.why,
                                                                        .origin = spec::Origin::Ai,
                                                                        .evidence = c.evidence,
                                                                        .removes = c.removes,
                                                                        .based_on = c.based_on}),
                  o);
}

core::Result<uint8_t> spec_command(const cmd::SpecCommand& command, Output& o) {
  const fs::path& root = std::visit([](const auto& c) -> const fs::path& { return c.path; }, command);
  auto stop = spec_preamble(root, o);
  if (!stop) return std::unexpected(std::move(stop.error()));
  if (*stop) return **stop;
  return std::visit(core::Overload{
                        [&](const cmd::SpecShow&) { return show(root, o); },
                        [&](const cmd::SpecLog&) { return log(root, o); },
                        [&](const cmd::SpecWhy& c) { return why(root, c.needle, o); },
                        [&](const cmd::SpecPropose& c) { return propose(c, o); },
                        [&](const cmd::SpecAccept& c) { return reported(engine::accept_hand_edit(root, c.why), o); },
                        [&](const cmd::SpecRevert& c) {
                          return reported(engine::revert_revision(root, c.version, c.why), o);
                        },
                    },
                    command);
}

}  // namespace

// Has no JSON form: with --json the same report is printed.
core::Result<uint8_t> handle(const cmd::Spec& command, Output& o) { return spec_command(command.command, o); }

// Has no JSON form: with --json the same lines are printed. A hand edit taken
// into the chain first is told as a stacked revision before the approval.
core::Result<uint8_t> handle(const cmd::Approve& command, Output& o) {
  auto approval = engine::approve_current_spec(command.path);
  if (!approval) return std::unexpected(std::move(approval.error()));
  if (approval->revision) {
    o.line(i18n::message("cli.spec-stacked", {{"path", shown(core::path_to_string(*approval->revision))}}));
  }
  o.line(i18n::message("cli.approve.done", {{"path", shown(core::path_to_string(approval->lock))}}));
  o.line(i18n::lookup_message("cli.approve.note"));
  return 0;
}

}  // namespace gw::cli
