// Tests of the doctor: each row turned by its step, the client last seen, the two JSON forms.
#include "gw/engine/wiring/doctor.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gw/core/fs.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/files/guard_log.h"
#include "gw/engine/gate/git_hooks.h"
#include "gw/engine/testing/fake_home_testing.h"
#include "gw/engine/wiring/hook_install.h"
#include "gw/engine/wiring/tool_files.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

using core::testing::TestTree;

// Builds small projects on disk, runs the real doctor on them and compares the rows, picked out by
// id, with the expected verdict, wording and fix. The fixture supplies a fake home folder, because
// the hooks and plugin rows read from home as well as from the project. Several tests run through
// a table, setting up a fresh project for each case; those about commits and locks use git
// repositories and run the doctor again after each change. Reading the last client is tested by
// direct calls, and the JSON forms are made from one and the same report.
constexpr std::string_view kSpecHead = R"([project]
name = "p"
intent = "Two parts"

[[module]]
name = "app"
paths = ["src/app/**"]
responsibility = "Serves the pages"

[[module]]
name = "lib"
paths = ["src/lib/**"]
responsibility = "Holds the rules"
)";

// Added to kSpecHead it makes a third module whose responsibility is there but blank, the case the
// spec row counts. It also serves as the edit made after an approval.
constexpr std::string_view kBlankModule = R"(
[[module]]
name = "util"
paths = ["src/util/**"]
responsibility = "  "
)";

// The pointer reaches into the report's own vector, so the report must stay alive and unchanged
// while it is used; a temporary report will do just within one expression. Null means the doctor
// wrote no such row, which is normal for exe and cowork.
const DoctorCheck* row(const DoctorReport& report, std::string_view id) {
  for (const DoctorCheck& c : report.checks) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Keeps the report's order, so a test can compare the sequence of rows and not just which are
// there.
std::vector<std::string_view> ids(const DoctorReport& report) {
  std::vector<std::string_view> out;
  for (const DoctorCheck& c : report.checks) out.push_back(c.id);
  return out;
}

class Doctor : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, and a FakeHome with it. Within one test the cases
  // share it, so a test that fills it has to empty it between cases.
  testing::FakeHome fake_;
};

TEST_F(Doctor, AnEmptyFolder) {
  TestTree tree;
  DoctorReport report = run_doctor(tree.root());
  // The nine rows in report order. There is no exe row, because hooks_rows returns once it has no
  // settings, and no cowork row without a plugin file. The lock reads Ok beside a missing spec,
  // since the cases that warn need a spec file.
  struct Want {
    std::string_view id;
    Verdict verdict;
    std::string_view says;
  } want[] = {
      {"spec", Verdict::Bad, "doctor.spec-none"},         {"lock", Verdict::Ok, "doctor.lock-ok"},
      {"baseline", Verdict::Warn, "doctor.baseline-none"}, {"judge", Verdict::Warn, "doctor.judge-nospec"},
      {"hooks", Verdict::Bad, "doctor.hooks-none"},        {"called", Verdict::Warn, "doctor.called-never"},
      {"mcp", Verdict::Warn, "doctor.mcp-none"},           {"commit", Verdict::Ok, "doctor.commit-nogit"},
      {"sources", Verdict::Warn, "doctor.sources-none"},
  };
  // An ASSERT and not an EXPECT: with a row missing, the loop below would index past the end of
  // the checks.
  ASSERT_EQ(report.checks.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const DoctorCheck& c = report.checks[i];
    EXPECT_EQ(c.id, want[i].id);
    EXPECT_EQ(c.verdict, want[i].verdict) << c.id;
    // Compared through the catalogue and not with literal text, so the catalogue can be reworded
    // without touching this test.
    EXPECT_EQ(c.says, i18n::lookup_message(want[i].says)) << c.id;
    EXPECT_EQ(c.name, i18n::lookup_message("doctor." + std::string(c.id)));
  }
  EXPECT_EQ(report.checks[0].fix, i18n::lookup_message("doctor.spec-fix"));
  EXPECT_EQ(report.checks[1].fix, "");
  // Spec and hooks are the two Bad rows; baseline, judge, called, mcp and sources are the five
  // Warn rows.
  EXPECT_EQ(report.bad, 2u);
  EXPECT_EQ(report.warn, 5u);
  EXPECT_EQ(report.root, core::canonical_path_string(tree.root()));
  EXPECT_TRUE(report.docs.empty());
  EXPECT_TRUE(std::filesystem::is_empty(tree.root()));  // it only looks
}

