// The doctor's checks, one report row each, and the report in its two JSON forms.
#include "gw/engine/wiring/doctor.h"

#include <algorithm>
#include <cstdlib>

#include "gw/core/fs.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/core/white_space.h"
#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/files/guard_log.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/gate/backflow.h"
#include "gw/engine/gate/git_hooks.h"
#include "gw/engine/wiring/tool_files.h"
#include "gw/extract/folders.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"
#include "gw/spec/decisions.h"

namespace gw::engine {

namespace {

using nlohmann::json;
using i18n::lookup_message;

// Runs a fixed series of checks on one project and turns each finding into a row with an id,
// catalogue wording, a fix and a verdict. run_doctor owns the report and passes one Rows writer to
// the row functions in turn, so the order of the calls is the order of the rows, and the verdicts
// are counted after the last row is in. A missing file or setting still gives a row, with two
// exceptions: the exe row depends on settings being found, and the plugin row on a plugin file.
// One template then turns the finished report into either JSON form.
constexpr std::string_view kGateRun = " gate --hook";
// The limit handed to the read of seen.json: 64 << 10 is 65,536 bytes.
constexpr size_t kMaxSeenBytes = 64u << 10;

/// Builds the rows in order, each worded from the catalogue.
class Rows {
 public:
  explicit Rows(DoctorReport& report) : report_(report) {}

  // The other add methods end here. The name is looked up under "doctor." plus the id, so a new id
  // needs a catalogue text of that key. The id is kept as a view, so callers must pass text that
  // outlives the report, as the literals below do.
  void add(std::string_view id, std::string says, std::string_view fix_key, Verdict verdict) {
    DoctorCheck row;
    row.id = id;
    row.name = std::string(lookup_message("doctor." + std::string(id)));
    row.says = std::move(says);
    if (!fix_key.empty()) row.fix = std::string(lookup_message(fix_key));
    row.verdict = verdict;
    report_.checks.push_back(std::move(row));
  }
  /// A row whose fix is worded already.
  void add_worded(std::string_view id, std::string says, std::string fix, Verdict verdict) {
    // The empty key keeps add from looking up a fix; the finished text then goes on the row just
    // pushed.
    add(id, std::move(says), "", verdict);
    report_.checks.back().fix = std::move(fix);
  }
  /// A row whose says is a catalogue text with its slots filled.
  void add_key(std::string_view id, std::string_view says_key, const i18n::Slots& slots, std::string_view fix_key,
               Verdict verdict) {
    add(id, i18n::message(says_key, slots), fix_key, verdict);
  }
  /// Marks the last row's fix as one repair cannot make.
  void by_hand() { report_.checks.back().by_hand = true; }

