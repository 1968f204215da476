#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "gw/cli/run_for_test.h"
#include "gw/history/test_repo.h"

namespace gw::cli {
namespace {

using history::testing::TempDir;
using history::testing::TestRepo;

class BehaviorCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write(".gitignore", ".gantrywell/\n");
    repo.write("src/kept.ts", "export function kept() {\n  return 1;\n}\n");
    repo.write("src/loose.ts", "export function loose() {\n  return 1;\n}\n");
    repo.write("tests/kept.test.ts", "import { kept } from '../src/kept';\ntest('k', kept);\n");
    first = repo.commit("start");
  }
  RunResult behavior(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"behavior", repo.dir().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  TestRepo repo;
  std::string first;
};

TEST_F(BehaviorCommand, ListsChangesAndMarksTheUnwatched) {
  repo.write("src/kept.ts", "export function kept() {\n  return 2;\n}\n");
  repo.write("src/loose.ts", "export function loose() {\n  return 2;\n}\nexport const fresh = 1;\n");
  RunResult r = behavior();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "changes in progress: 2 files\n"
            "\n"
            "  ◆ src/kept.ts  kept  [reaches 2]\n"
            "  ＋ src/loose.ts  fresh  [reaches 1]  ← no test confirms this\n"
            "  ◆ src/loose.ts  loose  [reaches 1]  ← no test confirms this\n"
            "\n"
            "  ＋ added / － removed / ≠ shape changed / ◆ body only\n"
            "\n"
            "  1 of the ◆ kept the same visible shape and changed only inside,\n"
            "     and no test confirms them. This is where things changed quietly.\n");

  RunResult j = behavior({"--json"});
  EXPECT_EQ(j.status, 0);
  EXPECT_NE(j.out.find("\"op\": \"behavior\""), std::string::npos) << j.out;
  EXPECT_NE(j.out.find("\"warnings\": 1"), std::string::npos) << j.out;
}

TEST_F(BehaviorCommand, LastCommitAndNothingInside) {
  repo.write("src/loose.ts", "export function loose() {\n  // only a comment\n  return 1;\n}\n");
  repo.commit("comment");
  EXPECT_EQ(behavior().out,
            "the last commit (against " + first.substr(0, 7) + "): 1 files\n"
            "\n"
            "  Nothing changed inside (formatting or comments only).\n");
}

TEST(BehaviorCommandWithoutTests, SaysNothingIsJudged) {
  TestRepo repo;
  repo.write(".gitignore", ".gantrywell/\n");
  repo.write("a.py", "def a():\n    return 1\n");
  repo.commit("start");
  repo.write("a.py", "def a():\n    return 2\n");
  RunResult r = run({"behavior", repo.dir().string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "changes in progress: 1 files\n"
            "\n"
            "  ◆ a.py  a  [reaches 1]\n"
            "\n"
            "  ＋ added / － removed / ≠ shape changed / ◆ body only\n"
            "\n"
            "  This project has no tests. There is no way to confirm whether behaviour changed,\n"
            "  so Gantrywell is not judging whether anything is watched.\n");

  // The check says the same in its own words.
  repo.write(".gantrywell/spec.toml",
             "[project]\nname = \"t\"\n\n[[layer]]\nname = \"all\"\npaths = [\"**\"]\n\n"
             "[[module]]\nname = \"all\"\npaths = [\"**\"]\n");
  RunResult check = run({"check", repo.dir().string()});
  EXPECT_NE(check.out.find("\n\n  1 names moved this time (1 of them changed only inside).\n"
                           "  This project has no tests, so nobody is confirming that the changed results are right.\n"
                           "  `gantrywell behavior` shows the names of what changed.\n"),
            std::string::npos)
      << check.out;
}

TEST(BehaviorCommandOutsideARepository, SaysSoAndSucceeds) {
  TempDir dir;
  std::ofstream(dir.dir() / "a.ts") << "export const a = 1;\n";
  RunResult r = run({"behavior", dir.dir().string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Not a git repository, so this run's changes cannot be seen.\n");
}

}  // namespace
}  // namespace gw::cli
