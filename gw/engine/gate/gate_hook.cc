// The write gate: a hook event judged before a write or after a shell command, and logged.
#include "gw/engine/gate/gate_hook.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "gw/core/paths.h"
#include "gw/core/white_space.h"
#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_history.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/files/guard_log.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/gate/backflow.h"
#include "gw/engine/gate/data_records.h"
#include "gw/engine/gate/decision_gate.h"
#include "gw/engine/gate/hook_guard.h"
#include "gw/engine/gate/hook_protocol.h"
#include "gw/engine/gate/write_texts.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"
#include "gw/look/analysis.h"
#include "gw/spec/decisions.h"
#include "gw/spec/read.h"
#include "gw/spec/texts.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

constexpr size_t kNamedFindings = 5;

// The spec a write is judged by: the approved one. spec.toml is the agent's
// to write (proposals start there), so it counts only while it is the text
// the lock approved, or while nothing was ever approved. Otherwise, broken,
// deleted or rewritten since its approval, the head of the revision chain
// (what `spec show` prints) stands for it. The error: the approved spec
// cannot be read, so nothing can be judged.
core::Result<spec::Spec> spec_to_judge_by(const fs::path& root) {
  auto working = spec::parse_spec(spec_file(root));
  auto drift = spec_lock_drift(root);
  if (working && drift && !*drift) return working;
  if (!chain_started(root)) {
    if (!working) return working;
    if (!drift) return std::unexpected(std::move(drift.error()));
    // Approved, but the chain that keeps the approved text is gone: the
    // chain's reader would hand the working text back as its head.
    return std::unexpected(core::CoreError::io(ENOENT).at_file(revision_dir(root)));
  }
  auto head = head_revision(root);
  if (!head) return std::unexpected(std::move(head.error()));
  if (!*head) return std::unexpected(core::CoreError::io(ENOENT).at_file(revision_dir(root)));
  return std::move((*head)->spec);
}

