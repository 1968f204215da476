// Tests of the hook installers: the git pre-commit hook, the agent hook settings, shell quoting.
#include "gw/engine/wiring/hook_install.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gw/core/fs.h"
#include "gw/core/test_tree.h"
#include "gw/engine/gate/git_hooks.h"
#include "gw/engine/testing/fake_home_testing.h"
#include "gw/engine/wiring/tool_files.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

using core::testing::TestTree;
using history::testing::run_program;

// Runs both installers and the matcher helpers against scratch repositories and folders, then
// judges them by the bytes, permission bits, modification times and result values they leave
// behind. The GitHook tests start from a repository with a hooks folder and vary where git looks
// for hooks and what already lies there. The AgentHooks tests start from a scratch tree and vary
// the settings file the rows are merged into. Many of them install twice, since a second run has
// to find its own work and write nothing. The remaining tests call the quoting and matcher
// functions directly.
std::string read(const std::filesystem::path& p) { return core::read_regular_file(p).value(); }

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so the
// result compares directly with an octal mode such as 0755. A failed stat is recorded as a test
// failure but does not stop the caller. Links are followed, so for a link this is the mode of its
// target.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Each word is checked three ways: against the expected text, by unquoting it again, and by
// handing it to a real shell. The quote case shows why the last matters: '/home/it'\''s/gw' is a
// quoted piece, an escaped quote and a second quoted piece, which the shell joins into one word.
TEST(ShellWord, TheShellReadsBackTheProgramPath) {
  struct Case {
    std::string path;
    std::string word;
  } cases[] = {
      {"/usr/local/bin/gantrywell", "/usr/local/bin/gantrywell"},
      {"/opt/gw-1.2_x/gantrywell", "/opt/gw-1.2_x/gantrywell"},
      {"/home/a b/gantrywell", "'/home/a b/gantrywell'"},
      {"/home/it's/gw", "'/home/it'\\''s/gw'"},
      {"/x/$HOME/`id`/\"q\"\\/gw", "'/x/$HOME/`id`/\"q\"\\/gw'"},
      {"/ü/gw", "'/ü/gw'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell_word(c.path), c.word);
    // This also covers words that needed no quotes: shell_unword has to hand those back as they
    // are.
    EXPECT_EQ(shell_unword(c.word), c.path) << c.word;
    // What a POSIX shell makes of the word is the path itself.
    EXPECT_EQ(run_program({"sh", "-c", "printf '%s' " + c.word}, "/"), c.path) << c.word;
  }
  // With no closing quote there is no complete word to give back.
  EXPECT_EQ(shell_unword("'unclosed"), std::nullopt);
  // The quoted part ends before the blank, so what follows belongs to a second word and the text
  // is refused as a whole.
  EXPECT_EQ(shell_unword("'a' b"), std::nullopt);
}

class GitHook : public ::testing::Test {
 protected:
  // The installer creates no hooks folder and answers none when git's own is absent, so without
  // this step most tests here would have nothing to look at.
  void SetUp() override { std::filesystem::create_directories(repo_.dir() / ".git/hooks"); }
  std::filesystem::path hook() const { return repo_.dir() / ".git/hooks/pre-commit"; }
  std::filesystem::path kept() const { return repo_.dir() / ".git/hooks/pre-commit.local"; }
  void write(const std::string& rel, std::string_view text) const { repo_.write(rel, text); }
  history::testing::TestRepo repo_;
};

TEST_F(GitHook, WritesFourLinesExecutableByEveryone) {
  ::umask(077);
  // Under umask 077 a file created with mode 0755 would end up as 0700, so the mode check below
  // shows that the installer does not depend on the umask. The umask is set back before the first
  // assertion, because a failing ASSERT leaves the test at once and would carry 077 into later
  // tests.
  auto written = install_git_hook(repo_.dir());
  ::umask(022);
  ASSERT_TRUE(written.has_value()) << written.error().detail_text();
  // There are two layers to unwrap: the result says whether the install failed, the optional
  // inside it whether git runs hooks for this root at all.
  ASSERT_TRUE(*written);
  EXPECT_EQ((*written)->script, hook());
  EXPECT_EQ((*written)->folder, repo_.dir() / ".git/hooks");
  EXPECT_TRUE((*written)->in_place);
  std::string text = read(hook());
  // The beginning, the ending and the count of four newlines together pin the layout: the shebang,
  // two comment lines and one exec line, with no room for a line that runs a kept hook.
  EXPECT_TRUE(text.starts_with("#!/bin/sh\n# Gantrywell is watching the distance from the spec.\n"
                               "# To remove it, delete .git/hooks/pre-commit.\nexec \""))
      << text;
  // The work tree is asked for when the hook runs, not written in at install time.
  EXPECT_TRUE(text.ends_with(" gate \"$(git rev-parse --show-toplevel)\"\n")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_EQ(mode_of(hook()), 0755u);
  EXPECT_FALSE(std::filesystem::exists(kept()));
}

TEST_F(GitHook, KeepsAnotherToolsHookAndRunsItFirst) {
  write(".git/hooks/pre-commit", "#!/bin/sh\nnpx lint-staged\n");
  ::chmod(hook().c_str(), 0700);
  ASSERT_TRUE(install_git_hook(repo_.dir()).has_value());
  EXPECT_EQ(read(kept()), "#!/bin/sh\nnpx lint-staged\n");
  // The earlier hook has to stay executable under its new name, so its bits must survive along
  // with its bytes.
  EXPECT_EQ(mode_of(kept()), 0700u);
  std::string text = read(hook());
  EXPECT_NE(text.find("kept as .git/hooks/pre-commit.local and runs first"), std::string::npos) << text;
  // The kept hook gets the arguments git passed, and its own exit status is handed on, so a
  // refusal ends the script before the gate is reached.
  EXPECT_NE(text.find("\"$kept\" \"$@\" || exit $?"), std::string::npos) << text;
  // exec replaces the shell, so nothing placed after it would ever run; the kept hook has to come
  // first.
  EXPECT_LT(text.find("pre-commit.local"), text.find("exec \""));

  // Again: ours is recognised, nothing is chained to itself, no byte changes.
  auto before = std::filesystem::last_write_time(hook());
  ASSERT_TRUE(install_git_hook(repo_.dir()).has_value());
  EXPECT_EQ(read(hook()), text);
  EXPECT_EQ(read(kept()), "#!/bin/sh\nnpx lint-staged\n");
  // Equal bytes alone would also pass if the same text were written again; the unchanged time
  // shows that the file was left untouched.
  EXPECT_EQ(std::filesystem::last_write_time(hook()), before);
}

// A rename onto the taken name would destroy the older hook, so the install has to stop before it
// changes either file. Both are compared afterwards to show that no half of the move was done.
TEST_F(GitHook, RefusesWhenTheKeptNameIsTakenToo) {
  write(".git/hooks/pre-commit", "#!/bin/sh\nhusky\n");
  write(".git/hooks/pre-commit.local", "#!/bin/sh\nolder\n");
  auto written = install_git_hook(repo_.dir());
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().os_code, EEXIST);
  EXPECT_EQ(read(hook()), "#!/bin/sh\nhusky\n");
  EXPECT_EQ(read(kept()), "#!/bin/sh\nolder\n");
}

// Having no hooks folder is a successful answer of none, not an error. The three cases are a
// folder without .git, a .git that is a file, and a repository whose hooks folder was removed; the
// first and last also check that nothing was created.
TEST_F(GitHook, NoHooksFolderNoHook) {
  TestTree plain;
  EXPECT_EQ(install_git_hook(plain.root()).value(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(plain / ".git"));
  TestTree worktree;  // a linked worktree: .git is a file
  worktree.write(".git", "gitdir: /elsewhere\n");
  EXPECT_EQ(install_git_hook(worktree.root()).value(), std::nullopt);
  std::filesystem::remove_all(repo_.dir() / ".git/hooks");
  EXPECT_EQ(install_git_hook(repo_.dir()).value(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(repo_.dir() / ".git/hooks"));
}

// A hooks folder of the person's own inside the git folder is git's too: the
// hook goes there, and its comments name where it lies.
TEST_F(GitHook, AFolderInsideTheGitFolder) {
  write(".git/own-hooks/pre-commit", "#!/bin/sh\nnpx lint-staged\n");
  // The path is relative, and git resolves it from the top of the work tree, which is why the
  // expected script lies under the repository's folder.
  repo_.git({"config", "core.hooksPath", ".git/own-hooks"});
  auto written = install_git_hook(repo_.dir());
  ASSERT_TRUE(written.has_value()) << written.error().detail_text();
  ASSERT_TRUE(*written);
  EXPECT_EQ((*written)->script, repo_.dir() / ".git/own-hooks/pre-commit");
  EXPECT_TRUE((*written)->in_place);
  std::string text = read(repo_.dir() / ".git/own-hooks/pre-commit");
  EXPECT_NE(text.find("# To remove it, delete .git/own-hooks/pre-commit.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("kept as .git/own-hooks/pre-commit.local"), std::string::npos) << text;
  EXPECT_EQ(read(repo_.dir() / ".git/own-hooks/pre-commit.local"), "#!/bin/sh\nnpx lint-staged\n");
  // SetUp made the default folder too, so this shows that the configured folder was used instead
  // of it, not in addition to it.
  EXPECT_FALSE(std::filesystem::exists(hook()));
}

// Every file below `folder` with its bytes and permission bits.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  // The map is ordered by relative path, so two snapshots can be compared with == whatever order
  // the folder is walked in.
  std::map<std::string, std::string> out;
  // A missing folder gives the same empty map as an empty one, so comparing snapshots does not
  // show an empty folder being created.
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string rel = entry.path().lexically_relative(folder).string();
    // The mode is written in decimal: a 0755 file starts with "493:", a 0644 file with "420:".
    // Folders are recorded by name only, so a change of their bits is not seen.
    out[rel] = entry.is_regular_file() ? std::to_string(mode_of(entry.path())) + ":" + read(entry.path()) : "folder";
  }
  return out;
}

// Where git runs hooks from a folder that is not its own, nothing there is
// touched: the answer names the script git runs and the line it should hold,
// and says the check is in place once the line is there.
TEST_F(GitHook, AFolderThatIsNotGitsOwnIsLeftAlone) {
  const std::string shim = "#!/usr/bin/env sh\n. \"$(dirname \"$0\")/h\"";
  history::testing::TempDir outside;
  // In the first case `folder` and `script` part ways: git runs the shim in .husky/_, while the
  // line belongs in .husky/pre-commit one level up. In the others the script lies directly in the
  // folder. The last case starts with no files at all, so there the script does not exist yet.
  struct Case {
    std::string name;
    std::string hooks_path;            // core.hooksPath as set
    bool global;                       // in the user's own configuration
    std::filesystem::path folder;      // the folder git runs hooks from
    std::filesystem::path script;      // the script that should run the check
    std::vector<std::pair<std::string, std::string>> files;  // what lies there, below the work tree
  } cases[] = {
      {"husky", ".husky/_", false, repo_.dir() / ".husky/_", repo_.dir() / ".husky/pre-commit",
       {{".husky/_/pre-commit", shim}, {".husky/_/h", "#!/usr/bin/env sh\n"}, {".husky/_/.gitignore", "*"},
        {".husky/pre-commit", "npx lint-staged\n"}}},
      {"an older husky", ".husky", false, repo_.dir() / ".husky", repo_.dir() / ".husky/pre-commit",
       {{".husky/pre-commit", "#!/usr/bin/env sh\nnpx lint-staged\n"}}},
      {"a folder of the work tree", "tools/hooks/", false, repo_.dir() / "tools/hooks",
       repo_.dir() / "tools/hooks/pre-commit", {{"tools/hooks/pre-commit", "#!/bin/sh\nmake lint\n"}}},
      {"the user's own folder", outside.dir().string(), true, outside.dir(), outside.dir() / "pre-commit", {}},
  };
  // The user's own configuration is the scratch home's, never the real one.
  ASSERT_NE(std::string(std::getenv("HOME")).find("gw-history-home"), std::string::npos);
  // The cases share one repository, so each has to undo its configuration and files before the
  // next begins.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [rel, text] : c.files) write(rel, text);
    repo_.git({"config", c.global ? "--global" : "--local", "core.hooksPath", c.hooks_path});
    const auto before = snapshot(c.folder);
    // The default hooks folder is watched as well, since writing the hook there would be useless:
    // git no longer looks in it.
    const auto git_before = snapshot(repo_.dir() / ".git/hooks");
    auto found = install_git_hook(repo_.dir());
    ASSERT_TRUE(found.has_value()) << found.error().detail_text();
    ASSERT_TRUE(*found);
    // For the value "tools/hooks/" the expected folder has no trailing slash, and
    // std::filesystem::path tells the two apart, so the installer has to drop it.
    EXPECT_EQ((*found)->folder, c.folder);
    EXPECT_EQ((*found)->script, c.script);
    EXPECT_FALSE((*found)->in_place);
    // The line comes without exec so that it can stand in the middle of someone's script; with
    // exec, the lines after it would not run.
    EXPECT_EQ((*found)->line, commit_check_line(program_path_text(), false));
    EXPECT_EQ(snapshot(c.folder), before);
    EXPECT_EQ(snapshot(repo_.dir() / ".git/hooks"), git_before);

    // Nothing is called skipped while the script lacks the line, even though the folder's
    // pre-commit is not executable at this point either.
    EXPECT_FALSE((*found)->skipped);

    // The person adds the line. While git may not execute the folder's
    // pre-commit it passes over it, and the check does not run yet.
    std::filesystem::create_directories(c.script.parent_path());
    // Appending keeps what the script already holds and creates the file in the case that has
    // none; a file created this way gets no executable bit. The leading newline keeps the line
    // apart from earlier text. The stream is a temporary, closed at the end of the statement, so
    // the next install reads the complete text.
    std::ofstream(c.script, std::ios::app) << "\n" << (*found)->line << "\n";
    auto skipped = install_git_hook(repo_.dir());
    ASSERT_TRUE(skipped.has_value() && *skipped);
    EXPECT_FALSE((*skipped)->in_place);
    EXPECT_TRUE((*skipped)->skipped);
    // Made executable: the check is in place, and still nothing changes.
    std::filesystem::permissions(c.folder / "pre-commit", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    // Taken only now because the snapshot includes the mode, which the step above has just
    // changed. In the husky case that step touched the shim, not the script holding the line: the
    // bit that counts is the one on the file git itself starts.
    const auto added = snapshot(c.folder);
    auto again = install_git_hook(repo_.dir());
    ASSERT_TRUE(again.has_value() && *again);
    EXPECT_TRUE((*again)->in_place);
    EXPECT_FALSE((*again)->skipped);
    EXPECT_EQ(snapshot(c.folder), added);

    // A repository setting wins over a global one, so a leftover value from an earlier case would
    // hide the global folder of the last case.
    repo_.git({"config", c.global ? "--global" : "--local", "--unset", "core.hooksPath"});
    // Without this the older husky case would still find .husky/_ from the case before it.
    std::filesystem::remove_all(repo_.dir() / ".husky");
    std::filesystem::remove_all(repo_.dir() / "tools");
  }
}

// The root as given names what was written and what is to be edited.
TEST_F(GitHook, PathsUnderTheRootAsGiven) {
  // No .husky folder is created here and an answer is still expected: a missing folder means none
  // only inside the git folder.
  repo_.git({"config", "core.hooksPath", ".husky"});
  // This spells the root as "<dir>/./". Paths are compared element by element, so a normalized
  // answer would differ from the expected one even though it names the same folder.
  std::filesystem::path given = repo_.dir() / "." / "";
  auto found = install_git_hook(given);
  ASSERT_TRUE(found.has_value() && *found);
  EXPECT_EQ((*found)->folder, given / ".husky");
  EXPECT_EQ((*found)->script, given / ".husky/pre-commit");
}

TEST_F(GitHook, CommentsInTheProcessLanguage) {
  std::string note;
  {
    i18n::ScopedThreadLanguage ja(i18n::Language::Ja);
    // The note is looked up while Japanese is in force and copied into a string, so it can still
    // be compared after the scope ends.
    note = "# " + std::string(i18n::lookup_message("cli.hook-note1")) + "\n";
    ASSERT_TRUE(install_git_hook(repo_.dir()).has_value());
  }
  // If the catalog gave the English text here, finding it in the hook would prove nothing about
  // the language, so the two are first shown to differ.
  EXPECT_NE(note, "# Gantrywell is watching the distance from the spec.\n");
  EXPECT_NE(read(hook()).find(note), std::string::npos) << read(hook());
}

class AgentHooks : public ::testing::Test {
 protected:
  std::filesystem::path settings() const { return tree_ / ".claude/settings.json"; }
  // The program path is fixed to the one written in kFreshSettings, so an install into an empty
  // tree can be compared with that text byte for byte.
  core::Result<AgentHooksInstalled> install(bool user = false) const {
    return install_agent_hooks(tree_.root(), "/opt/gw/gantrywell", user);
  }
  TestTree tree_;
};

// The members stand in alphabetical order because nlohmann::json sorts object keys; the order of
// kHookRows does not show. UserPromptSubmit has no "matcher" member, since an empty matcher in a
// row means that none is written. The text ends with a newline.
constexpr std::string_view kFreshSettings = R"({
  "hooks": {
    "PostToolUse": [
      {
        "hooks": [
          {
            "command": "/opt/gw/gantrywell gate --hook claude",
            "type": "command"
          }
        ],
        "matcher": "Bash"
      }
    ],
    "PreToolUse": [
      {
        "hooks": [
          {
            "command": "/opt/gw/gantrywell gate --hook claude",
            "type": "command"
          }
        ],
        "matcher": "Write|Edit|MultiEdit|NotebookEdit"
      }
    ],
    "SessionStart": [
      {
        "hooks": [
          {
            "command": "/opt/gw/gantrywell brief --hook claude",
            "type": "command"
          }
        ],
        "matcher": "startup|resume|clear|compact"
      }
    ],
    "UserPromptSubmit": [
      {
        "hooks": [
          {
            "command": "/opt/gw/gantrywell pulse --hook claude",
            "type": "command"
          }
        ]
      }
    ]
  }
}
)";

TEST_F(AgentHooks, CreatesTheSettingsAndASecondRunWritesNothing) {
  auto first = install();
  ASSERT_TRUE(first.has_value()) << first.error().detail_text();
  EXPECT_TRUE(first->changed);
  EXPECT_EQ(first->settings, settings());
  EXPECT_EQ(read(settings()), kFreshSettings);
  auto before = std::filesystem::last_write_time(settings());
  auto second = install();
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->changed);
  EXPECT_EQ(read(settings()), kFreshSettings);
  EXPECT_EQ(std::filesystem::last_write_time(settings()), before);
}

