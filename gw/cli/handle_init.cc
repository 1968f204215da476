// Init: the one-step set-up of an existing project. It raises a first spec
// from the code, says where the design came from and which entry candidates
// a person should decide on, connects the AI tools, and installs the agent
// hooks and the pre-commit gate. A refusal (a spec already there) is an
// error with status 2 before anything is written or printed.
#include <algorithm>
#include <vector>

#include "gw/cli/handlers.h"
#include "gw/cli/notices.h"
#include "gw/cli/setup_reports.h"
#include "gw/core/paths.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/founding/founding.h"
#include "gw/engine/gate/project_documents.h"
#include "gw/engine/wiring/connect.h"
#include "gw/engine/wiring/hook_install.h"
#include "gw/engine/wiring/tool_files.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

using i18n::lookup_message;
using i18n::message;

void sources_block(Output& o, const std::vector<engine::ProjectDocument>& docs) {
  std::vector<engine::ProjectDocument> boundaries;
  std::copy_if(docs.begin(), docs.end(), std::back_inserter(boundaries),
               [](const engine::ProjectDocument& d) { return d.kind == engine::DocumentKind::Boundaries; });
  if (boundaries.size() == docs.size()) {
    o.line(lookup_message("doctor.sources-from-code"));
    o.line(lookup_message("doctor.sources-fix"));
    doctor_sources_report(o, boundaries);
  } else {
    doctor_sources_report(o, docs);
  }
  o.blank();
}

void modules_block(Output& o, const spec::Spec& spec) {
  o.line(message("cli.init.modules", {{"n", std::to_string(spec.modules.size())}}));
  for (const spec::Module& m : spec.modules) {
    std::string globs;
    for (const std::string& p : m.paths) globs += (globs.empty() ? "" : ", ") + p;
    o.line("  - " + core::terminal_text(m.name) + " (" + core::terminal_text(globs) + ")");
  }
}

void candidates_block(Output& o, const std::vector<engine::GateHint>& hints) {
  if (hints.empty()) return;
  size_t quiet = std::count_if(hints.begin(), hints.end(), [](const engine::GateHint& h) { return h.around == 0; });
  o.line("  " + message("cli.init-step2", {{"n", std::to_string(hints.size())}, {"quiet", std::to_string(quiet)}}));
  o.blank();
  o.line(lookup_message("cli.init.gates"));
  for (const engine::GateHint& h : hints) {
    std::string line = "  " + align_left(core::terminal_text(h.module), 18) + " " +
                       message("cli.gate-line", {{"total", std::to_string(h.through + h.around)},
                                                 {"through", std::to_string(h.through)},
                                                 {"around", std::to_string(h.around)}});
    if (h.around == 0) line += "  " + std::string(lookup_message("cli.init.gates-quiet"));
    o.line(line);
  }
  o.blank();
  o.line(lookup_message("cli.init.gates-note"));
}

}  // namespace

core::Result<uint8_t> handle(const cmd::Init& command, Output& o) {
  const std::filesystem::path& root = command.path;
  std::string name = command.name ? *command.name : engine::default_project_name(root);
  std::vector<engine::ProjectDocument> docs = engine::scan_project_documents(root);
  auto raised = engine::propose_init(root, name);
  if (!raised) return std::unexpected(std::move(raised.error()));

  o.line(message("cli.init.done", {{"path", core::terminal_text(core::path_to_string(raised->spec_path))}}));
  o.blank();
  sources_block(o, docs);
  modules_block(o, raised->proposal.spec);
  if (raised->accepted > 0) {
    o.blank();
    o.line(message("cli.init.accepted", {{"n", std::to_string(raised->accepted)}}));
    o.line(lookup_message("cli.adopt.accepted-note"));
  }
  o.blank();
  o.line(lookup_message("cli.init.next"));
  o.line(lookup_message("cli.init.next-1"));
  candidates_block(o, raised->proposal.hints);

  std::vector<engine::ConnectOutcome> outcomes = engine::connect_agents(root, false);
  if (!outcomes.empty()) {
    o.blank();
    for (const std::string& line : engine::print_connect(outcomes, false)) o.line(core::terminal_text(line));
  }
  // The spec is written; a hook that cannot be installed does not undo it.
  if (auto installed = engine::install_agent_hooks(root, engine::program_path_text(), false)) {
    o.blank();
    print_agent_hooks_installed(o, *installed, false);
  }
  // Where git runs hooks from a folder of another tool or of the person,
  // init only says what to add there, and goes on.
  if (auto hook = engine::install_git_hook(root); hook && *hook) {
    o.blank();
    print_git_hook(o, **hook);
  }
  no_tests_banner(o, raised->has_tests);
  blank_duty_banner(o, root);
  warn_store(o, root, raised->store_problem);
  return 0;
}

}  // namespace gw::cli