 private:
  DoctorReport& report_;
};

// Expects one of the two pointers to be set. Once `error` is null, `spec` is dereferenced without
// a test, and the optional inside tells a missing spec from a loaded one.
void spec_row(Rows& rows, const std::optional<spec::Spec>* spec, const core::CoreError* error) {
  if (error != nullptr) {
    rows.add_key("spec", "doctor.spec-broken", {{"why", i18n::describe_core_error(*error)}}, "doctor.spec-fix-broken",
                 Verdict::Bad);
    return;
  }
  if (!*spec) {
    rows.add_key("spec", "doctor.spec-none", {}, "doctor.spec-fix", Verdict::Bad);
    return;
  }
  const auto& modules = (**spec).modules;
  // A responsibility made of blanks counts as unwritten: three modules of which one holds "  "
  // give n = 3 and blank = 1, a Warn.
  size_t blank = std::count_if(modules.begin(), modules.end(),
                               [](const spec::Module& m) { return core::is_blank(m.responsibility); });
  std::string n = std::to_string(modules.size());
  if (blank == 0) rows.add_key("spec", "doctor.spec-ok", {{"n", n}}, "", Verdict::Ok);
  else rows.add_key("spec", "doctor.spec-blank", {{"n", n}, {"blank", std::to_string(blank)}}, "doctor.spec-fix-blank",
                    Verdict::Warn);
}

// The first case that fits writes the one lock row. Both early cases need a spec file; without one
// the drift decides alone, which is how an empty folder comes to read Ok.
void lock_row(Rows& rows, const std::filesystem::path& root, const std::filesystem::path& spec_file) {
  // A spec just written has neither a chain nor a lock and may fit the next case too, so the chain
  // is asked about first to give it the wording about its origin.
  if (can_examine(spec_file) && !chain_started(root)) {
    rows.add_key("lock", "doctor.lock-no-origin", {}, "doctor.lock-no-origin-fix", Verdict::Warn);
    return;
  }
  // No lock and no approval on record, so the gate guards nothing yet (the
  // same reading the gate makes): a spec never approved, or one whose lock's
  // deletion was committed before any revision was stacked.
  if (can_examine(spec_file) && !can_examine(spec_lock_file(root))) {
    // The outer value tells whether there is an answer, the inner one what it is. With no answer
    // the row is left to the drift below, so that a missing approval is not claimed on a guess.
    if (auto on_record = approval_on_record(root); on_record && !*on_record) {
      rows.add_key("lock", "doctor.lock-none", {}, "doctor.lock-none-fix", Verdict::Warn);
      return;
    }
  }
  // Three outcomes: no answer is a Warn, an answer with nothing inside is Ok, and a drift is Bad.
  // The drift is text already worded, so that branch uses add and not add_key.
  auto drift = spec_lock_drift(root);
  if (!drift) rows.add_key("lock", "doctor.lock-unknown", {}, "doctor.lock-fix", Verdict::Warn);
  else if (!*drift) rows.add_key("lock", "doctor.lock-ok", {}, "", Verdict::Ok);
  else rows.add("lock", **drift, "doctor.lock-fix", Verdict::Bad);
}

// Tries the gate's judgement in both directions, since a gate that refuses everything would pass
// the first trial and one that allows everything would pass the second. A value from
// check_backflow counts as a refusal, an empty one as letting the path through.
void judge_row(Rows& rows, const std::filesystem::path& root, const std::filesystem::path& spec_file,
               const spec::Spec* spec) {
  // Null covers a broken spec as well as a missing one. The spec row already carries the Bad for
  // either, and this row adds a Warn.
  if (spec == nullptr) {
    rows.add_key("judge", "doctor.judge-nospec", {}, "doctor.spec-fix", Verdict::Warn);
    return;
  }
  auto decisions = spec::read_decisions(root);
  // Decisions that cannot be read become an empty list, so both trials still run, on the spec
  // alone.
  std::vector<spec::DecisionDoc> docs = decisions ? std::move(*decisions) : std::vector<spec::DecisionDoc>{};
  const char* tmp = std::getenv("TMPDIR");
  // The path is formed and handed over, and nothing is created at it here. With TMPDIR unset it is
  // /tmp/gantrywell-doctor-probe/SKILL.md.
  std::filesystem::path probe =
      std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "gantrywell-doctor-probe" / "SKILL.md";
  // The probe lies outside the project and is named like an agent skill: it
  // must be refused. The spec of record itself must be let through.
  if (!check_backflow(*spec, docs, root, probe, false, std::nullopt)) {
    rows.add_key("judge", "doctor.judge-open", {}, "doctor.judge-fix", Verdict::Bad);
  } else if (check_backflow(*spec, docs, root, spec_file, true, std::nullopt)) {
    rows.add_key("judge", "doctor.judge-tight", {}, "doctor.judge-fix", Verdict::Bad);
  } else {
    rows.add_key("judge", "doctor.judge-ok", {}, "", Verdict::Ok);
  }
}

/// The hooks row and the exe row after it, from the project's workspace
/// settings and the home folder's (where `install-hooks --user` writes).
void hooks_rows(Rows& rows, const std::filesystem::path& root) {
  std::filesystem::path project_file = root / ".claude/settings.json";
  ToolFile project = read_tool_file(project_file, false);
  // Returning here leaves the report with a hooks row and no exe row, and the home folder's file
  // unread.
  if (project.state == ToolFile::State::NotJson) {
    rows.add_key("hooks", "doctor.hooks-unreadable", {}, "doctor.hooks-fix", Verdict::Bad);
    return;
  }
  ToolFile user;
  if (auto home = home_folder()) {
    std::filesystem::path user_file = *home / ".claude/settings.json";
    // When the project is the home folder itself, both paths name one file, and reading it again
    // would enter its settings and gate entries twice. Canonical text makes different spellings of
    // the path compare equal.
    if (core::canonical_path_string(user_file) != core::canonical_path_string(project_file)) {
      user = read_tool_file(user_file, false);
    }
  }
  // These pointers reach into `project` and `user`, which must stay alive and unmoved to the end
  // of the function. The project's settings go first, which later decides whose gate command the
  // exe row reads.
  std::vector<const json*> settings;
  if (project.state == ToolFile::State::Value) settings.push_back(&project.value);
  if (user.state == ToolFile::State::Value) settings.push_back(&user.value);
  if (settings.empty()) {
    // A home file that is not JSON is reported here because the project gave no settings either;
    // beside usable project settings it is passed over.
    if (user.state == ToolFile::State::NotJson) {
      rows.add_key("hooks", "doctor.hooks-unreadable", {}, "doctor.hooks-fix", Verdict::Bad);
    } else {
      rows.add_key("hooks", "doctor.hooks-none", {}, "doctor.hooks-fix", Verdict::Bad);
    }
    return;
  }

  // A row counts as wired when either file wires it.
  std::vector<HookRow> unwired(kHookRows.begin(), kHookRows.end());
  // Each pass hands on what the file before it left unwired. If the project wires one row and the
  // home folder the rest, the list ends empty.
  for (const json* s : settings) unwired = find_hook_command(unwired, *s);
  // Either file's gate entry may be the one that lets a write tool through.
  std::vector<const json*> gates;
  for (const json* s : settings) {
    std::vector<const json*> own = gate_entries(*s);
    gates.insert(gates.end(), own.begin(), own.end());
  }
  // Entries of both files are weighed as one set: "Write|Edit|MultiEdit" in one and "Notebook.*"
  // in the other leave nothing out.
  const GateCoverage coverage = gate_coverage(gates);
  auto joined = [](const auto& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + std::string(name);
    return out;
  };
  // The first case that fits wins, so an invalid matcher hides missing rows, and missing rows hide
  // gaps in the matcher. MultiEdit has its own wording when it is the sole tool left out; the
  // matcher "Edit" leaves out three tools and so falls to the general case.
  if (!coverage.invalid.empty()) {
    rows.add_key("hooks", "doctor.hooks-bad-matcher", {}, "doctor.hooks-fix", Verdict::Bad);
  } else if (!unwired.empty()) {
    std::vector<std::string_view> events;
    for (const HookRow& row : unwired) events.push_back(row.event);
    rows.add_key("hooks", "doctor.hooks-partial", {{"which", joined(events)}}, "doctor.hooks-fix", Verdict::Warn);
  } else if (coverage.left_out == std::vector<std::string_view>{"MultiEdit"}) {
    // Wired by an earlier install, whose matcher lets MultiEdit pass unjudged.
    rows.add_key("hooks", "doctor.hooks-multiedit", {}, "doctor.hooks-fix", Verdict::Warn);
  } else if (!coverage.left_out.empty()) {
    rows.add_key("hooks", "doctor.hooks-leaves-out", {{"tools", joined(coverage.left_out)}}, "doctor.hooks-fix",
                 Verdict::Warn);
  } else {
    rows.add_key("hooks", "doctor.hooks-ok", {}, "", Verdict::Ok);
  }

  std::optional<std::string> program;
  bool gate_found = false;
  for (const json* s : settings) {
    // The search text holds no character that JSON escapes, so finding it in the compact text is
    // the same as finding it in one of the strings. The first file that has it decides, even when
    // its program then proves unreadable.
    if (core::json_compact(*s).find(kGateRun) == std::string::npos) continue;
    gate_found = true;
    program = wired_program(*s);
    break;
  }
  // No gate command and a program that cannot be read share a wording and a Warn. Bad is kept for
  // a path that was read but leads to no regular file.
  if (!gate_found || !program) {
    rows.add_key("exe", "doctor.exe-unknown", {}, "doctor.hooks-fix", Verdict::Warn);
  } else if (extract::regular_file_exists(*program)) {
    rows.add_key("exe", "doctor.exe-ok", {{"path", *program}}, "", Verdict::Ok);
  } else {
    rows.add_key("exe", "doctor.exe-gone", {{"path", *program}}, "doctor.hooks-fix", Verdict::Bad);
  }
}

void called_row(Rows& rows, const std::filesystem::path& root) {
  GateTally tally = gate_tally(root);
  if (tally.calls == 0) {
    rows.add_key("called", "doctor.called-never", {}, "doctor.called-fix", Verdict::Warn);
    return;
  }
  // Stops are part of the calls: one refusal on record reads as 1 call and 1 stop.
  rows.add_key("called", "doctor.called-ok",
               {{"n", std::to_string(tally.calls)}, {"stops", std::to_string(tally.stops)}, {"last", tally.last}}, "",
               Verdict::Ok);
}

void mcp_row(Rows& rows, const std::filesystem::path& root) {
  // The stronger evidence is asked for first. A client on record shows that a call was made,
  // however long ago, so .mcp.json no longer matters; that file alone shows wiring which nothing
  // has used.
  if (auto seen = read_seen_client(root)) {
    rows.add_key("mcp", "doctor.mcp-seen", {{"who", seen->client}}, "", Verdict::Ok);
  } else if (extract::regular_file_exists(root / ".mcp.json")) {
    rows.add_key("mcp", "doctor.mcp-wired", {}, "doctor.mcp-fix-restart", Verdict::Warn);
  } else {
    rows.add_key("mcp", "doctor.mcp-none", {}, "doctor.mcp-fix", Verdict::Warn);
  }
}

void commit_row(Rows& rows, const std::filesystem::path& root) {
  // A .git that is a file, as in a linked worktree, passes this test as well as a folder does.
  // Without git there is no commit to guard, so the row is Ok.
  if (!can_examine(root / ".git")) {
    rows.add_key("commit", "doctor.commit-nogit", {}, "", Verdict::Ok);
    return;
  }
  const std::string none(lookup_message("doctor.commit-none"));
  // Built before the cases part, because three of the four fixes below quote it.
  const std::string line = commit_check_line(program_path_text(), false);
  std::optional<HooksFolder> hooks = hooks_folder(root);
  if (!hooks) {
    rows.add_worded("commit", none, i18n::message("doctor.commit-fix-unknown", {{"line", line}}), Verdict::Warn);
    // Must come after the row is added, since it marks whichever row is last.
    rows.by_hand();
    return;
  }
  // Wired only when the script git runs holds the line that runs the check,
  // and git runs the hook at all.
  CommitScript script = commit_script(*hooks);
  if (script.text && runs_commit_check(*script.text)) {
    if (git_runs_pre_commit(*hooks)) {
      rows.add_key("commit", "doctor.commit-ok", {}, "", Verdict::Ok);
      return;
    }
    // The hook git starts may not be the script that was read. With husky the line belongs in
    // .husky/pre-commit, but git runs the shim .husky/_/pre-commit, so that is the file this fix
    // has to name.
    const std::filesystem::path hook = hooks->folder / "pre-commit";
    rows.add_worded("commit", none,
                    i18n::message("doctor.commit-fix-skipped",
                                  {{"path", core::path_to_string(hook)}, {"command", runnable_command(hook)}}),
                    Verdict::Warn);
    // Repair writes the installer's own hook executable; it never touches another folder's.
    if (!hooks->in_git_folder) rows.by_hand();
    return;
  }
  // The script need not exist yet; its path is still known, and the fix names it as the place for
  // the line.
  std::string path = core::path_to_string(script.path);
  if (hooks->in_git_folder) {
    rows.add_worded("commit", none, i18n::message("doctor.commit-fix", {{"path", path}, {"line", line}}),
                    Verdict::Warn);
  } else {
    rows.add_worded("commit", none,
                    i18n::message("doctor.commit-fix-script",
                                  {{"folder", core::path_to_string(hooks->folder)}, {"path", path}, {"line", line}}),
                    Verdict::Warn);
    rows.by_hand();
  }
}

void sources_row(Rows& rows, const std::vector<ProjectDocument>& docs, bool has_spec_file) {
  std::string names;
  size_t n = 0;
  for (const ProjectDocument& d : docs) {
    // Boundaries documents stay in the report's list but do not count as sources, so a project
    // with a spec and just an ESLint boundary file reads as drawn from code.
    if (d.kind == DocumentKind::Boundaries) continue;
    // The post-increment leaves out the separator for the first name and counts in the same step:
    // two documents give "a, b" and n = 2.
    names += (n++ == 0 ? "" : ", ") + d.path;
  }
  if (n > 0) {
    rows.add_key("sources", "doctor.sources-ok", {{"n", std::to_string(n)}, {"names", names}}, "", Verdict::Ok);
  } else if (has_spec_file) {
    rows.add_key("sources", "doctor.sources-from-code", {}, "doctor.sources-fix", Verdict::Warn);
  } else {
    rows.add_key("sources", "doctor.sources-none", {}, "doctor.sources-fix", Verdict::Warn);
  }
}

/// The strings of a JSON value in the order its compact text writes them.
void for_each_string(const json& value, const auto& f) {
  if (value.is_string()) {
    f(value.get_ref<const std::string&>());
  } else if (value.is_object()) {
    // A key is handed over before what it holds. nlohmann::json keeps keys sorted, so
    // "PostToolUse" is walked before "PreToolUse" whatever the file's own order, and this settles
    // which command wired_program finds first.
    for (const auto& [key, member] : value.items()) {
      f(key);
      for_each_string(member, f);
    }
  } else if (value.is_array()) {
    for (const json& item : value) for_each_string(item, f);
  }
}

// The order of the assignments below is the order ordered_json keeps, while plain json sorts by
// key. Moving one changes what the ordered form prints and leaves the other form as it was.
template <typename Json>
Json report_value(const DoctorReport& report) {
  Json checks = Json::array();
  for (const DoctorCheck& c : report.checks) {
    Json row = Json::object();
    row["id"] = c.id;
    row["name"] = c.name;
    row["verdict"] = verdict_text(c.verdict);
    row["says"] = c.says;
    // Left out when empty, as by_hand is when false, so a reader has to take an absent member as
    // nothing to do or as false.
    if (!c.fix.empty()) row["fix"] = c.fix;
    if (c.by_hand) row["by_hand"] = true;
    checks.push_back(std::move(row));
  }
  Json docs = Json::array();
  for (const ProjectDocument& d : report.docs) {
    Json doc = Json::object();
    doc["path"] = d.path;
    doc["kind"] = document_kind_text(d.kind);
    doc["bytes"] = d.bytes;
    if (!d.modified.empty()) doc["modified"] = d.modified;
    if (!d.headline.empty()) doc["headline"] = d.headline;
    if (!d.declares.empty()) doc["declares"] = d.declares;
    docs.push_back(std::move(doc));
  }
  Json sources = Json::object();
  sources["docs"] = std::move(docs);
  Json out = Json::object();
  out["checks"] = std::move(checks);
  out["sources"] = std::move(sources);
  out["bad"] = report.bad;
  out["warn"] = report.warn;
  out["root"] = report.root;
  return out;
}

}  // namespace

std::string_view verdict_text(Verdict verdict) {
  // With no default label, a compiler can warn when a verdict is added without its text. The
  // return below the switch serves values outside the enum.
  switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::Warn: return "warn";
    case Verdict::Bad: return "bad";
  }
  return "ok";
}