TEST_F(AgentHooks, AProgramPathWithABlankIsQuoted) {
  ASSERT_TRUE(install_agent_hooks(tree_.root(), "/home/a b/gantrywell", false).has_value());
  EXPECT_NE(read(settings()).find(R"("command": "'/home/a b/gantrywell' gate --hook claude")"), std::string::npos);
}

TEST_F(AgentHooks, MergesIntoWhatIsThere) {
  // White space alone is taken as an empty object. In the last case the gate entry is recognised
  // by its command text despite the other program path, and having no matcher it already covers
  // every tool; the file changes only because the other three rows are missing.
  struct Case {
    std::string_view name;
    std::string_view text;
    bool changed;
  } cases[] = {
      {"empty object", "{}", true},
      {"white space", " \n\t\n", true},
      {"other members", R"j({"permissions": {"allow": ["Bash(ls)"]}, "env": {"A": "1"}})j", true},
      {"an older program path",
       R"({"hooks": {"PreToolUse": [{"hooks": [{"command": "/old/gantrywell gate --hook claude", "type": "command"}]}]}})",
       true},
  };
  for (const Case& c : cases) {
    tree_.write(".claude/settings.json", c.text);
    auto installed = install();
    ASSERT_TRUE(installed.has_value()) << c.name;
    EXPECT_EQ(installed->changed, c.changed) << c.name;
    // Not const, because the lookups below use operator[], which on a const object needs the key
    // to exist. Here a missing event becomes null, whose size is 0, and the check fails cleanly.
    nlohmann::json after = nlohmann::json::parse(read(settings()));
    for (const HookRow& row : kHookRows) {
      // Exactly one entry shows both that a missing row was added and that a present one was not
      // doubled.
      EXPECT_EQ(after["hooks"][std::string(row.event)].size(), 1u) << c.name << " " << row.event;
    }
  }
  // The file of the last case is still in place: the older program path is kept, not replaced by
  // the new one.
  nlohmann::json last = nlohmann::json::parse(read(settings()));
  EXPECT_EQ(last["hooks"]["PreToolUse"][0]["hooks"][0]["command"], "/old/gantrywell gate --hook claude");

  tree_.write(".claude/settings.json", R"j({"permissions": {"allow": ["Bash(ls)"]}, "env": {"A": "1"}})j");
  ASSERT_TRUE(install().has_value());
  nlohmann::json kept = nlohmann::json::parse(read(settings()));
  EXPECT_EQ(kept["permissions"]["allow"][0], "Bash(ls)");
  EXPECT_EQ(kept["env"]["A"], "1");
}

