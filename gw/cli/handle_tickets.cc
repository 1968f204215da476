// Start, finish, tasks and contract: work tickets at the terminal. What agents
// wrote (task texts, failure reasons, handoff lines) reaches the terminal only
// through core::terminal_text.
#include <string>

#include "gw/cli/handlers.h"
#include "gw/core/lines.h"
#include "gw/core/paths.h"
#include "gw/engine/check/current_contract.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/tasks/tickets.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

constexpr std::string_view kFailedMark = "✗";
constexpr std::string_view kOtherMark = "・";
constexpr std::string_view kIndent = "      ";

}  // namespace

core::Result<uint8_t> handle(const cmd::Start& command, Output& o) {
  // The JSON form returns here, so the direct call below does not start a ticket as well.
  if (o.json) return print_op(o, command.path, engine::ops::Start{.task = command.task});
  auto started = engine::start_ticket(command.path, command.task, std::nullopt, spec::Shown::OnTerminal);
  if (!started) return std::unexpected(std::move(started.error()));
  o.line(i18n::message("task.opened",
                       {{"id", std::to_string(started->id)}, {"known", std::to_string(started->known)}}));
  o.blank();
  // The text was requested with Shown::OnTerminal and is printed here just as it came back.
  o.line(started->contract);
  return 0;
}

// A ticket that does not pass is still a result, not an error: the report is printed in full and
// the status is 1. Only a finish that could not be carried out returns the error.
core::Result<uint8_t> handle(const cmd::Finish& command, Output& o) {
  if (o.json) return print_op(o, command.path, engine::ops::Finish{.id = command.id});
  auto finished = engine::finish_ticket(command.path, command.id, spec::Shown::OnTerminal);
  if (!finished) return std::unexpected(std::move(finished.error()));
  const engine::FinishResult& f = *finished;
  o.line(i18n::message(f.ok ? "task.passed" : "task.failed",
                       {{"id", std::to_string(f.id)}, {"n", std::to_string(f.attempts)}}));
  if (f.inherited != 0) o.line(i18n::message("task.inherited", {{"n", std::to_string(f.inherited)}}));
  // Shows the handoff that went away with this finish, since its file can no longer be read. A
  // missing author prints as "?", and an empty next move prints no line.
  if (f.handoff_gone) {
    const engine::Handoff& note = *f.handoff_gone;
    o.blank();
    o.line(i18n::lookup_message("handoff.gone"));
    o.line(i18n::message("handoff.was", {{"by", note.by.empty() ? "?" : core::terminal_text(note.by)}}));
    for (const std::string& done : note.done) o.line("  " + std::string(kOtherMark) + core::terminal_text(done));
    if (!note.next.empty()) o.line("  " + i18n::message("handoff.next", {{"next", core::terminal_text(note.next)}}));
  }
  // Items are listed whether or not the ticket passed. The mark follows each item's own `blocking`
  // flag, not the overall result.
  for (const engine::IntroducedItem& item : f.introduced) {
    o.blank();
    o.line("  " + std::string(item.blocking ? kFailedMark : kOtherMark) + " " + item.human);
    o.line(std::string(kIndent) + item.instruction);
  }
  if (!f.ok) {
    o.blank();
    o.line(i18n::message("task.next", {{"id", std::to_string(f.id)}}));
  }
  return f.ok ? 0 : 1;
}

core::Result<uint8_t> handle(const cmd::Tasks& command, Output& o) {
  if (o.json) return print_op(o, command.path, engine::ops::Tasks{});
  auto tickets = engine::list_open_tasks(command.path);
  if (!tickets) return std::unexpected(std::move(tickets.error()));
  if (tickets->empty()) {
    o.line(i18n::lookup_message("task.none-open"));
    return 0;
  }
  o.line(i18n::message("task.open-head", {{"n", std::to_string(tickets->size())}}));
  for (const store::Task& t : *tickets) {
    o.blank();
    // The state is compared as text: exactly "failed" gets the cross, and any other state gets the
    // neutral mark. The tickets keep the order list_open_tasks gave them.
    o.line("  " + std::string(t.state == "failed" ? kFailedMark : kOtherMark) + " " + std::to_string(t.id) +
           " — " + core::terminal_text(t.text));
    // Integer division drops the fraction of a second: 1'500'000'000'900'000'000 ns becomes
    // 1'500'000'000 s, shown as 2017-07-14T02:40:00Z.
    o.line(std::string(kIndent) + engine::utc_time_text(t.opened_ns / 1'000'000'000));
    if (t.last_why) {
      // The reason is split before it is cleaned, so its line breaks remain real ones and each
      // line gets the indent.
      core::for_each_line(*t.last_why,
                          [&](std::string_view line) { o.line(std::string(kIndent) + core::terminal_text(line)); });
    }
  }
  return 0;
}

// The contract as the project stands, without opening a ticket or recording
// the check. No JSON form: with --json the same Markdown is printed.
core::Result<uint8_t> handle(const cmd::Contract& command, Output& o) {
  auto contract = engine::current_contract(command.path, command.task, spec::Shown::OnTerminal);
  if (!contract) return std::unexpected(contract.error());
  // Two layers are told apart here: an error was returned above, while a successful answer holding
  // no contract is a refusal with status 2.
  if (!*contract) {
    o.refusal(i18n::lookup_message("cli.no-spec-first"));
    return 2;
  }
  o.text((*contract)->text);
  // Comes after the contract, so a problem with the store does not keep the contract from being
  // printed.
  warn_store(o, command.path, (*contract)->store_problem);
  return 0;
}

}  // namespace gw::cli