DoctorReport run_doctor(const std::filesystem::path& root) {
  DoctorReport report;
  Rows rows(report);
  std::filesystem::path spec_file = root / ".gantrywell/spec.toml";
  auto spec = load_spec(root);
  // Both pointers reach into `spec`, so it is kept as a local for the whole run.
  spec_row(rows, spec ? &*spec : nullptr, spec ? nullptr : &spec.error());
  lock_row(rows, root, spec_file);
  if (can_examine(root / ".gantrywell/baseline.toml")) {
    rows.add_key("baseline", "doctor.baseline-ok", {}, "", Verdict::Ok);
  } else {
    rows.add_key("baseline", "doctor.baseline-none", {}, "doctor.baseline-fix", Verdict::Warn);
  }
  // Folds three states into two: the gate can be tried only on a spec that was found and could be
  // read.
  judge_row(rows, root, spec_file, spec && *spec ? &**spec : nullptr);
  hooks_rows(rows, root);
  called_row(rows, root);
  mcp_row(rows, root);
  commit_row(rows, root);
  // Kept in the report before the sources row is made, as the JSON forms list these same
  // documents.
  report.docs = scan_project_documents(root);
  sources_row(rows, report.docs, can_examine(spec_file));
  if (auto plugin = find_plugin_file()) {
    rows.add_key("cowork", "doctor.cowork-says", {{"path", *plugin}}, "", Verdict::Ok);
  }
  // In an empty folder spec and hooks are Bad and five rows are Warn, which gives bad = 2 and warn
  // = 5.
  for (const DoctorCheck& c : report.checks) {
    if (c.verdict == Verdict::Bad) ++report.bad;
    if (c.verdict == Verdict::Warn) ++report.warn;
  }
  report.root = core::canonical_path_string(root);
  return report;
}

