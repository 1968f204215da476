// Ci: the check a CI server runs, and its workflow file.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "gw/cli/ci_workflow.h"
#include "gw/cli/handlers.h"
#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/engine/view/ci_report.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

using i18n::lookup_message;
using i18n::message;

std::string shown(std::string_view text) { return core::terminal_text(text); }

// Writes the workflow file unless something of its name is there already,
// a symbolic link included (dangling or not): nothing is written through one.
core::Result<uint8_t> init_workflow(const cmd::Ci& command, Output& o) {
  if (*command.init != "github") {
    o.line(message("ci.init-unknown", {{"forge", shown(*command.init)}}));
    return 2;
  }
  const std::filesystem::path file = command.path / ".github" / "workflows" / "gantrywell.yml";
  const std::string file_text = shown(core::path_to_string(file));
  struct stat st{};
  if (::lstat(file.c_str(), &st) == 0) {
    o.line(message("ci.init-exists", {{"path", file_text}}));
    return 0;
  }
  if (errno != ENOENT && errno != ENOTDIR) return std::unexpected(core::CoreError::io(errno).at_file(file));
  // The folders are made and entered one level at a time, never through a
  // link: a cloned repository may carry a .github that points elsewhere.
  auto created = core::create_file_exclusive_below(command.path, ".github/workflows/gantrywell.yml", ci_workflow_text());
  if (!created) return std::unexpected(std::move(created.error()));
  if (!*created) {  // made by someone else in the meantime
    o.line(message("ci.init-exists", {{"path", file_text}}));
    return 0;
  }
  o.line(message("ci.init-done", {{"path", file_text}}));
  o.line(lookup_message("ci.init-note"));
  return 0;
}

void print_report(const cmd::Ci& command, const engine::CiReport& r, Output& o) {
  o.line(lookup_message("ci.head"));
  if (!r.base.empty()) {
    o.line(message("ci.base", {{"base", r.base}}));
  } else if (command.base) {
    // A base was given, yet no history was found in common with it.
    o.line(message("ci.base-unresolved", {{"base", shown(*command.base)}}));
  } else {
    o.line(lookup_message("ci.no-base"));
  }
  if (!r.governance.empty()) {
    o.blank();
    o.line(lookup_message("ci.gov-head"));
    for (const engine::GovernanceChange& g : r.governance) {
      o.line(std::string("  ") + (g.blocking ? "！" : "・") + " " + shown(g.path));
      o.line("      " + g.why);
    }
  }
  if (!r.chain.empty()) {
    o.blank();
    for (const std::string& entry : r.chain) o.line("  ✗ " + shown(entry));
  }
  if (!r.violations.empty()) {
    o.blank();
    for (const engine::CiFinding& f : r.violations) {
      o.line(std::string("  ") + (f.blocking ? "✗" : "△") + " " + shown(f.human));
    }
  }
  if (!r.unguarded.empty()) {
    o.blank();
    for (const std::string& name : r.unguarded) o.line("  △ " + message("ci.unguarded", {{"name", shown(name)}}));
  }
  o.blank();
  o.line(lookup_message(r.ok ? "ci.ok" : "ci.ng"));
}

}  // namespace

std::string ci_workflow_text() {
  const std::string lines[] = {
      "name: Gantrywell",
      "on:",
      "  pull_request:",
      "",
      "jobs:",
      "  gantrywell:",
      "    runs-on: ubuntu-latest",
      "    steps:",
      "      - uses: actions/checkout@v4",
      "        with:",
      "          # " + std::string(lookup_message("ci.wf-history")),
      "          fetch-depth: 0",
      "",
      "      # TODO: " + std::string(lookup_message("ci.wf-todo-1")),
      "      # " + std::string(lookup_message("ci.wf-todo-2")),
      "      # - run: chmod +x ./tools/gantrywell",
      "",
      "      - name: Gantrywell CI",
      "        run: ./tools/gantrywell ci . --base \"origin/${{ github.base_ref || 'main' }}\" --github",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

core::Result<uint8_t> handle(const cmd::Ci& command, Output& o) {
  if (command.init) return init_workflow(command, o);
  if (o.json) return print_op(o, command.path, engine::ops::Ci{command.base}, EnvelopeRule::Ci);
  auto report = engine::ci_op(command.path, command.base);
  if (!report) return std::unexpected(std::move(report.error()));
  if (command.github) {
    for (const std::string& line : engine::github_annotations(*report)) o.line(line);
  } else {
    print_report(command, *report, o);
  }
  warn_store(o, command.path, report->store_problem);
  return report->ok ? 0 : 1;
}

}  // namespace gw::cli