// The gate's own entry is mended where its matcher leaves a write tool out or
// is no pattern at all; another tool's entry beside it stays as it was.
TEST_F(AgentHooks, TheGateMatcherComesToSeeEveryWriteTool) {
  auto pre = [](const nlohmann::json& gate) {
    nlohmann::json settings = nlohmann::json::parse(R"({"hooks": {"PreToolUse": [
        {"hooks": [{"command": "/old/gantrywell gate --hook claude", "type": "command"}]},
        {"hooks": [{"command": "lint", "type": "command"}], "matcher": "Write"}]}})");
    // The gate entry starts without a matcher, so updating it with an empty object leaves it that
    // way; that is the case of an entry matching every tool.
    settings["hooks"]["PreToolUse"][0].update(gate);
    return settings.dump();
  };
  struct Case {
    nlohmann::json gate;  // the members beside "hooks" of the gate's entry
    // A matcher of "" and no matcher at all mean the same to the agent tool but are kept apart
    // here, since the install must not turn one into the other. Missing tools are appended in
    // kWriteTools order: "Notebook.*" already covers NotebookEdit, so it becomes
    // "Notebook.*|Write|Edit|MultiEdit".
    std::optional<std::string_view> want;  // the matcher after the install; none: still no matcher
  } cases[] = {
      {{{"matcher", "Write|Edit|NotebookEdit"}}, "Write|Edit|NotebookEdit|MultiEdit"},
      {{{"matcher", "Write|Edit|MultiEdit"}}, "Write|Edit|MultiEdit|NotebookEdit"},
      {{{"matcher", "Edit"}}, "Edit|Write|MultiEdit|NotebookEdit"},
      {{{"matcher", "Write|Edit|MultiEdit|NotebookEdit"}}, "Write|Edit|MultiEdit|NotebookEdit"},
      {{{"matcher", "*"}}, "*"},
      {{{"matcher", ""}}, ""},
      {nlohmann::json::object(), std::nullopt},
      {{{"matcher", ".*"}}, ".*"},
      {{{"matcher", "Write|.*Edit"}}, "Write|.*Edit"},
      {{{"matcher", "Notebook.*"}}, "Notebook.*|Write|Edit|MultiEdit"},
      {{{"matcher", "Write|Edit|MultiEdit|NotebookEdit)"}}, "Write|Edit|MultiEdit|NotebookEdit"},
      // Read alike by both, kept; read by RE2 alone, replaced.
      {{{"matcher", "^(?:Write|Edit|MultiEdit|NotebookEdit)$"}}, "^(?:Write|Edit|MultiEdit|NotebookEdit)$"},
      {{{"matcher", "\\QWrite\\E|Edit|MultiEdit|NotebookEdit"}}, "Write|Edit|MultiEdit|NotebookEdit"},
      {{{"matcher", "(?i)write|edit|multiedit|notebookedit"}}, "Write|Edit|MultiEdit|NotebookEdit"},
  };
  for (const Case& c : cases) {
    const std::string text = pre(c.gate);
    tree_.write(".claude/settings.json", text);
    auto installed = install();
    ASSERT_TRUE(installed.has_value()) << text;
    nlohmann::json after = nlohmann::json::parse(read(settings()));
    // Still two entries: the gate's own was changed where it stood, and no third was added beside
    // it.
    ASSERT_EQ(after["hooks"]["PreToolUse"].size(), 2u) << text;
    const nlohmann::json& gate = after["hooks"]["PreToolUse"][0];
    if (c.want) {
      EXPECT_EQ(gate.value("matcher", "(none)"), *c.want) << text;
    } else {
      EXPECT_FALSE(gate.contains("matcher")) << text;
    }
    EXPECT_EQ(after["hooks"]["PreToolUse"][1]["matcher"], "Write");  // another tool's entry stays
    // The entry running lint also sits under PreToolUse, but it lacks the gate's command text and
    // is not counted.
    const std::vector<const nlohmann::json*> gates = gate_entries(after);
    ASSERT_EQ(gates.size(), 1u);
    const GateCoverage coverage = gate_coverage(gates);
    EXPECT_TRUE(coverage.invalid.empty()) << text;
    EXPECT_TRUE(coverage.left_out.empty()) << text;
    // The mended matcher has to satisfy the installer's own check, or every run would extend it
    // further.
    auto again = install();
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->changed) << text;
  }
}

