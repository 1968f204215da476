// Tests of the hooks folder git runs and of the commit-check line, against real git.
#include "gw/engine/gate/git_hooks.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/history/test_repo.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using history::testing::run_program;
using history::testing::TempDir;
using history::testing::TestRepo;

fs::path settled(const fs::path& p) { return fs::weakly_canonical(p); }

TEST(CommitCheckLine, TheShellReadsBackTheProgramPath) {
  for (std::string program : {"/usr/bin/gantrywell", "/home/a b/gantrywell", "/x/\"$HOME\"/`id`/\\n/gw"}) {
    for (bool exec : {true, false}) {
      std::string line = commit_check_line(program, exec);
      EXPECT_EQ(line.starts_with("exec "), exec) << line;
      EXPECT_TRUE(line.ends_with("\" gate \"$(git rev-parse --show-toplevel)\"")) << line;
      EXPECT_TRUE(runs_commit_check("#!/bin/sh\n" + line + "\n")) << line;
      EXPECT_EQ(is_own_commit_hook("#!/bin/sh\n" + line + "\n"), exec) << line;
      // The same words handed to printf: the first is the program.
      std::string words = line.substr(exec ? 5 : 0);
      words.resize(words.size() - 40);
      EXPECT_EQ(run_program({"sh", "-c", "printf '%s' " + words}, "/"), program) << line;
    }
  }
}

TEST(CommitCheckLine, WhichLinesRunTheCheck) {
  struct Case {
    const char* text;
    bool runs;
  };
  const Case cases[] = {
      {"\"/usr/bin/gantrywell\" gate \"$(git rev-parse --show-toplevel)\"", true},
      {"  exec   \"/opt/g w/gantrywell\"  gate \"$(git rev-parse --show-toplevel)\"  ", true},
      {"npx lint-staged\n\t/usr/local/bin/gantrywell gate \"$(git rev-parse --show-toplevel)\"\n", true},
      {"'/opt/it s/gantrywell' gate \"$(git rev-parse --show-toplevel)\"", true},
      {"\"/usr/bin/gantrywell\" gate \"$(git rev-parse --show-toplevel)\" || true", false},
      {"# \"/usr/bin/gantrywell\" gate \"$(git rev-parse --show-toplevel)\"", false},
      {"echo \"/usr/bin/gantrywell\" gate \"$(git rev-parse --show-toplevel)\"", false},
      {"gate \"$(git rev-parse --show-toplevel)\"", false},
      {"\"/usr/bin/gantrywell gate \"$(git rev-parse --show-toplevel)\"", false},
      {"/usr/bin/gantrywell gate .", false},
      {"gantrywell is mentioned here", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runs_commit_check(c.text), c.runs) << c.text;
    EXPECT_EQ(commit_check_lines(c.text).size(), c.runs ? 1u : 0u) << c.text;
  }
  // Each line as written, without the blanks around it; CR LF line ends too.
  EXPECT_EQ(commit_check_lines("npm test\r\n  a gate \"$(git rev-parse --show-toplevel)\"\t\r\nexit 0\n"),
            std::vector<std::string>{"a gate \"$(git rev-parse --show-toplevel)\""});
}

TEST(HuskyShim, OnlyAFileThatSourcesItsH) {
  struct Case {
    const char* text;
    bool shim;
  };
  const Case cases[] = {
      {"#!/usr/bin/env sh\n. \"$(dirname \"$0\")/h\"\n", true},
      {"#!/usr/bin/env sh\n. \"${0%/*}/h\"", true},
      {"#!/bin/sh\n# generated\n\nsource \"$(dirname -- \"$0\")/h\"\n", true},
      {"#!/usr/bin/env sh\n. \"$(dirname \"$0\")/h\"\nexit 0\n", false},
      {"#!/usr/bin/env sh\n. \"$(dirname -- \"$0\")/_/husky.sh\"\nnpx lint-staged\n", false},
      {". ./h\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_husky_shim(c.text), c.shim) << c.text;
}

TEST(HooksFolder, WhereGitRunsHooksFrom) {
  TestRepo repo;
  auto plain = hooks_folder(repo.dir());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->folder, settled(repo.dir() / ".git/hooks"));
  EXPECT_TRUE(plain->in_git_folder);
  EXPECT_EQ(plain->git, settled(repo.dir() / ".git"));

  repo.git({"config", "core.hooksPath", ".husky/_"});
  auto husky = hooks_folder(repo.dir());
  ASSERT_TRUE(husky);
  EXPECT_EQ(husky->folder, settled(repo.dir() / ".husky/_"));
  EXPECT_FALSE(husky->in_git_folder);

  repo.git({"config", "core.hooksPath", ".git/own-hooks/"});
  auto inside = hooks_folder(repo.dir());
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->folder, settled(repo.dir() / ".git/own-hooks"));
  EXPECT_TRUE(inside->in_git_folder);

  TempDir elsewhere;
  repo.git({"config", "core.hooksPath", elsewhere.dir().string()});
  auto outside = hooks_folder(repo.dir());
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->folder, settled(elsewhere.dir()));
  EXPECT_FALSE(outside->in_git_folder);

  // A setting of the user's own configuration reaches every repository.
  repo.git({"config", "--unset", "core.hooksPath"});
  repo.git({"config", "--global", "core.hooksPath", "~/global-hooks"});
  auto global = hooks_folder(repo.dir());
  repo.git({"config", "--global", "--unset", "core.hooksPath"});
  ASSERT_TRUE(global);
  EXPECT_EQ(global->folder, settled(fs::path(std::getenv("HOME")) / "global-hooks"));
  EXPECT_FALSE(global->in_git_folder);
}