nlohmann::json encode_doctor_report(const DoctorReport& report) { return report_value<nlohmann::json>(report); }

nlohmann::ordered_json doctor_report_value(const DoctorReport& report) {
  return report_value<nlohmann::ordered_json>(report);
}

std::optional<Seen> read_seen_client(const std::filesystem::path& root) {
  auto text = core::read_regular_file(root / ".gantrywell/seen.json", false, kMaxSeenBytes);
  if (!text) return std::nullopt;
  // With exceptions off, broken text gives a discarded value. That is not an object, so the next
  // test turns away bad JSON and arrays alike.
  json value = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  auto client = value.find("client");
  auto at = value.find("at");
  // The parser stores 5 as unsigned but -1 as signed, so a negative time is refused here, as is
  // the text "5".
  if (client == value.end() || !client->is_string() || at == value.end() || !at->is_number_unsigned()) {
    return std::nullopt;
  }
  Seen seen;
  seen.client = client->get<std::string>();
  seen.at = at->get<uint64_t>();
  // A version of another type is ignored and does not void the record: "version": 3 leaves the
  // field empty.
  if (auto version = value.find("version"); version != value.end() && version->is_string()) {
    seen.version = version->get<std::string>();
  }
  int64_t now = now_seconds();
  // A negative clock value cast to unsigned would look like a far future, hence the test for now >
  // 0. The second test keeps the subtraction from wrapping: at = 100 and now = 160 give 60, while
  // at = 200 leaves 0.
  if (now > 0 && static_cast<uint64_t>(now) > seen.at) seen.ago = static_cast<uint64_t>(now) - seen.at;
  return seen;
}

