// Install-hooks and connect: how a person puts the program in the way of git
// and of the AI tools.
#include "gw/cli/handlers.h"
#include "gw/cli/setup_reports.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/engine/gate/hook_protocol.h"
#include "gw/engine/wiring/connect.h"
#include "gw/engine/wiring/hook_install.h"
#include "gw/engine/wiring/tool_files.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

using i18n::lookup_message;
using i18n::message;

}  // namespace

// Only the first line depends on whether the settings changed. The location and the note on when
// it takes effect are printed even if the hooks were already there, so running the command again
// still tells where they are.
void print_agent_hooks_installed(Output& o, const engine::AgentHooksInstalled& installed, bool user) {
  o.line(lookup_message(installed.changed ? "gate.installed" : "gate.already"));
  o.line(message("gate.installed-at", {{"at", core::terminal_text(core::path_to_string(installed.settings))}}));
  if (user) o.line(lookup_message("gate.machine-note"));
  o.line(lookup_message("gate.takes-effect"));
}

// Reports one of three outcomes: the hook is where git runs it, writing it was skipped, or it was
// put elsewhere. The order of the tests matters, because `in_place` decides before `skipped` is
// looked at, and the last form is what remains when neither is set.
void print_git_hook(Output& o, const engine::GitHookInstalled& hook) {
  std::string script = core::terminal_text(core::path_to_string(hook.script));
  if (hook.in_place) {
    o.line(message("cli.hooks.done", {{"path", script}}));
    o.line(lookup_message("cli.hooks.note"));
    return;
  }
  if (hook.skipped) {
    // Built from the hook folder, not from `script`: this form names the pre-commit file there and
    // prints the command that runs it.
    const std::filesystem::path file = hook.folder / "pre-commit";
    o.line(message("cli.hooks.skipped", {{"path", core::terminal_text(core::path_to_string(file))}}));
    o.line(core::terminal_text(engine::runnable_command(file)));
    return;
  }
  o.line(message("cli.hooks.elsewhere",
                 {{"folder", core::terminal_text(core::path_to_string(hook.folder))}, {"path", script}}));
  o.line(core::terminal_text(hook.line));
}

core::Result<uint8_t> handle(const cmd::InstallHooks& command, Output& o) {
  if (command.agent) {
    // Checked before anything is installed, so an unknown agent name changes nothing and ends with
    // status 2.
    if (!engine::is_claude_vendor(*command.agent)) {
      o.refusal(message("gate.unknown-agent", {{"name", core::terminal_text(*command.agent)}}));
      return 2;
    }
    auto installed = engine::install_agent_hooks(command.path, engine::program_path_text(), command.user);
    if (!installed) return std::unexpected(std::move(installed.error()));
    print_agent_hooks_installed(o, *installed, command.user);
    return 0;
  }
  auto hook = engine::install_git_hook(command.path);
  if (!hook) return std::unexpected(std::move(hook.error()));
  // Success without a hook means there was no git folder to use. That is a refusal with status 2,
  // apart from the status 1 below for a hook that exists but is not in place.
  if (!*hook) {
    o.refusal(message("cli.no-git", {{"path", core::terminal_text(core::path_to_string(command.path / ".git" / "hooks"))}}));
    return 2;
  }
  print_git_hook(o, **hook);
  // Nothing was put where git runs it: the check is not in place yet.
  return (*hook)->in_place ? 0 : 1;
}

core::Result<uint8_t> handle(const cmd::Connect& command, Output& o) {
  // The outcomes are computed once and serve both output forms. `dry_run` is also given to
  // print_connect below, so the wording can match what was done.
  std::vector<engine::ConnectOutcome> outcomes = engine::connect_agents(command.path, command.dry_run);
  if (o.json) {
    o.line(core::json_pretty(engine::connect_outcomes_value(outcomes)));
    return outcomes.empty() ? 1 : 0;
  }
  for (const std::string& line : engine::print_connect(outcomes, command.dry_run)) o.line(core::terminal_text(line));
  // An empty list counts as a failure, and so does a single tool left unconnected, even if the
  // others were connected.
  return outcomes.empty() || engine::any_unconnected(outcomes) ? 1 : 0;
}

}  // namespace gw::cli
