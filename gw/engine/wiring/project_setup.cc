// Repair and begin: a project's wiring, baseline and first approved spec, each in one step.
#include "gw/engine/wiring/project_setup.h"

#include "gw/core/paths.h"
#include "gw/engine/chain/spec_revisions.h"
#include "gw/engine/check/accept_baseline.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/founding/data_dir.h"
#include "gw/engine/founding/founding.h"
#include "gw/engine/wiring/hook_install.h"
#include "gw/engine/wiring/tool_files.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"
#include "gw/look/analysis.h"

namespace gw::engine {

namespace {

using nlohmann::json;

/// Installs the agent hooks at project level with the program's own path.
core::Result<bool> install_project_agent_hooks(const std::filesystem::path& root) {
  auto program = program_path();
  if (!program) return std::unexpected(std::move(program.error()));
  auto installed = install_agent_hooks(root, core::path_to_slash_string(*program), false);
  if (!installed) return std::unexpected(std::move(installed.error()));
  return installed->changed;
}

// What to do where git runs hooks from a folder that is not its own: add
// the line, or let git run the hook that holds it.
std::string commit_check_left(const GitHookInstalled& hook) {
  if (hook.skipped) {
    const std::filesystem::path file = hook.folder / "pre-commit";
    return i18n::message("doctor.commit-fix-skipped",
                         {{"path", core::path_to_string(file)}, {"command", runnable_command(file)}});
  }
  return i18n::message("doctor.commit-fix-script", {{"folder", core::path_to_string(hook.folder)},
                                                     {"path", core::path_to_string(hook.script)},
                                                     {"line", hook.line}});
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

RepairResult repair_project(const std::filesystem::path& root) {
  RepairResult out;
  if (auto gate = install_project_agent_hooks(root)) out.gate = *gate;
  else out.left.push_back(i18n::describe_core_error(gate.error()));

  if (auto hook = install_git_hook(root)) {
    // A folder git runs hooks from that belongs to another tool is left
    // alone; until its script holds the line and git runs it, the check is
    // not in place.
    if (*hook && (*hook)->in_place) out.commit_hook = core::path_to_string((*hook)->script);
    else if (*hook) out.left.push_back(commit_check_left(**hook));
  } else {
    out.left.push_back(i18n::describe_core_error(hook.error()));
  }

  out.wired = connect_agents(root, false);

  if (!can_examine(root / ".gantrywell/baseline.toml")) {
    // Without a readable spec or a check there is nothing to set aside.
    auto spec = load_spec(root);
    if (spec && *spec) {
      look::RepoAnalysis analysis = look::analyze_with_store(root);
      if (auto run = check_findings(analysis, **spec, std::nullopt)) {
        if (auto accepted = accept_baseline(root, run->all)) out.baseline = true;
        else out.left.push_back(i18n::describe_core_error(accepted.error()));
      }
    }
  }
  return out;
}

json encode_repair(const RepairResult& result) {
  json data = json::object();
  data["baseline"] = result.baseline;
  data["commit_hook"] = optional_text(result.commit_hook);
  data["gate"] = result.gate;
  data["left"] = result.left;
  encode_connect_outcomes(data, result.wired);
  return data;
}

core::Result<BeginResult> begin_project(const std::filesystem::path& root) {
  BeginResult out;
  std::filesystem::path spec_file = root / ".gantrywell/spec.toml";
  out.existed = can_examine(spec_file);
  if (!out.existed) {
    auto raised = propose_init(root, default_project_name(root));
    if (!raised) return std::unexpected(std::move(raised.error()));
    out.spec = core::path_to_string(raised->spec_path);
    out.modules = raised->proposal.spec.modules.size();
  } else {
    auto spec = load_spec(root);
    if (!spec) return std::unexpected(std::move(spec.error()));
    out.modules = *spec ? (*spec)->modules.size() : 0;
    out.spec = core::path_to_string(spec_file);
  }
  if (auto approved = approve_current_spec(root); !approved) return std::unexpected(std::move(approved.error()));
  init_data_dir(root);
  auto hook = install_git_hook(root);
  if (!hook) return std::unexpected(std::move(hook.error()));
  if (*hook && (*hook)->in_place) out.hook = core::path_to_string((*hook)->script);
  out.wired = connect_agents(root, false);
  auto gate = install_project_agent_hooks(root);
  out.gate = gate && *gate;
  return out;
}

json encode_begin(const BeginResult& result) {
  json data = json::object();
  data["existed"] = result.existed;
  data["gate"] = result.gate;
  data["hook"] = optional_text(result.hook);
  data["modules"] = result.modules;
  data["spec"] = result.spec;
  encode_connect_outcomes(data, result.wired);
  return data;
}

}  // namespace gw::engine