std::optional<std::string> find_plugin_file() {
  std::vector<std::filesystem::path> candidates;
  if (auto exe = program_path(); exe && exe->has_parent_path()) candidates.push_back(exe->parent_path() / "gantrywell.plugin");
  for (const char* variable : {"HOME", "USERPROFILE"}) {
    const char* value = std::getenv(variable);
    // An empty value would turn the candidate into a path relative to the current folder.
    if (value == nullptr || *value == '\0' || !core::is_utf8(value)) continue;
    candidates.push_back(std::filesystem::path(value) / ".local/share/gantrywell/gantrywell.plugin");
  }
  for (const std::filesystem::path& c : candidates) {
    if (extract::regular_file_exists(c)) return core::path_to_string(c);
  }
  return std::nullopt;
}

std::vector<HookRow> find_hook_command(std::span<const HookRow> rows, const nlohmann::json& settings) {
  std::vector<HookRow> unwired;
  // Stays null when the settings or their "hooks" member is not an object, and then the given rows
  // all come back as unwired.
  const json* hooks = nullptr;
  if (settings.is_object()) {
    auto it = settings.find("hooks");
    if (it != settings.end() && it->is_object()) hooks = &*it;
  }
  for (const HookRow& row : rows) {
    bool wired = false;
    if (hooks != nullptr) {
      auto event = hooks->find(std::string(row.event));
      wired = event != hooks->end() && holds_row(*event, row);
    }
    if (!wired) unwired.push_back(row);
  }
  return unwired;
}

std::optional<std::string> wired_program(const nlohmann::json& settings) {
  // A view into a string that `settings` owns. It outlives the walk because for_each_string hands
  // over references to the stored strings, not copies.
  std::optional<std::string_view> command;
  for_each_string(settings, [&command](const std::string& text) {
    if (!command && text.find(kGateRun) != std::string::npos) command = text;
  });
  if (!command) return std::nullopt;
  // For "/bin/sh gate --hook claude" this leaves "/bin/sh".
  std::string_view word = core::trim_white_space(command->substr(0, command->find(kGateRun)));
  auto program = shell_unword(word);
  // An unquoted blank leaves the program's own path in doubt.
  if (!program || program->empty() || (!word.starts_with('\'') && word.find(' ') != std::string_view::npos)) {
    return std::nullopt;
  }
  return program;
}

}  // namespace gw::engine
