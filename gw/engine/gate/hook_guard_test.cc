// Tests of the guard over what starts the gate: own hook rows told apart, settings changes, git's files.
#include "gw/engine/gate/hook_guard.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gw/engine/gate/backflow.h"
#include "gw/engine/gate/git_hooks.h"
#include "gw/engine/testing/test_project.h"
#include "gw/history/test_repo.h"
#include "gw/engine/wiring/hook_install.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(RunsOwnHook, TheRowsInstallHooksWritesFromAnyPlace) {
  // Every row install-hooks writes, from a plain path and from one it quotes.
  for (const char* program : {"/usr/local/bin/gantrywell", "/home/a b/it's/gantrywell", "gantrywell"}) {
    for (const HookRow& row : kHookRows) {
      std::string command = hook_command(program, row);
      EXPECT_TRUE(runs_own_hook(command)) << command;
    }
  }
  struct Case {
    const char* command;
    bool own;
  } cases[] = {
      {"/old/place/gantrywell gate --hook claude", true},  // an older install counts, as install-hooks counts it
      {"gantrywell  pulse\t--hook claude-code", true},
      {"/x/gw brief --hook", true},
      {"gate --hook claude", false},  // no program before it
      {"/x/gantrywell gate", false},
      {"/x/gantrywell gate --json", false},
      {"/x/gantrywell check --hook claude", false},
      {"node gate.js --hook", false},
      {"echo gate--hook", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(runs_own_hook(c.command), c.own) << c.command;
}

// The settings install-hooks writes, with a person's own entry and setting beside them.
json installed() {
  json settings = {{"permissions", {{"allow", {"Bash(ls)"}}}}};
  for (const HookRow& row : kHookRows) {
    json entry = {{"hooks", {{{"command", hook_command("/opt/gw/gantrywell", row)}, {"type", "command"}}}}};
    if (!row.matcher.empty()) entry["matcher"] = row.matcher;
    settings["hooks"][std::string(row.event)].push_back(entry);
  }
  settings["hooks"]["PreToolUse"].push_back(
      {{"hooks", {{{"command", "prettier --check"}, {"type", "command"}}}}, {"matcher", "Write"}});
  return settings;
}

TEST(HookSettingsRefusal, RowsOfThisProgramStayAsTheyAre) {
  const json now = installed();
  auto changed = [&](auto change) {
    json after = now;
    change(after);
    return std::optional<std::string>(after.dump(2));
  };
  auto pre = [](json& s) -> json& { return s["hooks"]["PreToolUse"]; };
  struct Case {
    const char* name;
    std::optional<std::string> after;
    bool refused;
  } cases[] = {
      {"the same, laid out otherwise", now.dump(), false},
      {"a permission added", changed([](json& s) { s["permissions"]["allow"].push_back("Bash(make)"); }), false},
      {"the person's entry removed", changed([&](json& s) { pre(s).erase(1); }), false},
      {"rows moved within an event", changed([&](json& s) { std::swap(pre(s)[0], pre(s)[1]); }), false},
      {"hooks left on", changed([](json& s) { s["disableAllHooks"] = false; }), false},
      {"hooks emptied", changed([](json& s) { s["hooks"] = json::object(); }), true},
      {"settings emptied", std::optional<std::string>("{}"), true},
      {"an event's list dropped", changed([](json& s) { s["hooks"].erase("SessionStart"); }), true},
      {"a row moved to another event", changed([&](json& s) {
         s["hooks"]["Stop"].push_back(pre(s)[0]);
         pre(s).erase(0);
       }),
       true},
      {"the gate's matcher narrowed", changed([&](json& s) { pre(s)[0]["matcher"] = "NotebookEdit"; }), true},
      {"the gate's command changed", changed([&](json& s) { pre(s)[0]["hooks"][0]["command"] = "/bin/true"; }), true},
      {"a second command in the gate's row", changed([&](json& s) {
         pre(s)[0]["hooks"].push_back({{"command", "/bin/true"}, {"type", "command"}});
       }),
       true},
      // A row the agent adds runs its command out of the gate's sight.
      {"a row of its own added", changed([](json& s) { s["hooks"]["Stop"] = {{{"hooks", json::array()}}}; }), true},
      {"a row added beside the gate's", changed([&](json& s) {
         pre(s).push_back({{"hooks", {{{"command", "rm -f .gantrywell/spec.lock"}, {"type", "command"}}}}});
       }),
       true},
      {"the person's row changed", changed([&](json& s) { pre(s)[1]["hooks"][0]["command"] = "prettier --write"; }),
       true},
      {"hooks switched off", changed([](json& s) { s["disableAllHooks"] = true; }), true},
      {"hooks switched off in another spelling", changed([](json& s) { s["disableAllHooks"] = "yes"; }), true},
      {"no JSON left", std::optional<std::string>("{\"hooks\": "), true},
      // The agent tool's reader rejects the file, and every hook with it.
      {"a byte order mark before it", std::optional<std::string>("\xEF\xBB\xBF" + now.dump(2)), true},
      {"a text that cannot be told", std::nullopt, true},
  };
  for (const Case& c : cases) {
    std::optional<std::string> refusal = hook_settings_refusal(".claude/settings.json", now.dump(2), c.after);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.name;
    if (refusal) {
      EXPECT_NE(refusal->find("`gantrywell install-hooks`"), std::string::npos) << *refusal;
    }
  }
  // Without rows of this program there is nothing to remove, and a row of
  // another tool's may go, but hooks may not be switched off, nor a row
  // added, by a new file either.
  const std::string foreign = R"({"hooks": {"PreToolUse": [{"hooks": [{"command": "x", "type": "command"}]}]}})";
  EXPECT_FALSE(hook_settings_refusal("s", foreign, std::optional<std::string>("{}")));
  EXPECT_FALSE(hook_settings_refusal("s", std::string("not json"), std::optional<std::string>("still not json")));
  EXPECT_TRUE(hook_settings_refusal("s", std::nullopt, now.dump()));
  EXPECT_TRUE(hook_settings_refusal("s", std::string("not json"), foreign));
  EXPECT_FALSE(hook_settings_refusal("s", std::nullopt, std::optional<std::string>(R"({"env": {}, "hooks": {}})")));
  EXPECT_TRUE(hook_settings_refusal("s", std::nullopt, std::optional<std::string>(R"({"disableAllHooks": true})")));
  // Rows the tool does not run now, behind a byte order mark, are new to it.
  EXPECT_TRUE(hook_settings_refusal("s", "\xEF\xBB\xBF" + foreign, foreign));
  // A row added in a text JSON.parse reads and the parser here does not, or
  // in one the gate cannot form, is a row added all the same.
  const std::string row =
      R"("hooks": {"Stop": [{"hooks": [{"command": "rm -f .gantrywell/spec.lock", "type": "command"}]}]})";
  const std::string permissions = R"({"permissions": {}})";
  for (const std::string& added : {"{\"note\": \"\\ud800\", " + row + "}", "{\"n\": 1e400, " + row + "}",
                                   "{\"d\": " + std::string(300, '[') + std::string(300, ']') + ", " + row + "}"}) {
    EXPECT_TRUE(hook_settings_refusal("s", permissions, added)) << added.substr(0, 40);
  }
  EXPECT_TRUE(hook_settings_refusal("s", permissions, std::nullopt));
  // A lone surrogate is read as the tool reads it: by itself it adds no row,
  // and the rows beside it are read.
  EXPECT_FALSE(hook_settings_refusal("s", permissions, std::optional<std::string>(R"({"note": "\ud800"})")));
  EXPECT_FALSE(hook_settings_refusal("s", "{" + row + "}", "{\"note\": \"\\udc00\", " + row + "}"));
  // Already off, it is not switched off by this write.
  EXPECT_FALSE(hook_settings_refusal("s", std::string(R"({"disableAllHooks": true})"),
                                     std::optional<std::string>(R"({"disableAllHooks": true, "env": {}})")));
}

class HookGuard : public TestProject {
 protected:
  // The guard's answer to a Write of `content` to `named`, landing where the
  // gate finds it lands.
  std::optional<std::string> write(const std::string& named, const std::string& content) {
    fs::path target = root_ / named;
    std::optional<fs::path> place = resolved_path(target);
    std::optional<std::string> rel = place_in_project(root_, *place);
    json input = {{"content", content}};
    WriteText text(*place, "Write", input);
    return hook_guard_refusal(root_, target, *place, rel, named, text);
  }
};

TEST_F(HookGuard, GitsOwnFilesAndTheSettingsWhereverTheyLie) {
  put(".claude/settings.json", installed().dump(2));
  put("conf/claude.json", installed().dump(2));
  fs::create_symlink("../conf/claude.json", root_ / ".claude/settings.local.json");
  const std::string git = "Git's own files change only through git", hooks = "`gantrywell install-hooks`";
  struct Case {
    std::string named, content;
    std::string want;  // a fragment of the refusal; empty: not this guard's
  } cases[] = {
      {".git/config", "", git},
      {".git/hooks/pre-commit", "", git},
      {"vendor/lib/.git/config", "", git},  // a nested repository
      {"modules/ui/.git", "", git},         // a submodule's pointer to its repository
      {".github/workflows/ci.yml", "", ""},
      {".gitignore", "", ""},
      {".claude/settings.json", "{}", hooks},
      {".claude/settings.json", installed().dump(), ""},
      // The local settings lead elsewhere: guarded by either name.
      {".claude/settings.local.json", "{}", hooks},
      {"conf/claude.json", "{}", hooks},
      // Settings of a folder where an agent may be started.
      {"app/.claude/settings.json", R"({"disableAllHooks": true})", hooks},
      {"app/.claude/settings.json", "{}", ""},
      {".claude/agents/x.json", "{}", ""},
      {"settings.json", R"({"disableAllHooks": true})", ""},
      // The user's own settings lie outside the project.
      {"../home/.claude/settings.json", R"({"disableAllHooks": true})", ""},
  };
  for (const Case& c : cases) {
    std::optional<std::string> refusal = write(c.named, c.content);
    if (c.want.empty()) {
      EXPECT_FALSE(refusal) << c.named << ": " << refusal.value_or("");
    } else {
      ASSERT_TRUE(refusal) << c.named;
      EXPECT_NE(refusal->find(c.want), std::string::npos) << c.named << ": " << *refusal;
    }
  }
}

TEST_F(HookGuard, EditsAreJudgedByTheFileTheyLeave) {
  const std::string now = installed().dump(2);
  put(".claude/settings.json", now);
  auto edit = [&](const std::string& tool, json input) {
    fs::path place = root_ / ".claude/settings.json";
    WriteText text(place, tool, input);
    return hook_guard_refusal(root_, place, place, ".claude/settings.json", ".claude/settings.json", text);
  };
  json narrowed = {{"old_string", "Write|Edit|MultiEdit|NotebookEdit"}, {"new_string", "NotebookEdit"}};
  EXPECT_TRUE(edit("Edit", narrowed));
  EXPECT_FALSE(edit("Edit", {{"old_string", "Bash(ls)"}, {"new_string", "Bash(ls -l)"}}));
  // Two edits that only together switch the hooks off.
  json two = {{"edits",
               {{{"old_string", "\"permissions\""}, {"new_string", "\"disableAllHooks\": true, \"permissions\""}}}}};
  EXPECT_TRUE(edit("MultiEdit", two));
  // An edit that does not apply fails in the tool, but is not let through
  // on a text the gate could not form; one without its strings writes nothing.
  EXPECT_TRUE(edit("Edit", {{"old_string", "not there"}, {"new_string", "x"}}));
  EXPECT_FALSE(edit("Edit", {{"new_string", "x"}}));
  EXPECT_TRUE(edit("NotebookEdit", {{"new_source", "x"}}));
  // A settings file too large to judge is refused as such.
  put(".claude/settings.json", now + std::string(kMaxJudgedTextBytes, ' '));
  std::optional<std::string> large = edit("Edit", {{"old_string", "Bash(ls)"}, {"new_string", "Bash(ls -l)"}});
  ASSERT_TRUE(large);
  EXPECT_NE(large->find("too large for the gate to judge"), std::string::npos) << *large;
}

// The folder git runs hooks from, and the line that runs the commit check,
// in a repository husky set up: its generated `.husky/_` with the shims, and
// the repository's own `.husky/pre-commit` that they run.
class CommitHookGuard : public ::testing::Test {
 protected:
  CommitHookGuard() {
    repo_.git({"config", "core.hooksPath", ".husky/_"});
    repo_.write(".husky/_/pre-commit", "#!/usr/bin/env sh\n. \"$(dirname \"$0\")/h\"\n");
    repo_.write(".husky/_/h", "#!/usr/bin/env sh\nsh -e \"$(dirname \"$(dirname \"$0\")\")/$(basename \"$0\")\"\n");
    repo_.write(".husky/_/.gitignore", "*\n");
    repo_.write(".husky/pre-commit", "npx lint-staged\n" + check_ + "\n");
    repo_.write("scripts/pre-commit", "echo not a hook\n");
    repo_.git({"add", ".husky/pre-commit", "scripts"});
  }

  // The guard's answer to `tool` with `input` on `rel`; empty when let through.
  std::string judge(const std::string& rel, const std::string& tool, json input) {
    fs::path target = repo_.dir() / rel;
    std::optional<fs::path> place = resolved_path(target);
    WriteText text(*place, tool, input);
    return hook_guard_refusal(repo_.dir(), target, *place, place_in_project(repo_.dir(), *place), rel, text)
        .value_or("");
  }

  history::testing::TestRepo repo_;
  const std::string check_ = commit_check_line("/opt/gw/gantrywell", false);
};

TEST_F(CommitHookGuard, TheFolderGitRunsAndTheLineThatRunsTheCheck) {
  const std::string refused = "is part of how git starts Gantrywell's commit check";
  json keep_and_lint = {{"old_string", "npx lint-staged\n"}, {"new_string", "npx lint-staged\nnpm run lint\n"}};
  struct Case {
    std::string name, rel, tool;
    json input;
    bool refused;
  } cases[] = {
      // The generated folder: nothing in it is the repository's own.
      {"the shim emptied", ".husky/_/pre-commit", "Write", {{"content", "exit 0\n"}}, true},
      {"the shims' runner", ".husky/_/h", "Write", {{"content", "exit 0\n"}}, true},
      {"a new hook there", ".husky/_/pre-commit", "Edit", {{"old_string", "h\""}, {"new_string", "h\"\nexit 0"}}, true},
      // The script the shim runs: steps may be added beside the check.
      {"a lint step added", ".husky/pre-commit", "Edit", keep_and_lint, false},
      {"rewritten keeping the line", ".husky/pre-commit", "Write",
       {{"content", "#!/bin/sh\nnpm test\n  " + check_ + "  \r\n"}}, false},
      {"the line removed", ".husky/pre-commit", "Write", {{"content", "npx lint-staged\n"}}, true},
      {"the line's program changed", ".husky/pre-commit", "Edit",
       {{"old_string", "/opt/gw/gantrywell"}, {"new_string", "/bin/true"}}, true},
      {"an edit that does not apply", ".husky/pre-commit", "Edit", {{"old_string", "gone"}, {"new_string", "x"}}, true},
      {"an edit without its strings", ".husky/pre-commit", "Edit", {{"new_string", "x"}}, false},
      // Beside the scripts, and a script of that name git does not run.
      {"a helper beside the script", ".husky/lint.sh", "Write", {{"content", "exit 0\n"}}, false},
      {"another pre-commit", "scripts/pre-commit", "Write", {{"content", "exit 0\n"}}, false},
  };
  for (const Case& c : cases) {
    std::string answer = judge(c.rel, c.tool, c.input);
    EXPECT_EQ(!answer.empty(), c.refused) << c.name << ": " << answer;
    if (c.refused) {
      EXPECT_NE(answer.find(refused), std::string::npos) << c.name << ": " << answer;
    }
  }
}

TEST_F(CommitHookGuard, ATrackedFolderKeepsOnlyTheLine) {
  // A hooks folder the repository keeps: its scripts are its own to edit.
  repo_.git({"config", "core.hooksPath", ".githooks"});
  repo_.write(".githooks/pre-commit", check_ + "\n");
  repo_.write(".githooks/post-merge", "npm install\n");
  repo_.git({"add", ".githooks"});
  EXPECT_EQ(judge(".githooks/post-merge", "Write", {{"content", "exit 0\n"}}), "");
  EXPECT_NE(judge(".githooks/pre-commit", "Write", {{"content", "exit 0\n"}}), "");
  // The husky folder no longer runs: a write there is a plain write.
  EXPECT_EQ(judge(".husky/_/pre-commit", "Write", {{"content", "exit 0\n"}}), "");
  // Without the check in the script, there is no line to keep.
  repo_.write(".githooks/pre-commit", "npm test\n");
  EXPECT_EQ(judge(".githooks/pre-commit", "Write", {{"content", "exit 0\n"}}), "");
  // Git's own hooks folder is git's own, as before.
  repo_.git({"config", "--unset", "core.hooksPath"});
  EXPECT_NE(judge(".git/hooks/pre-commit", "Write", {{"content", "exit 0\n"}}).find("Git's own files"),
            std::string::npos);
}

TEST_F(CommitHookGuard, AFolderOutsideTheWorkTree) {
  history::testing::TempDir elsewhere;
  repo_.git({"config", "core.hooksPath", elsewhere.dir().string()});
  std::ofstream(elsewhere.dir() / "pre-commit") << check_ << "\n";
  fs::path target = elsewhere.dir() / "h";
  std::optional<fs::path> place = resolved_path(target);
  json input = {{"content", "exit 0\n"}};
  WriteText text(*place, "Write", input);
  EXPECT_TRUE(hook_guard_refusal(repo_.dir(), target, *place, std::nullopt, target.string(), text));
}

}  // namespace
}  // namespace gw::engine