/// One step from an empty folder and the row it turns.
struct Step {
  std::string_view name;
  // Returns nothing because gtest's ASSERT macros need a void function. An ASSERT that fails in
  // here leaves only this function, so the doctor still runs on the half-made project and the step
  // may report further failures.
  std::function<void(const TestTree&, const testing::FakeHome&)> make;
  std::string_view id;
  Verdict verdict;
  std::string says;  // exact, after the step ran; empty: not compared
};

// Writes over a spec that is already there, so a second call with blank_module set is how a test
// edits the spec after approving it.
void write_spec(const TestTree& t, bool blank_module = false) {
  t.write(".gantrywell/spec.toml", std::string(kSpecHead) + (blank_module ? std::string(kBlankModule) : ""));
}

void settings(const TestTree& t, std::string_view text) { t.write(".claude/settings.json", text); }

// The folder is passed as an argument, so the repository does not depend on where the program
// runs.
void git_init(const TestTree& t) { history::testing::run_program({"git", "init", "-q", t.root().string()}, "/"); }

// Gives one member of the "hooks" object, without braces around it, and the entry has no matcher.
// The command is pasted in as it is, so it must hold no quote or backslash.
std::string gate_entry(std::string_view event, std::string_view command) {
  return "\"" + std::string(event) + R"(": [{"hooks": [{"command": ")" + std::string(command) +
         R"(", "type": "command"}]}])";
}

