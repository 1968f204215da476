// Plan, emit, decided, park and assign: planning and agent work.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gw/cli/handlers.h"
#include "gw/core/envelope.h"
#include "gw/core/lines.h"
#include "gw/core/paths.h"
#include "gw/engine/answer/answer.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/memory/plan.h"
#include "gw/engine/memory/team_file.h"
#include "gw/i18n/catalog.h"
#include "gw/look/analysis.h"
#include "gw/store/db.h"
#include "gw/store/tasks.h"

namespace gw::cli {

namespace {

// The refusal of an operation, one line per problem. Problems quote what
// agents wrote (a decision's what and why, the names it is about): never let
// one drive the terminal.
std::string refusal_text(const core::Envelope& answer) {
  // Joins the problems with line breaks and puts none after the last. An answer without an error
  // gives an empty text.
  std::string text;
  core::for_each_line(answer.error.value_or(""), [&](std::string_view line) {
    if (!text.empty()) text += '\n';
    // Each line is escaped by itself and the breaks are added here, so an escape byte inside a
    // problem becomes visible text while the breaks between problems stay real.
    text += core::terminal_text(line);
  });
  return text;
}

// The text under `key` in the answer's data; empty when missing or not a text.
std::string data_text(const core::Envelope& answer, const char* key) {
  if (!answer.data || !answer.data->is_object()) return "";
  auto it = answer.data->find(key);
  return it != answer.data->end() && it->is_string() ? it->get<std::string>() : "";
}

// Runs the operation for a report; what it noticed is told on the way.
core::Result<core::Envelope> run_op(const std::filesystem::path& root, const engine::Op& op, Output& o) {
  engine::OpNotices notices;
  auto answer = engine::dispatch_op(root, op, &notices);
  // A refusal is still an answer, so its store problem is told too. When the dispatch itself
  // fails, the notices are dropped and the caller gets just the error.
  if (answer) warn_store(o, root, notices.store_problem);
  return answer;
}

// The string items of the array under `key` in the answer's data, in order;
// empty when there is no such array.
std::vector<std::string> string_list_field(const core::Envelope& answer, const char* key) {
  std::vector<std::string> out;
  if (!answer.data || !answer.data->is_object()) return out;
  auto it = answer.data->find(key);
  if (it == answer.data->end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    // Items of another type are skipped, so the counts the emit report takes from these lists are
    // counts of texts, not of array items.
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// The plan of the project as the plan and assign commands cut it. The reasons
// they end with an error are the analysis's, the spec reader's.
core::Result<engine::Plan> current_plan(const std::filesystem::path& root, std::optional<uint64_t> agents,
                                        Output& o) {
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  // Told before the spec is read, so the warning still comes out when load_spec then fails.
  warn_store(o, root, analysis.store_problem);
  auto spec = engine::load_spec(root);
  if (!spec) return std::unexpected(std::move(spec.error()));
  // Having no spec is not an error here: build_plan gets a null pointer and works from the
  // analysis. The pointer refers to the local spec, which lives until the call returns.
  return engine::build_plan(analysis, *spec ? &**spec : nullptr, agents);
}

// The plan's regions as assignment rows, replacing the ones recorded before.
core::Result<void> record_plan(const std::filesystem::path& root, const engine::Plan& plan) {
  auto db = store::open_ledger(root);
  if (!db) return std::unexpected(db.error().core_error());
  std::vector<store::AssignmentRows> rows;
  // Just the name and the prefixes of a region are kept. The waves and the file counts are not
  // recorded.
  for (const engine::PlanRegion& region : plan.regions) rows.push_back({region.name, region.prefixes});
  if (auto done = store::replace_assignments(*db, rows); !done) return std::unexpected(done.error().core_error());
  return {};
}

}  // namespace

core::Result<uint8_t> handle(const cmd::Plan& command, Output& o) {
  // With --emit the command goes on below even under --json, because the team file is then the
  // output itself.
  if (o.json && !command.emit) return print_op(o, command.path, engine::ops::Plan{.agents = command.agents});
  auto plan = current_plan(command.path, command.agents, o);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // A plan that cannot be made is not an error of the command: the reason goes out as an ordinary
  // line with status 2, while a failure in current_plan travels up as an error.
  if (!plan->available) {
    o.line(plan->why.value_or(""));
    return 2;
  }
  if (command.emit) {
    if (*command.emit != "docker-agent") {
      o.line(i18n::message("error.unknown-emit", {{"kind", core::terminal_text(*command.emit)}}));
      return 2;
    }
    // The command line counts waves from 1 and the renderer from 0, so --wave 3 becomes index 2.
    // Zero is caught before the subtraction and means the first wave, the same as 1.
    size_t wave = command.wave == 0 ? 0 : static_cast<size_t>(command.wave - 1);
    o.line(engine::render_docker_agent_team(*plan, wave, command.model));
    return 0;
  }
  // Recording comes before the first line of the report, so a ledger that cannot be written ends
  // the command without showing a plan that was not kept.
  if (command.record) {
    if (auto recorded = record_plan(command.path, *plan); !recorded) return std::unexpected(std::move(recorded.error()));
  }

  o.line(i18n::message("plan.head", {{"n", std::to_string(plan->regions.size())},
                                     {"p", std::to_string(plan->max_parallel)}}));
  if (plan->unassigned != 0) o.line(i18n::message("plan.unassigned", {{"n", std::to_string(plan->unassigned)}}));
  for (size_t w = 0; w < plan->waves.size(); ++w) {
    o.blank();
    o.line(i18n::message("plan.wave", {{"i", std::to_string(w + 1)}}));
    for (const std::string& name : plan->waves[w]) {
      // A wave holds just names. The label, file count and prefixes sit in plan->regions, so each
      // name is looked up there, and one without a region is passed over because there would be
      // nothing to read.
      auto region = std::find_if(plan->regions.begin(), plan->regions.end(),
                                 [&](const engine::PlanRegion& r) { return r.name == name; });
      if (region == plan->regions.end()) continue;
      o.line(fmt::format("  ・ {}  ({})", core::terminal_text(region->label),
                         i18n::message("plan.files", {{"n", std::to_string(region->files)}})));
      o.line(fmt::format("      {} {}", i18n::lookup_message("plan.writes"),
                         core::terminal_text(fmt::format("{}", fmt::join(region->prefixes, " ")))));
    }
  }
  return 0;
}

// The operation does the work, and this turns its data into text and a status: 0 when done, 1 when
// stale files are listed, 2 when refused. The lists "stale", "written" and "kept" are read from
// the answer, and a missing one counts as empty.
core::Result<uint8_t> handle(const cmd::Emit& command, Output& o) {
  engine::Op op = engine::ops::Emit{.check = command.check};
  if (o.json) return print_op(o, command.path, op);
  auto answer = run_op(command.path, op, o);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // An answer without data (no spec of record) did not look at any file:
  // saying "Rewrote 0" would pass it off as done.
  if (!answer->ok) {
    o.refusal(refusal_text(*answer));
    return 2;
  }
  auto print_paths = [&](const std::vector<std::string>& paths) {
    for (const std::string& p : paths) o.line("  " + core::terminal_text(p));
  };
  std::vector<std::string> stale = string_list_field(*answer, "stale");
  // Stale paths end the report here, so the "written" count is not shown beside them. The hint on
  // how to fix them is added just for --check.
  if (!stale.empty()) {
    o.line(i18n::message("cli.emit-stale", {{"n", std::to_string(stale.size())}}));
    print_paths(stale);
    if (command.check) o.line(i18n::lookup_message("cli.emit-stale-fix"));
    return 1;
  }
  o.line(i18n::message("cli.emit-done", {{"n", std::to_string(string_list_field(*answer, "written").size())}}));
  std::vector<std::string> kept = string_list_field(*answer, "kept");
  // Kept files are pointed out but do not change the status, which stays 0.
  if (!kept.empty()) {
    o.line(i18n::message("cli.emit-kept", {{"n", std::to_string(kept.size())}}));
    print_paths(kept);
    o.line(i18n::lookup_message("cli.emit-kept-note"));
  }
  return 0;
}

// Success is read from the data, not from ok: an unsigned id means the decision was recorded.
// Anything else, such as a missing id, falls through to the refusal, which goes to standard output
// with status 1.
core::Result<uint8_t> handle(const cmd::Decided& command, Output& o) {
  engine::Op op = engine::ops::Decided{.what = command.what,
                                       .why = command.why,
                                       .about = command.about,
                                       .supersedes = command.supersedes,
                                       .region = command.region,
                                       .deadend = command.deadend};
  if (o.json) return print_op(o, command.path, op);
  auto answer = run_op(command.path, op, o);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->data && answer->data->is_object()) {
    auto id = answer->data->find("id");
    if (id != answer->data->end() && id->is_number_unsigned()) {
      o.line(i18n::message("decided.decided", {{"id", std::to_string(id->get<uint64_t>())},
                                               {"path", core::terminal_text(data_text(*answer, "path"))}}));
      return 0;
    }
  }
  o.line(refusal_text(*answer));
  return 1;
}

// Unlike a refused decision, a refused handoff goes through o.refusal to standard error, and
// standard output stays empty. Both end with status 1.
core::Result<uint8_t> handle(const cmd::Park& command, Output& o) {
  engine::Op op = engine::ops::Park{.region = command.region, .done = command.done, .next = command.next};
  if (o.json) return print_op(o, command.path, op);
  auto answer = run_op(command.path, op, o);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->ok) {
    o.refusal(refusal_text(*answer));
    return 1;
  }
  o.line(i18n::message("handoff.parked", {{"path", core::terminal_text(data_text(*answer, "path"))}}));
  o.line(i18n::lookup_message("handoff.parked-note"));
  return 0;
}

// Without a region this lists the waves of a freshly cut plan, with a command to copy for each
// region. With one it asks the operation for that region's assignment text. The listing cuts the
// plan with no agent count given, and it records nothing.
core::Result<uint8_t> handle(const cmd::Assign& command, Output& o) {
  if (command.region.empty()) {
    auto plan = current_plan(command.path, std::nullopt, o);
    if (!plan) return std::unexpected(std::move(plan.error()));
    if (!plan->available) {
      o.line(plan->why.value_or(""));
      return 2;
    }
    o.line(i18n::message("cli.assign-list", {{"n", std::to_string(plan->regions.size())},
                                             {"max", std::to_string(plan->max_parallel)}}));
    o.blank();
    for (size_t w = 0; w < plan->waves.size(); ++w) {
      o.line("  " + i18n::message("cli.assign-wave", {{"i", std::to_string(w + 1)},
                                                      {"n", std::to_string(plan->waves[w].size())}}));
      for (const std::string& name : plan->waves[w]) {
        o.line("      gantrywell assign " + core::terminal_text(name) + " --ticket --task \"...\"");
      }
    }
    return 0;
  }
  engine::Op op = engine::ops::Assign{.region = command.region, .task = command.task, .ticket = command.ticket};
  if (o.json) return print_op(o, command.path, op);
  auto answer = run_op(command.path, op, o);
  if (!answer) return std::unexpected(std::move(answer.error()));
  std::string assignment = data_text(*answer, "assignment");
  // Both conditions are needed: an answer that is ok but carries no assignment text would
  // otherwise print an empty line and report success.
  if (answer->ok && !assignment.empty()) {
    // The text quotes the repository (names, decisions, the task): keep it
    // from driving the terminal.
    o.line(core::terminal_lines(assignment));
    return 0;
  }
  o.line(refusal_text(*answer));
  return 2;
}

}  // namespace gw::cli