std::string_view file_name_of(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string spec_unreadable(const core::CoreError& error) {
  return i18n::message("gate.spec-unreadable", {{"why", i18n::describe_core_error(error)}});
}

std::string before_write(HookInput& input, const fs::path& fallback) {
  const std::string& tool = input.tool_name;
  if (!is_write_tool(tool) || !input.tool_input) return "{}";
  std::optional<std::string> file = written_file(tool, *input.tool_input);
  if (!file) return "{}";
  fs::path work = input.cwd ? fs::path(*input.cwd) : fallback;
  fs::path target = !file->empty() && file->starts_with('/') ? fs::path(*file) : work / *file;

  // Where the write lands, every link on the way followed as the editor's
  // write follows it, a dangling one too. The project that guards it is the
  // one it lands in, whatever folder the link stands in.
  std::optional<fs::path> place = resolved_path(target);
  std::optional<fs::path> root = place ? find_gate_root(*place) : std::nullopt;
  if (!root) root = find_gate_root(target);
  if (!root) root = find_gate_root(work);
  if (!root) return "{}";
  if (!place) return hook_answer(i18n::message("gate.link-loop", {{"path", *file}}));
  std::optional<std::string> rel = place_in_project(*root, *place);
  std::string note_path = rel ? *rel : core::path_to_string(target);
  // What the call leaves in the file, formed once for every judge below.
  WriteText text(*place, tool, *input.tool_input);
  // A write judged: its answer is noted, allowed or refused.
  auto judged = [&](std::optional<std::string> reason) {
    if (!reason) {
      record_gate_pass(*root, tool, input.session_id);
      return std::string("{}");
    }
    if (auto hit = find_decided_record(*root, note_path)) {
      *reason += "\n\n" + i18n::message("gate.decided-but", {{"region", hit->region},
                                                             {"id", std::to_string(hit->decision.id)},
                                                             {"what", hit->decision.what}});
    }
    record_gate_refusal(*root, When::Before, tool, note_path, *reason, text.written(), input.session_id);
    return hook_answer(reason);
  };

  // Gantrywell's own records are guarded whatever state the spec is in. A
  // data folder other than this project's own is one too, in the making.
  std::optional<Bookkeeping> own;
  if (rel) own = bookkeeping_rule(*rel);
  if (own && own->kind == Bookkeeping::Kind::Refused) return hook_answer(own->refusal);
  if (!rel && has_component(*place, kDataFolderName)) {
    return hook_answer(i18n::message("gate.own-record", {{"path", note_path}}));
  }
  // The lock, the chain and the baseline are read through a link that stays
  // in the project, so a write where one leads is a write to that record.
  // Only refusals are carried through a link.
  if (std::optional<std::string> record = kept_record_written(*root, *place)) {
    return hook_answer(bookkeeping_rule(*record).refusal);
  }
  // What starts the gate: git's own files and hooks, and the agent's hook settings.
  if (auto refusal = hook_guard_refusal(*root, target, *place, rel, note_path, text)) {
    return judged(std::move(refusal));
  }
  // A decision document, however the write names it: the reader follows a
  // linked decisions folder, so the gate judges the write where it lands. A
  // document the reader reads is judged as one only, wherever it lies; any
  // other file below a linked folder is a file of the project as well.
  if (std::optional<RecordWrite> doc = decision_document(*root, *place)) {
    if (auto refusal = decision_write_refusal(doc->path, text)) return judged(std::move(refusal));
    if (doc->listed && spec::is_decision_file_name(file_name_of(doc->path))) return "{}";
  }
  if (own && own->kind == Bookkeeping::Kind::LetThrough) return "{}";

  auto decisions = spec::read_decisions(*root);
  if (!decisions) {
    return hook_answer(i18n::message("gate.broken", {{"why", i18n::describe_core_error(decisions.error())}}));
  }
  bool exists = can_examine(target);
  // Outside every project the spec has no say: only a file whose name opens
  // a distribution channel is stopped there, so a spec that cannot be read
  // holds up no scratch file.
  if (!rel) return judged(check_backflow_at(spec::Spec{}, *decisions, *root, *place, rel, exists, JudgedText{}));

  auto spec = spec_to_judge_by(*root);
  if (!spec) return hook_answer(spec_unreadable(spec.error()));
  return judged(check_backflow_at(*spec, *decisions, *root, *place, rel, exists, source_text(text)));
}

bool already_named(const fs::path& root, const std::string& session, const FindingLine& line) {
  if (session.empty()) return false;
  std::vector<Note> notes = read_guard_notes(root);
  return std::any_of(notes.begin(), notes.end(), [&](const Note& n) {
    return n.answer == GuardAnswer::Deny && n.session == session && n.path == line.path && n.why == line.human;
  });
}

// The blocking findings of a full check against `spec`, or why the check
// could not run.
core::Result<std::vector<FindingLine>> check_lines(const fs::path& root, const spec::Spec& spec) {
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  auto baseline = load_baseline(root);
  if (!baseline) return std::unexpected(std::move(baseline.error()));
  // The behaviour part of the pipeline adds warnings only; the lines named
  // here are the blocking ones.
  auto run = check_findings(analysis, spec, *baseline);
  if (!run) return std::unexpected(std::move(run.error()));
  return blocking_finding_lines(run->findings, kNamedFindings);
}

std::string after_tool_call(const HookInput& input, const fs::path& fallback) {
  fs::path work = input.cwd ? fs::path(*input.cwd) : fallback;
  std::optional<fs::path> root = find_gate_root(work);
  if (!root) return "{}";
  // Nothing can be stopped any more, but the agent hears that nothing could
  // be checked either. A check that could not run says nothing either way:
  // it is not logged as a pass.
  auto spec = spec_to_judge_by(*root);
  if (!spec) return hook_context_answer(spec_unreadable(spec.error()), "PostToolUse");
  auto lines = check_lines(*root, *spec);
  if (!lines) {
    return hook_context_answer(i18n::message("after.unchecked", {{"why", i18n::describe_core_error(lines.error())}}),
                               "PostToolUse");
  }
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

}  // namespace

std::string gate_hook(std::string_view event, const fs::path& fallback) {
  if (core::is_blank(event)) return "{}";
  std::optional<HookInput> input;
  if (event.size() <= kMaxHookEventBytes) input = parse_hook_input(event);
  if (!input) {
    // An event that cannot be read hides its target, so inside a project it
    // is refused. User-level hooks run in every folder of the machine:
    // outside any project there is nothing to guard.
    if (!find_gate_root(fallback)) return "{}";
    return hook_answer(std::string(i18n::lookup_message("gate.unreadable-event")));
  }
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

}  // namespace gw::engine