TEST_F(Doctor, EachStepTurnsItsRow) {
  // A step is judged by the one row it names; it may turn others too. Writing a spec, for example,
  // serves as the step for the spec, lock and judge rows.
  const Step steps[] = {
      {"spec with a blank responsibility", [](auto& t, auto&) { write_spec(t, true); }, "spec", Verdict::Warn,
       "3 modules. 1 of them have no responsibility written"},
      {"spec whole", [](auto& t, auto&) { write_spec(t); }, "spec", Verdict::Ok,
       "2 modules, every responsibility written"},
      {"spec broken", [](auto& t, auto&) { t.write(".gantrywell/spec.toml", "[[module]\n"); }, "spec", Verdict::Bad,
       ""},
      {"spec without its origin", [](auto& t, auto&) { write_spec(t); }, "lock", Verdict::Warn,
       std::string(i18n::lookup_message("doctor.lock-no-origin"))},
      {"approved",
       [](auto& t, auto&) {
         write_spec(t);
         ASSERT_TRUE(approve_spec(t.root()).has_value());
       },
       "lock", Verdict::Ok, "The spec is as it was when approved"},
      {"edited after approval",
       [](auto& t, auto&) {
         write_spec(t);
         ASSERT_TRUE(approve_spec(t.root()).has_value());
         // The third module was not there when the spec was approved. The row's wording then
         // depends on the approval time, so the text is left to RowsSayWhatTheyFound.
         write_spec(t, true);
       },
       "lock", Verdict::Bad, ""},
      {"accepted", [](auto& t, auto&) { t.write(".gantrywell/baseline.toml", "accepted = []\n"); }, "baseline",
       Verdict::Ok, std::string(i18n::lookup_message("doctor.baseline-ok"))},
      {"a working gate", [](auto& t, auto&) { write_spec(t); }, "judge", Verdict::Ok,
       std::string(i18n::lookup_message("doctor.judge-ok"))},
      {"hooks in the project",
       [](auto& t, auto&) { ASSERT_TRUE(install_agent_hooks(t.root(), "/bin/sh", false).has_value()); }, "hooks",
       Verdict::Ok, "All four are wired: gate, brief, pulse, re-measure"},
      {"hooks in the home folder",
       [](auto& t, auto&) { ASSERT_TRUE(install_agent_hooks(t.root(), "/bin/sh", true).has_value()); }, "hooks",
       Verdict::Ok, "All four are wired: gate, brief, pulse, re-measure"},
      {"the program of home's hooks",
       [](auto& t, auto&) { ASSERT_TRUE(install_agent_hooks(t.root(), "/bin/sh", true).has_value()); }, "exe",
       Verdict::Ok, "present at /bin/sh"},
      {"two rows missing",
       [](auto& t, auto&) {
         // Both entries run the gate, so two of the four hook rows are wired and the row has to
         // name the other two in their own order.
         settings(t, "{\"hooks\": {" + gate_entry("PreToolUse", "/bin/sh gate --hook claude") + ", " +
                         gate_entry("PostToolUse", "/bin/sh gate --hook claude") + "}}");
       },
       "hooks", Verdict::Warn, "SessionStart, UserPromptSubmit is not wired"},
      {"a gate matcher without MultiEdit",
       [](auto& t, auto&) {
         ASSERT_TRUE(install_agent_hooks(t.root(), "/bin/sh", false).has_value());
         std::string text = core::read_regular_file(t / ".claude/settings.json").value();
         size_t at = text.find("Write|Edit|MultiEdit|NotebookEdit");
         // The step relies on the installer writing exactly this matcher. If that changes, the
         // test stops here, before replace would throw on npos.
         ASSERT_NE(at, std::string::npos);
         // The count is the length of the matcher looked for: 5 + 4 + 9 + 12 letters and 3 bars
         // make 33, so the quotes around it stay.
         settings(t, text.replace(at, 33, "Write|Edit|NotebookEdit"));
       },
       "hooks", Verdict::Warn, "The gate is wired, but its matcher leaves out MultiEdit. **Edits made with it are never judged**"},
      {"settings not JSON", [](auto& t, auto&) { settings(t, "{hooks"); }, "hooks", Verdict::Bad,
       "The workspace settings cannot be read"},
      {"program moved away",
       [](auto& t, auto&) { ASSERT_TRUE(install_agent_hooks(t.root(), "/gone/gantrywell", false).has_value()); },
       "exe", Verdict::Bad, ""},
      {"program in a folder with a blank",
       [](auto& t, auto&) {
         // For an Ok the installer must write this path in quotes and wired_program must take them
         // off again, since a blank outside quotes makes the program unknown. The settings text
         // further down covers that other case.
         t.write("bin dir/gantrywell", "#!/bin/sh\n");
         ASSERT_TRUE(install_agent_hooks(t.root(), (t / "bin dir/gantrywell").string(), false).has_value());
       },
       "exe", Verdict::Ok, ""},
      {"an unquoted blank",
       [](auto& t, auto&) { settings(t, "{\"hooks\": {" + gate_entry("PreToolUse", "/a b/gw gate --hook claude") + "}}"); },
       "exe", Verdict::Warn, std::string(i18n::lookup_message("doctor.exe-unknown"))},
      {"a gate call",
       [](auto& t, auto&) {
         t.mkdir(".gantrywell");
         record_gate_pass(t.root(), "Write", "s1");
       },
       "called", Verdict::Ok, ""},
      {"a client seen",
       [](auto& t, auto&) { t.write(".gantrywell/seen.json", R"({"client":"claude-code","version":"2.0","at":1})"); },
       "mcp", Verdict::Ok, "called from claude-code"},
      {"wiring not yet called", [](auto& t, auto&) { t.write(".mcp.json", "{}"); }, "mcp", Verdict::Warn,
       "Wiring is written but nothing has called yet"},
      {"a spec never approved, its origin kept",
       [](auto& t, auto&) {
         write_spec(t);
         // Starts the chain without making a lock. The row thus gets past the case about a missing
         // origin and reaches the one about a missing approval.
         ASSERT_TRUE(ensure_spec_origin(t.root()).has_value());
       },
       "lock", Verdict::Warn, std::string(i18n::lookup_message("doctor.lock-none"))},
      {"the pre-commit hook",
       [](auto& t, auto&) {
         git_init(t);
         ASSERT_TRUE(install_git_hook(t.root()).has_value());
       },
       "commit", Verdict::Ok, "wired"},
      {"git without the hook", [](auto& t, auto&) { git_init(t); }, "commit", Verdict::Warn,
       std::string(i18n::lookup_message("doctor.commit-none"))},
      {"a hook that only mentions the name",
       [](auto& t, auto&) {
         git_init(t);
         // The name stands in a comment and the check is not run, so a plain search for the name
         // would wrongly read this as wired.
         t.write(".git/hooks/pre-commit", "#!/bin/sh\n# gantrywell used to run here\nnpx lint-staged\n");
       },
       "commit", Verdict::Warn, ""},
      {"a linked worktree", [](auto& t, auto&) { t.write(".git", "gitdir: /x\n"); }, "commit", Verdict::Warn, ""},
      {"a README", [](auto& t, auto&) { t.write("README.md", "# P\n\nA tool that keeps code in line.\n"); },
       "sources", Verdict::Ok, "1 documents written by a person: README.md"},
      {"only boundaries, and a spec",
       [](auto& t, auto&) {
         write_spec(t);
         // These rules are listed among the documents as boundaries, which the sources row does
         // not count. With a spec file there, the row then says the design came from the code.
         t.write(".eslintrc.json", R"({"rules": {"import/no-restricted-paths": "error"}})");
       },
       "sources", Verdict::Warn, std::string(i18n::lookup_message("doctor.sources-from-code"))},
      {"a plugin file in the home folder",
       [](auto&, auto& home) {
         std::filesystem::create_directories(home.home() / ".local/share/gantrywell");
         core::write_file_atomic(home.home() / ".local/share/gantrywell/gantrywell.plugin", "{}").value();
       },
       "cowork", Verdict::Ok, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    TestTree tree;
    // The tree is new for each step but the home folder is not. Hooks left there by an earlier
    // step would count for later ones: "two rows missing" would read as fully wired.
    std::filesystem::remove_all(fake_.home());
    std::filesystem::create_directories(fake_.home());
    step.make(tree, fake_);
    DoctorReport report = run_doctor(tree.root());
    const DoctorCheck* c = row(report, step.id);
    // Some rows exist in certain states only, such as exe and cowork, so a missing one has to fail
    // here before the pointer is used.
    ASSERT_NE(c, nullptr) << step.id;
    EXPECT_EQ(c->verdict, step.verdict) << c->says;
    if (!step.says.empty()) {
      EXPECT_EQ(c->says, step.says);
    }
    // Holds the doctor to one rule across these steps: an Ok row carries no fix, and a Warn or Bad
    // row has one.
    EXPECT_EQ(c->fix.empty(), step.verdict == Verdict::Ok) << c->fix;
  }
}

// The gate's matcher in each of its forms, as the hooks row reads it; a gate
// entry in the home folder's settings may let through what the project's
// leaves out.
TEST_F(Doctor, TheGateMatcherInItsThreeForms) {
  const std::string ok(i18n::lookup_message("doctor.hooks-ok"));
  const std::string bad_matcher(i18n::lookup_message("doctor.hooks-bad-matcher"));
  // A star, an empty text and no matcher each stand for every tool. The lists after them leave
  // names out, and "Edit" does not cover MultiEdit, so a name has to match as a whole. ".*" and
  // "Write|.*Edit" are read as patterns, and the last one has a bracket that was never opened, so
  // it cannot be a pattern at all.
  struct Case {
    std::optional<std::string_view> matcher;  // none: the entry has no matcher
    Verdict verdict;
    std::string says;
  } cases[] = {
      {"*", Verdict::Ok, ok},
      {"", Verdict::Ok, ok},
      {std::nullopt, Verdict::Ok, ok},
      {"Write|Edit|NotebookEdit", Verdict::Warn, std::string(i18n::lookup_message("doctor.hooks-multiedit"))},
      {"Write|Edit|MultiEdit", Verdict::Warn, i18n::message("doctor.hooks-leaves-out", {{"tools", "NotebookEdit"}})},
      {"Edit", Verdict::Warn,
       i18n::message("doctor.hooks-leaves-out", {{"tools", "Write, MultiEdit, NotebookEdit"}})},
      {".*", Verdict::Ok, ok},
      {"Write|.*Edit", Verdict::Ok, ok},
      {"Write|Edit|MultiEdit|NotebookEdit)", Verdict::Bad, bad_matcher},
  };
  // Changes a file the installer has already written, so it must run after the install. It takes
  // the first PreToolUse entry to be the gate's.
  auto with_matcher = [](const std::filesystem::path& file, std::optional<std::string_view> matcher) {
    nlohmann::json settings = nlohmann::json::parse(core::read_regular_file(file).value());
    // A reference into `settings`, so changing the matcher through it changes what is dumped
    // below.
    nlohmann::json& gate = settings["hooks"]["PreToolUse"][0];
    if (matcher) gate["matcher"] = *matcher;
    else gate.erase("matcher");
    ASSERT_TRUE(core::write_file_atomic(file, settings.dump()).has_value());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matcher.value_or("(no matcher)"));
    TestTree tree;
    ASSERT_TRUE(install_agent_hooks(tree.root(), "/bin/sh", false).has_value());
    with_matcher(tree / ".claude/settings.json", c.matcher);
    // The home folder holds no settings yet, so the matcher in the project's file alone decides
    // these rows.
    const DoctorReport report = run_doctor(tree.root());
    const DoctorCheck* hooks = row(report, "hooks");
    ASSERT_NE(hooks, nullptr);
    EXPECT_EQ(hooks->verdict, c.verdict);
    EXPECT_EQ(hooks->says, c.says);
    EXPECT_EQ(hooks->fix.empty(), c.verdict == Verdict::Ok);
  }

  // The project's gate leaves out NotebookEdit and the home folder's takes nothing else of the
  // four. Neither would be Ok alone, but the doctor joins the entries of both files before it
  // looks for gaps.
  TestTree tree;
  ASSERT_TRUE(install_agent_hooks(tree.root(), "/bin/sh", false).has_value());
  with_matcher(tree / ".claude/settings.json", "Write|Edit|MultiEdit");
  ASSERT_TRUE(install_agent_hooks(tree.root(), "/bin/sh", true).has_value());
  with_matcher(fake_.home() / ".claude/settings.json", "Notebook.*");
  EXPECT_EQ(row(run_doctor(tree.root()), "hooks")->says, ok);
}