// The three forms a matcher takes, each write tool held against it whole; a
// regular expression counts only when RE2 and JavaScript read it alike.
TEST(WriteToolsLeftOut, TheThreeFormsOfAMatcher) {
  using Tools = std::vector<std::string_view>;
  struct Case {
    nlohmann::json entry;
    // An empty list means that every write tool is matched; none means that the matcher does not
    // count as a pattern. Some cases sit on an edge: "Edi" has only letters, so it is a name and
    // not a search inside "Edit"; "W.{3}e" fits Write exactly, W, three characters, e;
    // "[^B]\D{3,}" needs four characters, which Edit just has; in "[a-Z]" the range runs
    // backwards, as 'a' is 97 and 'Z' is 90.
    std::optional<Tools> left_out;
  } cases[] = {
      // Every tool.
      {{{"matcher", "*"}}, Tools{}},
      {{{"matcher", ""}}, Tools{}},
      {nlohmann::json::object(), Tools{}},
      // Names, each matched whole.
      {{{"matcher", "Write|Edit|NotebookEdit"}}, Tools{"MultiEdit"}},
      {{{"matcher", "Write|Edit|MultiEdit"}}, Tools{"NotebookEdit"}},
      {{{"matcher", "MultiEditor|Writer|Edit"}}, Tools{"Write", "MultiEdit", "NotebookEdit"}},
      {{{"matcher", "Bash"}}, Tools{"Write", "Edit", "MultiEdit", "NotebookEdit"}},
      // Regular expressions, held against the whole name.
      {{{"matcher", ".*"}}, Tools{}},
      {{{"matcher", "Write|.*Edit"}}, Tools{}},
      {{{"matcher", "^(Write|Edit)$"}}, Tools{"MultiEdit", "NotebookEdit"}},
      {{{"matcher", "Edi"}}, Tools{"Write", "Edit", "MultiEdit", "NotebookEdit"}},
      {{{"matcher", "Wri.e|Edit"}}, Tools{"MultiEdit", "NotebookEdit"}},
      // Built from what RE2 and JavaScript read alike.
      {{{"matcher", "^(?:Write|Edit|MultiEdit|NotebookEdit)$"}}, Tools{}},
      {{{"matcher", "(Write|Edit)|[MN]\\w+Edit"}}, Tools{}},
      {{{"matcher", "Write|(Multi|Notebook)?Edit"}}, Tools{}},
      {{{"matcher", "W.{3}e|.*Edit"}}, Tools{}},
      {{{"matcher", "[A-Za-z_]+"}}, Tools{}},
      {{{"matcher", "[^B]\\D{3,}"}}, Tools{}},
      {{{"matcher", "Wr\\w+?|\\s*Edit{1,1}"}}, Tools{"MultiEdit", "NotebookEdit"}},
      {{{"matcher", "\\bWrite\\b|Edit|Multi\\-Edit"}}, Tools{"MultiEdit", "NotebookEdit"}},
      // Not a pattern.
      {{{"matcher", "Write|Edit|MultiEdit|NotebookEdit)"}}, std::nullopt},
      {{{"matcher", "(Write"}}, std::nullopt},
      {{{"matcher", "Write|*"}}, std::nullopt},
      // Patterns only RE2 reads so: JavaScript refuses them, or reads other letters.
      {{{"matcher", "[[:alpha:]]+"}}, std::nullopt},
      {{{"matcher", "\\pL+"}}, std::nullopt},
      {{{"matcher", "\\C*"}}, std::nullopt},
      {{{"matcher", "(?i)write|edit|multiedit|notebookedit"}}, std::nullopt},
      {{{"matcher", "(?P<n>Write|Edit|MultiEdit|NotebookEdit)"}}, std::nullopt},
      {{{"matcher", "\\AWrite|Edit|MultiEdit|NotebookEdit\\z"}}, std::nullopt},
      {{{"matcher", "\\QWrite\\E|Edit|MultiEdit|NotebookEdit"}}, std::nullopt},
      {{{"matcher", "\\x{57}rite|Edit|MultiEdit|NotebookEdit"}}, std::nullopt},
      {{{"matcher", "Write|Edit|MultiEdit|Notebo{01}kEdit"}}, std::nullopt},
      // What one of the two refuses, or reads apart.
      {{{"matcher", "(?=Write).*|Edit"}}, std::nullopt},
      {{{"matcher", "(?<n>Write)|.*Edit"}}, std::nullopt},
      {{{"matcher", "[]Write]+|.*Edit"}}, std::nullopt},
      {{{"matcher", "[^]*"}}, std::nullopt},
      {{{"matcher", "^*Write|.*Edit"}}, std::nullopt},
      {{{"matcher", "\\bWrite\\b+|.*Edit"}}, std::nullopt},
      {{{"matcher", "Write|.*Edit|x**"}}, std::nullopt},
      {{{"matcher", "Write|.*Edi{3,2}t"}}, std::nullopt},
      {{{"matcher", "[a-Z]+"}}, std::nullopt},
      {{{"matcher", "Wri\\te|.*Edit"}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(write_tools_left_out(c.entry), c.left_out) << c.entry.dump();
}

// Several gate entries let through what any of them lets through; an entry
// that is no pattern lets nothing through and is named.
TEST(GateCoverage, EntriesTogether) {
  const nlohmann::json names = {{"matcher", "Write|Edit"}};
  const nlohmann::json notebook = {{"matcher", "Notebook.*"}};
  const nlohmann::json broken = {{"matcher", "Multi(Edit"}};
  // The first entry covers Write and Edit and the second NotebookEdit. The third would be the one
  // for MultiEdit, but its group is never closed, so it is listed as invalid and MultiEdit stays
  // uncovered.
  const nlohmann::json* entries[] = {&names, &notebook, &broken};
  const GateCoverage coverage = gate_coverage(entries);
  EXPECT_EQ(coverage.invalid, std::vector<std::string>{"Multi(Edit"});
  EXPECT_EQ(coverage.left_out, std::vector<std::string_view>{"MultiEdit"});
  EXPECT_TRUE(gate_entries(nlohmann::json::object()).empty());
  // The event is right, but the entry has no command, and an entry is told by its command text,
  // not by its matcher.
  EXPECT_TRUE(gate_entries(nlohmann::json::parse(R"({"hooks": {"PreToolUse": [{"matcher": "Write"}]}})")).empty());
}

TEST_F(AgentHooks, LeavesAFileOfAnotherShapeAlone) {
  // The texts fail at different depths: no JSON at all, a top level that is no object, "hooks" as
  // a list, an event that is an object instead of a list, and two documents in one file.
  for (std::string_view text : {"not json", "[]", R"({"hooks": []})", R"({"hooks": {"PreToolUse": {}}})", "{} {}"}) {
    tree_.write(".claude/settings.json", text);
    auto installed = install();
    ASSERT_FALSE(installed.has_value()) << text;
    EXPECT_EQ(installed.error().kind, core::ErrorKind::Parse);
    EXPECT_EQ(installed.error().detail, i18n::lookup_message("gate.install-unreadable"));
    // The file has to be refused before anything is written, or a person's settings would be lost
    // to a mistake in their syntax.
    EXPECT_EQ(read(settings()), text);
  }
}

TEST_F(AgentHooks, AFolderInTheSettingsPlaceFailsToBeWritten) {
  tree_.mkdir(".claude/settings.json");
  auto installed = install();
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error().kind, core::ErrorKind::Io);
}

TEST_F(AgentHooks, KeepsPermissionBitsAndWritesNothingThroughALink) {
  tree_.write(".claude/settings.json", "{}");
  ::chmod(settings().c_str(), 0600);
  ASSERT_TRUE(install().has_value());
  // The settings may be private to their owner, so replacing the file must not widen 0600 to the
  // default for new files.
  EXPECT_EQ(mode_of(settings()), 0600u);

  TestTree outside;
  outside.write("settings.json", "{}");
  TestTree linked;
  // The two attempts put the link in different places: here the file itself is the link, below it
  // is the .claude folder above it. Checking only the last part of the path would miss the second.
  linked.symlink((outside / "settings.json").string(), ".claude/settings.json");
  auto through_file = install_agent_hooks(linked.root(), "/gw", false);
  ASSERT_FALSE(through_file.has_value());
  TestTree linked_folder;
  linked_folder.symlink(outside.root().string(), ".claude");
  auto through_folder = install_agent_hooks(linked_folder.root(), "/gw", false);
  ASSERT_FALSE(through_folder.has_value());
  // Both links lead to this one file, so a single look after both attempts covers them.
  EXPECT_EQ(read(outside / "settings.json"), "{}");
}

TEST_F(AgentHooks, UserSettingsLiveInTheHomeFolder) {
  testing::FakeHome fake;
  auto installed = install(true);
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(installed->settings, fake.home() / ".claude/settings.json");
  EXPECT_EQ(read(installed->settings), kFreshSettings);
  // With `user` set the root is not used, so the project's own settings are not created along the
  // way.
  EXPECT_FALSE(std::filesystem::exists(settings()));

  // A linked user file is replaced at its target; the link stays.
  std::filesystem::remove(installed->settings);
  std::filesystem::create_directories(fake.scratch("dotfiles"));
  core::write_file_atomic(fake.scratch("dotfiles/settings.json"), R"({"model": "x"})").value();
  // A link is accepted in the home folder, where people keep such files elsewhere, while the same
  // link under a project root is refused.
  std::filesystem::create_symlink(fake.scratch("dotfiles/settings.json"), installed->settings);
  ASSERT_TRUE(install(true).has_value());
  // A plain rename over the path would have replaced the link with a file and left the target with
  // its old text.
  EXPECT_TRUE(std::filesystem::is_symlink(installed->settings));
  EXPECT_NE(read(fake.scratch("dotfiles/settings.json")).find("pulse --hook claude"), std::string::npos);

  ::setenv("HOME", "", 1);
  // HOME is set but empty, which counts as having no home folder; taken literally it would make
  // the settings path start at the wrong place.
  auto homeless = install(true);
  ASSERT_FALSE(homeless.has_value());
  EXPECT_EQ(homeless.error().detail, i18n::lookup_message("gate.no-home"));
}

}  // namespace
}  // namespace gw::engine