TEST(HooksFolder, TrackedWhenGitTracksAFileInIt) {
  TestRepo repo;
  repo.write(".husky/pre-commit", "npx lint-staged\n");
  repo.write(".husky/_/pre-commit", ". \"$(dirname \"$0\")/h\"\n");
  repo.git({"add", ".husky/pre-commit"});
  repo.git({"config", "core.hooksPath", ".husky/_"});
  EXPECT_EQ(hooks_folder_tracked(repo.dir(), *hooks_folder(repo.dir())), false);  // husky's generated folder
  repo.git({"config", "core.hooksPath", ".husky"});
  EXPECT_EQ(hooks_folder_tracked(repo.dir(), *hooks_folder(repo.dir())), true);
  TempDir elsewhere;
  repo.git({"config", "core.hooksPath", elsewhere.dir().string()});
  EXPECT_EQ(hooks_folder_tracked(repo.dir(), *hooks_folder(repo.dir())), false);  // outside the work tree
}

TEST(HooksFolder, NoneWithoutAGitFolderOfItsOwn) {
  TempDir bare;
  EXPECT_FALSE(hooks_folder(bare.dir()));

  TestRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit("first");
  // A `.git` folder that is no repository: the one above is not this folder's.
  fs::create_directories(repo.dir() / "sub/.git/hooks");
  EXPECT_FALSE(hooks_folder(repo.dir() / "sub"));

  fs::path linked = repo.dir().parent_path() / (repo.dir().filename().string() + "-linked");
  repo.git({"worktree", "add", "-q", linked.string()});
  EXPECT_FALSE(hooks_folder(linked));  // its hooks live in the main repository
  repo.git({"worktree", "remove", "--force", linked.string()});
}

TEST(CommitScript, AHuskyShimLeadsToTheScriptItRuns) {
  TestRepo repo;
  repo.git({"config", "core.hooksPath", ".husky/_"});
  repo.write(".husky/_/pre-commit", "#!/usr/bin/env sh\n. \"$(dirname \"$0\")/h\"\n");
  repo.write(".husky/pre-commit", "npx lint-staged\n");
  auto folder = hooks_folder(repo.dir());
  ASSERT_TRUE(folder);
  CommitScript script = commit_script(*folder);
  EXPECT_EQ(script.path, settled(repo.dir() / ".husky/pre-commit"));
  EXPECT_EQ(script.text, "npx lint-staged\n");
  EXPECT_TRUE(script.through_shim);

  // An older husky: the folder holds the scripts themselves.
  repo.git({"config", "core.hooksPath", ".husky"});
  script = commit_script(*hooks_folder(repo.dir()));
  EXPECT_EQ(script.path, settled(repo.dir() / ".husky/pre-commit"));
  EXPECT_FALSE(script.through_shim);

  // In the git folder a file is what it is, whatever it sources.
  repo.git({"config", "--unset", "core.hooksPath"});
  repo.write(".git/hooks/pre-commit", "#!/bin/sh\n. \"$(dirname \"$0\")/h\"\n");
  script = commit_script(*hooks_folder(repo.dir()));
  EXPECT_EQ(script.path, settled(repo.dir() / ".git/hooks/pre-commit"));
  EXPECT_FALSE(script.through_shim);

  fs::remove(repo.dir() / ".git/hooks/pre-commit");
  script = commit_script(*hooks_folder(repo.dir()));
  EXPECT_FALSE(script.text);
}

}  // namespace
}  // namespace gw::engine
