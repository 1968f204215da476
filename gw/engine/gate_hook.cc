#include "gw/engine/gate_hook.h"

#include <algorithm>
#include <system_error>

#include "gw/core/lines.h"
#include "gw/core/paths.h"
#include "gw/core/text_file.h"
#include "gw/core/white_space.h"
#include "gw/engine/backflow.h"
#include "gw/engine/check_run.h"
#include "gw/engine/guard_log.h"
#include "gw/engine/hook_protocol.h"
#include "gw/engine/project_files.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"
#include "gw/look/analysis.h"
#include "gw/spec/read.h"
#include "gw/spec/texts.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDecisionsFolder = ".gantrywell/decisions/";
constexpr size_t kNamedFindings = 5;

std::string string_or_empty(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> current_text(const fs::path& target) {
  auto text = core::read_utf8_file(target);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Decision documents are written by people: an accepted one justifies files
// and opens the gate, so an agent may leave drafts there but never accept one.
std::optional<std::string> decision_acceptance_refusal(std::string_view rel, const fs::path& target,
                                                       std::string_view tool, const nlohmann::json& tool_input) {
  if (!rel.starts_with(kDecisionsFolder) || (tool != "Write" && tool != "Edit")) return std::nullopt;
  std::optional<std::string> current = current_text(target);
  std::string file(rel.substr(rel.rfind('/') + 1));
  bool accepts = false;
  if (tool == "Write") {
    std::optional<std::string> text = written_text(tool, tool_input);
    accepts = text && accepts_decision(file, *text, current);
  } else if (auto text = edited_text(current, tool_input)) {
    accepts = accepts_decision(file, *text, current);
  } else {
    accepts = sets_accepted_status(string_or_empty(tool_input, "new_string"));
  }
  if (!accepts) return std::nullopt;
  return i18n::message("gate.person-accepts", {{"path", std::string(rel)}});
}

std::string before_write(const HookInput& input, const fs::path& fallback) {
  const std::string& tool = input.tool_name;
  if (tool != "Write" && tool != "Edit" && tool != "NotebookEdit") return "{}";
  if (!input.tool_input) return "{}";
  auto file_path = input.tool_input->find("file_path");
  if (file_path == input.tool_input->end() || !file_path->is_string()) return "{}";
  std::string file = file_path->get<std::string>();
  fs::path work = input.cwd ? fs::path(*input.cwd) : fallback;
  fs::path target = !file.empty() && file.starts_with('/') ? fs::path(file) : work / file;

  std::optional<fs::path> root = find_spec_from_cwd(target);
  if (!root) root = find_spec_from_cwd(work);
  if (!root) return "{}";
  if (!can_examine(spec_file(*root))) return "{}";
  auto spec = spec::parse_spec(spec_file(*root));
  if (!spec) return "{}";

  std::optional<std::string> rel = project_relative(*root, target);
  if (rel) {
    Bookkeeping own = bookkeeping_rule(*rel);
    if (own.kind == Bookkeeping::Kind::Refused) return hook_answer(own.refusal);
    if (own.kind == Bookkeeping::Kind::LetThrough) {
      auto refusal = decision_acceptance_refusal(*rel, target, tool, *input.tool_input);
      if (!refusal) return "{}";
      record_gate_refusal(*root, When::Before, tool, *rel, *refusal, written_text(tool, *input.tool_input),
                          input.session_id);
      return hook_answer(refusal);
    }
  }

  auto decisions = spec::read_decisions(*root);
  if (!decisions) {
    return hook_answer(i18n::message("gate.broken", {{"why", i18n::describe_core_error(decisions.error())}}));
  }
  std::optional<std::string> text = written_text(tool, *input.tool_input);
  bool exists = can_examine(target);
  std::optional<std::string> reason = check_backflow(*spec, *decisions, *root, target, exists, text);
  std::string note_path = rel ? *rel : core::path_to_string(target);
  if (!reason) {
    record_gate_pass(*root, tool, input.session_id);
    return "{}";
  }
  if (auto hit = find_decided_record(*root, note_path)) {
    *reason += "\n\n" + i18n::message("gate.decided-but", {{"region", hit->region},
                                                           {"id", std::to_string(hit->decision.id)},
                                                           {"what", hit->decision.what}});
  }
  record_gate_refusal(*root, When::Before, tool, note_path, *reason, text, input.session_id);
  return hook_answer(reason);
}

bool already_named(const fs::path& root, const std::string& session, const FindingLine& line) {
  if (session.empty()) return false;
  std::vector<Note> notes = read_guard_notes(root);
  return std::any_of(notes.begin(), notes.end(), [&](const Note& n) {
    return n.answer == GuardAnswer::Deny && n.session == session && n.path == line.path && n.why == line.human;
  });
}

// The blocking findings of a full check; none when the check could not run.
std::optional<std::vector<FindingLine>> check_lines(const fs::path& root) {
  auto spec = load_spec(root);
  if (!spec || !*spec) return std::nullopt;
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  auto baseline = load_baseline(root);
  if (!baseline) return std::nullopt;
  // The behaviour part of the pipeline adds warnings only; the lines named
  // here are the blocking ones.
  auto run = check_findings(analysis, **spec, *baseline);
  if (!run) return std::nullopt;
  return blocking_finding_lines(run->findings, kNamedFindings);
}

std::string after_tool_call(const HookInput& input, const fs::path& fallback) {
  fs::path work = input.cwd ? fs::path(*input.cwd) : fallback;
  std::optional<fs::path> root = find_spec_from_cwd(work);
  if (!root) return "{}";
  // A check that could not run says nothing either way: it is not logged as
  // a pass.
  std::optional<std::vector<FindingLine>> lines = check_lines(*root);
  if (!lines) return "{}";
  if (lines->empty()) {
    record_gate_pass(*root, input.tool_name, input.session_id);
    return "{}";
  }
  std::vector<const FindingLine*> fresh;
  for (const FindingLine& line : *lines) {
    if (already_named(*root, input.session_id, line)) continue;
    record_gate_refusal(*root, When::After, input.tool_name, line.path, line.human, std::nullopt, input.session_id);
    fresh.push_back(&line);
  }
  if (fresh.empty()) return "{}";
  std::string text = i18n::message("after.head", {{"n", std::to_string(fresh.size())}}) + "\n";
  for (const FindingLine* line : fresh) {
    text += "\n  ✗ " + line->human + "\n";
    if (!core::is_blank(line->instruction)) text += "    → " + line->instruction + "\n";
  }
  text += "\n";
  text += i18n::lookup_message("after.tail");
  return hook_context_answer(text, "PostToolUse");
}

std::string_view file_name_of(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string gate_hook(std::string_view event, const fs::path& fallback) {
  std::optional<HookInput> input = parse_hook_input(event);
  if (!input) return "{}";
  return input->post_tool_use ? after_tool_call(*input, fallback) : before_write(*input, fallback);
}

std::optional<DecidedHit> find_decided_record(const fs::path& root, std::string_view path) {
  std::string_view name = file_name_of(path);
  if (name.size() < 4) return std::nullopt;
  std::vector<std::string> slugs;
  std::error_code ec;
  fs::directory_iterator it(decided_dir(root), ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string entry = it->path().filename().string();
    size_t dot = entry.rfind('.');
    if (it->is_directory(ec)) {
      std::string stem = entry.substr(0, dot);
      if (!stem.empty()) slugs.push_back(std::move(stem));
    } else if (dot != std::string::npos && entry.substr(dot) == ".toml") {
      slugs.push_back(entry.substr(0, dot));
    }
  }
  std::sort(slugs.begin(), slugs.end());
  slugs.erase(std::unique(slugs.begin(), slugs.end()), slugs.end());
  for (const std::string& slug : slugs) {
    std::vector<Decision> records = load_decisions(root, slug);
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
      if (r->superseded_by) continue;
      bool named = std::any_of(r->about.begin(), r->about.end(),
                               [&](const std::string& a) { return a == name || a == path; });
      if (named || r->what.find(name) != std::string::npos) return DecidedHit{slug, std::move(*r)};
    }
  }
  return std::nullopt;
}

std::vector<FindingLine> blocking_finding_lines(std::span<const spec::Violation> findings, size_t n) {
  std::vector<FindingLine> lines;
  for (const spec::Violation& v : findings) {
    if (lines.size() == n) break;
    if (v.severity != spec::Severity::Blocking) continue;
    std::vector<std::string_view> paths = spec::violation_paths(v);
    lines.push_back({paths.empty() ? std::string() : std::string(paths.front()), spec::violation_text(v),
                     spec::violation_instruction(v)});
  }
  return lines;
}

bool accepts_decision(std::string_view file, std::string_view text, const std::optional<std::string>& current) {
  auto accepted = [&](std::string_view t) {
    auto doc = spec::parse_decision(file, std::string(t));
    return doc && doc->live;
  };
  return accepted(text) && !(current && accepted(*current));
}

bool sets_accepted_status(std::string_view text) {
  bool found = false;
  core::for_each_line(text, [&](std::string_view line) {
    line = core::trim_white_space(line);
    if (!line.starts_with("status")) return;
    line = core::trim_white_space(line.substr(6));
    if (!line.starts_with('=')) return;
    line = core::trim_white_space(line.substr(1));
    if (line.starts_with("\"accepted\"") || line.starts_with("'accepted'")) found = true;
  });
  return found;
}

std::optional<std::string> edited_text(const std::optional<std::string>& current, const nlohmann::json& tool_input) {
  auto old_it = tool_input.find("old_string");
  auto new_it = tool_input.find("new_string");
  if (old_it == tool_input.end() || !old_it->is_string() || new_it == tool_input.end() || !new_it->is_string()) {
    return std::nullopt;
  }
  const std::string& from = old_it->get_ref<const std::string&>();
  const std::string& to = new_it->get_ref<const std::string&>();
  if (!current) {
    if (from.empty()) return to;
    return std::nullopt;
  }
  if (from.empty()) return std::nullopt;
  auto all = tool_input.find("replace_all");
  bool replace_all = all != tool_input.end() && all->is_boolean() && all->get<bool>();
  size_t at = current->find(from);
  if (at == std::string::npos) return std::nullopt;
  if (!replace_all && current->find(from, at + from.size()) != std::string::npos) return std::nullopt;
  std::string out;
  size_t done = 0;
  while (at != std::string::npos) {
    out.append(*current, done, at - done).append(to);
    done = at + from.size();
    at = replace_all ? current->find(from, done) : std::string::npos;
  }
  out.append(*current, done);
  return out;
}

}  // namespace gw::engine