// The pre-commit row reads the script git runs: from `.git/hooks`, or from
// the folder `core.hooksPath` names, through husky's shim to the script it
// runs. Wired only when the line that runs the check is there; otherwise the
// fix names that script and the line.
TEST_F(Doctor, ThePreCommitRowReadsTheScriptGitRuns) {
  // Made by the same call, with the same arguments, as the doctor's own line. The text pasted into
  // the script below is therefore the one the fix tells a person to add.
  const std::string line = commit_check_line(program_path_text(), false);
  // Stands in for the hook husky writes: it has no command of its own and sources the file h
  // beside it. The doctor has to look past it to .husky/pre-commit.
  const std::string shim = "#!/usr/bin/env sh\n. \"$(dirname \"$0\")/h\"";
  // Shared by the whole test and declared before the cases, as the last one takes its path.
  history::testing::TempDir outside;
  struct Case {
    std::string name;
    std::string hooks_path;  // empty: unset
    std::vector<std::pair<std::string, std::string>> files;
    std::string script;  // the script the fix names, below the repository; empty: `outside`'s pre-commit
    bool own;            // in git's own folder
  } cases[] = {
      {"git's own folder", "", {{".git/hooks/pre-commit", "#!/bin/sh\nnpx lint-staged\n"}}, ".git/hooks/pre-commit",
       true},
      {"husky", ".husky/_", {{".husky/_/pre-commit", shim}, {".husky/pre-commit", "npx lint-staged\n"}},
       ".husky/pre-commit", false},
      {"an older husky", ".husky", {{".husky/pre-commit", "npx lint-staged\n"}}, ".husky/pre-commit", false},
      {"a folder outside the repository", outside.dir().string(), {}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    history::testing::TestRepo repo;
    for (const auto& [rel, text] : c.files) repo.write(rel, text);
    if (!c.hooks_path.empty()) repo.git({"config", "core.hooksPath", c.hooks_path});
    std::filesystem::path script = c.script.empty() ? outside.dir() / "pre-commit" : repo.dir() / c.script;
    // In the last case the script does not exist yet; weakly_canonical accepts that, where
    // canonical would fail. Links have to be resolved because the fix is compared letter for
    // letter.
    script = std::filesystem::weakly_canonical(script);

    DoctorReport report = run_doctor(repo.dir());
    const DoctorCheck* commit = row(report, "commit");
    ASSERT_NE(commit, nullptr);
    EXPECT_EQ(commit->verdict, Verdict::Warn);
    EXPECT_EQ(commit->says, i18n::lookup_message("doctor.commit-none"));
    // The folder git takes hooks from: its own, an absolute path as it stands, or a relative one
    // below the repository. For "husky" this is .husky/_, while the script lies one level up.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(
        c.own ? repo.dir() / ".git/hooks"
              : (c.hooks_path.starts_with('/') ? std::filesystem::path(c.hooks_path) : repo.dir() / c.hooks_path));
    if (c.own) {
      EXPECT_EQ(commit->fix, i18n::message("doctor.commit-fix", {{"path", script.string()}, {"line", line}}));
    } else {
      EXPECT_EQ(commit->fix, i18n::message("doctor.commit-fix-script",
                                           {{"folder", folder.string()}, {"path", script.string()}, {"line", line}}));
    }
    // Repair installs only into git's own folder; elsewhere the line is the person's to add.
    EXPECT_EQ(commit->by_hand, !c.own);
    const nlohmann::json encoded = encode_doctor_report(report);
    for (const nlohmann::json& check : encoded["checks"]) {
      // The encoded row leaves by_hand out when it is false, so the lookup needs a default.
      if (check["id"] == "commit") EXPECT_EQ(check.value("by_hand", false), !c.own);
    }

    // The line added, with blanks around it, in the middle of the script.
    std::string text = core::read_regular_file(script).value_or("");
    core::write_file_atomic(script, text + "  " + line + "\necho done\n").value();
    // Git passes over the folder's pre-commit (the script, or husky's shim)
    // while it may not execute it: the line alone wires nothing.
    const std::filesystem::path hook = folder / "pre-commit";
    report = run_doctor(repo.dir());
    EXPECT_EQ(row(report, "commit")->verdict, Verdict::Warn);
    EXPECT_EQ(row(report, "commit")->fix,
              i18n::message("doctor.commit-fix-skipped", {{"path", hook.string()}, {"command", runnable_command(hook)}}));
    EXPECT_EQ(row(report, "commit")->by_hand, !c.own);
    // Adds the owner's execute bit to those already set. For "husky" it goes on the shim and not
    // on the script that holds the line, and that is enough to turn the row Ok.
    std::filesystem::permissions(hook, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    report = run_doctor(repo.dir());
    EXPECT_EQ(row(report, "commit")->verdict, Verdict::Ok);
    EXPECT_EQ(row(report, "commit")->says, "wired");
    // `outside` outlives the case, so its script is taken away before another case could find it.
    std::filesystem::remove(script);
  }
}

// Without a lock and without an approval on record the spec is guarded by
// nothing, whatever put it so; a lock deleted while its approval stays on
// record is a change of the spec.
TEST_F(Doctor, ALockGoneWithItsApproval) {
  history::testing::TestRepo repo;
  repo.write(".gantrywell/spec.toml", kSpecHead);
  ASSERT_TRUE(approve_spec(repo.dir()).has_value());
  // Puts the lock into the history, which the two deletions below need: first gone from the folder
  // alone, then gone from the last commit too.
  repo.commit("approved");
  std::filesystem::remove(repo.dir() / ".gantrywell/spec.lock");
  DoctorReport report = run_doctor(repo.dir());
  EXPECT_EQ(row(report, "lock")->verdict, Verdict::Bad);  // git still tracks the lock at HEAD

  // With the deletion committed, no approval is on record any more, so lock_row stops at its
  // no-approval case and does not go on to the drift. That turns the Bad into a Warn.
  repo.commit("the lock's deletion, past the commit check");
  report = run_doctor(repo.dir());
  const DoctorCheck* lock = row(report, "lock");
  EXPECT_EQ(lock->verdict, Verdict::Warn);
  EXPECT_EQ(lock->says, i18n::lookup_message("doctor.lock-none"));
  EXPECT_EQ(lock->fix, i18n::lookup_message("doctor.lock-none-fix"));

  // Approving once more is the way back: the lock is written again and the row reads Ok.
  ASSERT_TRUE(approve_spec(repo.dir()).has_value());
  report = run_doctor(repo.dir());
  EXPECT_EQ(row(report, "lock")->says, i18n::lookup_message("doctor.lock-ok"));
}

TEST_F(Doctor, RowsSayWhatTheyFound) {
  TestTree tree;
  write_spec(tree);
  ASSERT_TRUE(approve_spec(tree.root()).has_value());
  // Kept for comparison. The spec is edited after this, so the lock row turns Bad and shows a
  // drift text that has to occur in the lock.
  std::string lock = core::read_regular_file(tree / ".gantrywell/spec.lock").value();
  write_spec(tree, true);
  // No file lies at this path, yet the hooks are still written. The command can therefore be read,
  // and the exe row is Bad instead of unknown.
  ASSERT_TRUE(install_agent_hooks(tree.root(), "/gone/gantrywell", false).has_value());
  tree.write("bin dir/gantrywell");
  record_gate_refusal(tree.root(), When::Before, "Write", "src/x.ts", "no", std::nullopt, "s");
  DoctorReport report = run_doctor(tree.root());
  // The lock's approval time, word for word.
  EXPECT_NE(lock.find(row(report, "lock")->says), std::string::npos) << row(report, "lock")->says;
  EXPECT_EQ(row(report, "exe")->says, i18n::message("doctor.exe-gone", {{"path", "/gone/gantrywell"}}));
  // A single refusal counts both as a call and as a stop. The comparison ends at the first digits
  // of the time, which differs from run to run.
  EXPECT_TRUE(row(report, "called")->says.starts_with("called 1 times, stopped 1 (last 20")) << row(report, "called")->says;
  // The exe row is here, after hooks, because there are settings to read; cowork is missing, as no
  // plugin file is found.
  EXPECT_EQ(ids(report), (std::vector<std::string_view>{"spec", "lock", "baseline", "judge", "hooks", "exe", "called",
                                                        "mcp", "commit", "sources"}));

  TestTree broken;
  // The header lacks its second closing bracket, so this is not TOML. The parser's reason follows
  // the fixed prefix, and just the prefix is compared.
  broken.write(".gantrywell/spec.toml", "[[module]\n");
  DoctorReport broken_report = run_doctor(broken.root());
  const DoctorCheck* spec = row(broken_report, "spec");
  EXPECT_TRUE(spec->says.starts_with("Cannot read it: ")) << spec->says;
  EXPECT_EQ(spec->fix, i18n::lookup_message("doctor.spec-fix-broken"));
}

TEST_F(Doctor, ReadsTheClientLastSeen) {
  // The first three are accepted: complete, without a version but with an unknown member, and with
  // a version of the wrong type. The rest fail on `at`, on `client` or on the shape of the whole
  // text. The last number in each wanted value is not compared, as it depends on the clock.
  struct Case {
    std::string_view text;
    std::optional<Seen> want;
  } cases[] = {
      {R"({"client":"Cursor","version":"1.2","at":5})", Seen{"Cursor", "1.2", 5, 0}},
      {R"({"at":5,"client":"Cursor","extra":[1]})", Seen{"Cursor", "", 5, 0}},
      {R"({"client":"Cursor","version":3,"at":5})", Seen{"Cursor", "", 5, 0}},
      {R"({"client":"Cursor"})", std::nullopt},
      {R"({"client":"Cursor","at":-1})", std::nullopt},
      {R"({"client":"Cursor","at":"5"})", std::nullopt},
      {R"({"client":7,"at":5})", std::nullopt},
      {R"(["Cursor",5])", std::nullopt},
      {"{", std::nullopt},
  };
  for (const Case& c : cases) {
    TestTree tree;
    tree.write(".gantrywell/seen.json", c.text);
    std::optional<Seen> seen = read_seen_client(tree.root());
    ASSERT_EQ(seen.has_value(), c.want.has_value()) << c.text;
    // Past this line both optionals hold a value, because the ASSERT before it has shown that they
    // agree.
    if (!seen) continue;
    EXPECT_EQ(seen->client, c.want->client);
    EXPECT_EQ(seen->version, c.want->version);
    EXPECT_EQ(seen->at, c.want->at);
    // With `at` = 5, `ago` is the present time less 5, so a lower bound is the most a test can ask
    // for. It holds once the clock is past 1,700,000,005.
    EXPECT_GT(seen->ago, 1'700'000'000u);
  }
  TestTree none;
  EXPECT_EQ(read_seen_client(none.root()), std::nullopt);
}

TEST_F(Doctor, TheTwoJsonForms) {
  TestTree tree;
  // Gives the report one document, so that the first entry of sources.docs can be read below.
  tree.write("README.md", "# P\n\nA tool that keeps code in line.\n");
  DoctorReport report = run_doctor(tree.root());
  nlohmann::ordered_json ordered = doctor_report_value(report);
  std::vector<std::string> keys;
  // ordered_json walks its members in the order they were set, so the comparison pins the order as
  // well as the names.
  for (const auto& [k, v] : ordered.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"checks", "sources", "bad", "warn", "root"}));
  // Compared as text to pin the order of the fields within a row. This row has a fix and no
  // by_hand; the next one has neither, and the members are absent, not empty.
  EXPECT_EQ(core::json_compact(ordered["checks"][0]),
            R"({"id":"spec","name":"Spec of record","verdict":"bad","says":"None yet. Without it there is nothing )"
            R"(to check against","fix":"Run `gantrywell init .`, or start from `gantrywell found \"<what you want>\"`"})");
  EXPECT_EQ(core::json_compact(ordered["checks"][1]),
            R"({"id":"lock","name":"Approval lock","verdict":"ok","says":"The spec is as it was when approved"})");
  nlohmann::ordered_json doc = ordered["sources"]["docs"][0];
  EXPECT_EQ(doc["path"], "README.md");
  EXPECT_EQ(doc["kind"], "intent");
  EXPECT_EQ(doc["headline"], "A tool that keeps code in line.");
  // An empty `declares` is left out of the document's record.
  EXPECT_FALSE(doc.contains("declares"));

  nlohmann::json sorted = encode_doctor_report(report);
  // Converting the ordered form to plain json sorts its keys, so equality here means that both
  // forms hold the same members and values.
  EXPECT_EQ(sorted, nlohmann::json(ordered));
  // In byte order "bad" comes before checks, root, sources and warn, whereas the ordered form
  // begins with checks.
  EXPECT_EQ(sorted.begin().key(), "bad");
  EXPECT_EQ(sorted["warn"], report.warn);
}

}  // namespace
}  // namespace gw::engine
