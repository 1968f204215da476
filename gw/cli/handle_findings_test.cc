/*
 * Runs the behavior and decide commands, and check once, on small git repositories built by the
 * tests, and compares exit status and printed text. The fixtures commit a baseline; a test then
 * writes files without committing, so the edits count as changes in progress. The decide tests
 * also depend on what earlier calls left behind: a warning already given or a dismissal already
 * made changes the next answer, so their calls cannot be reordered. Most expectations are on
 * standard output, with status 0, 1 or 2 telling a plain answer, a stop and a failure apart.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "gw/cli/run_for_test.h"
#include "gw/history/test_repo.h"

namespace gw::cli {
namespace {

using history::testing::TempDir;
using history::testing::TestRepo;

/// Runs `command` on the repository's folder with the options that follow.
RunResult run_on(const std::string& command, const TestRepo& repo, const std::vector<std::string>& extra) {
  // The folder comes before the options, so a flag and its value stay side by side: {"--dismiss",
  // "auth"} becomes decide, folder, --dismiss, auth.
  std::vector<std::string> args = {command, repo.dir().string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return run(args);
}

// The baseline holds two functions of the same form, of which only kept is imported by a test
// file. That one difference decides which changes get the "no test confirms this" mark.
class BehaviorCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ignoring this folder keeps whatever the program stores there out of the changes that git
    // reports.
    repo.write(".gitignore", ".gantrywell/\n");
    repo.write("src/kept.ts", "export function kept() {\n  return 1;\n}\n");
    repo.write("src/loose.ts", "export function loose() {\n  return 1;\n}\n");
    repo.write("tests/kept.test.ts", "import { kept } from '../src/kept';\ntest('k', kept);\n");
    // The id is kept because the report on a clean tree quotes its first seven characters.
    first = repo.commit("start");
  }
  RunResult behavior(const std::vector<std::string>& extra = {}) { return run_on("behavior", repo, extra); }
  TestRepo repo;
  std::string first;
};

TEST_F(BehaviorCommand, ListsChangesAndMarksTheUnwatched) {
  repo.write("src/kept.ts", "export function kept() {\n  return 2;\n}\n");
  // One file gets both kinds of change: loose differs only in its body, and fresh is a new name.
  repo.write("src/loose.ts", "export function loose() {\n  return 2;\n}\nexport const fresh = 1;\n");
  RunResult r = behavior();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Two names carry the mark, but the closing count is 1: it covers only ◆ entries without a test,
  // so fresh, a ＋ entry, is left out, and kept is confirmed by its test.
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

  // The warning count follows the closing sentence, not the marked lines, so it is 1 here and not
  // 2.
  RunResult j = behavior({"--json"});
  EXPECT_EQ(j.status, 0);
  EXPECT_NE(j.out.find("\"op\": \"behavior\""), std::string::npos) << j.out;
  EXPECT_NE(j.out.find("\"warnings\": 1"), std::string::npos) << j.out;
}

TEST_F(BehaviorCommand, LastCommitAndNothingInside) {
  repo.write("src/loose.ts", "export function loose() {\n  // only a comment\n  return 1;\n}\n");
  // Committing leaves nothing in progress, which makes the command compare the last commit with
  // the one before it, whose id is in first.
  repo.commit("comment");
  EXPECT_EQ(behavior().out,
            "the last commit (against " + first.substr(0, 7) + "): 1 files\n"
            "\n"
            "  Nothing changed inside (formatting or comments only).\n");
}

// Uses its own repository because the fixture above contains a test file, and here there must be
// none.
TEST(BehaviorCommandWithoutTests, SaysNothingIsJudged) {
  TestRepo repo;
  repo.write(".gitignore", ".gantrywell/\n");
  repo.write("a.py", "def a():\n    return 1\n");
  repo.commit("start");
  repo.write("a.py", "def a():\n    return 2\n");
  RunResult r = run({"behavior", repo.dir().string()});
  EXPECT_EQ(r.status, 0);
  // The changed body gets no mark at all. Without tests the mark would fall on each name and tell
  // nothing, so one closing note replaces it.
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
  // The spec just written lies in the ignored folder, so check still counts one moved name.
  RunResult check = run({"check", repo.dir().string()});
  EXPECT_NE(check.out.find("\n\n  1 names moved this time (1 of them changed only inside).\n"
                           "  This project has no tests, so nobody is confirming that the changed results are right.\n"
                           "  `gantrywell behavior` shows the names of what changed.\n"),
            std::string::npos)
      << check.out;
}

TEST(BehaviorCommandOutsideARepository, SaysSoAndSucceeds) {
  TempDir dir;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the command reads the folder.
  std::ofstream(dir.dir() / "a.ts") << "export const a = 1;\n";
  RunResult r = run({"behavior", dir.dir().string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Not a git repository, so this run's changes cannot be seen.\n");
}

// Starts from a folder of migrations that is already committed, so that files added later are the
// only change decide can see.
class DecideCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    history::testing::isolate_git_config();
    repo.write(".gitignore", ".gantrywell/\n");
    repo.write("db/migrations/0000.sql", "");
    repo.commit("start");
  }
  RunResult decide(const std::vector<std::string>& extra = {}) { return run_on("decide", repo, extra); }
  TestRepo repo;
};

TEST_F(DecideCommand, SilentInterruptAndNotifyAtTheTerminal) {
  RunResult silent = decide();
  EXPECT_EQ(silent.status, 0);
  EXPECT_EQ(silent.out, "");
  EXPECT_EQ(silent.err, "");

  // Six files exceed the four paths listed for each kind, which gives the "and 2 more" line. The
  // same files set off two kinds, migration and schema, and the dismiss hint names the first.
  for (int i = 1; i <= 6; ++i) repo.write("db/migrations/000" + std::to_string(i) + ".sql", "create table t;\n");
  RunResult stop = decide();
  EXPECT_EQ(stop.status, 1);
  EXPECT_EQ(stop.err, "");
  EXPECT_EQ(stop.out,
            "⏸ This change is hard to undo (reversibility 0.00).\n"
            "\n"
            "  migration  This touches a database migration (6 file(s))\n"
            "      db/migrations/0001.sql\n"
            "      db/migrations/0002.sql\n"
            "      db/migrations/0003.sql\n"
            "      db/migrations/0004.sql\n"
            "        … and 2 more\n"
            "  schema  This touches a persistent schema definition (6 file(s))\n"
            "      db/migrations/0001.sql\n"
            "      db/migrations/0002.sql\n"
            "      db/migrations/0003.sql\n"
            "      db/migrations/0004.sql\n"
            "        … and 2 more\n"
            "\n"
            "  If it is fine to go ahead:  gantrywell decide --dismiss migration\n"
            "  (after 3 times, this kind is only recorded)\n");

  // Said once this session: now only the reason and two outcomes, whatever fired.
  repo.write("src/auth/login.ts", "export const l = 1;\n");
  // The status falls from 1 to 0 because the stop was already given. The new login file does not
  // appear among the two outcomes.
  RunResult again = decide();
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out,
            "・I already said this (migration) in this session.\n"
            "  This touches a database migration (6 file(s))\n"
            "  This touches a persistent schema definition (6 file(s))\n");
}

TEST_F(DecideCommand, DismissalsDemoteAndTheJsonFormCountsTheAction) {
  repo.write("package.json", "{}");
  // The empty manifest has to be committed first, so that both dependencies count as added against
  // it.
  repo.commit("manifest");
  repo.write("package.json", R"({"dependencies":{"left-pad":"1","pad\u001b[31m":"2"}})");
  // With --json the status stays 0 although one finding blocks; the count in the output carries
  // that.
  RunResult json = decide({"--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"op\": \"decide\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"blocking\": 1,\n  \"warnings\": 0"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"dependencies/left-pad\""), std::string::npos) << json.out;
  // The JSON call before this one counted as having said it, so the same change moves from
  // blocking to warning.
  RunResult told = decide({"--json"});
  EXPECT_EQ(told.status, 0);
  EXPECT_NE(told.out.find("\"blocking\": 0,\n  \"warnings\": 1"), std::string::npos) << told.out;

  // Three dismissals are exactly the number after which a kind is only recorded.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(decide({"--dismiss", "dependency"}).status, 0);
  RunResult demoted = decide();
  EXPECT_EQ(demoted.status, 0);
  // A name planted in the manifest reaches the terminal escaped.
  EXPECT_EQ(demoted.out.find('\x1b'), std::string::npos) << demoted.out;
  // The expected text stops at "pad" because the escaped form of the control character comes next.
  EXPECT_TRUE(
      demoted.out.starts_with("・This kind (dependency) has been waved through 3 times. Recording only.\n"
                              "  A dependency was added: dependencies/left-pad, dependencies/pad"))
      << demoted.out;
}

TEST(DecideCommandErrors, AStoreThatCannotBeOpenedFailsTheDismissal) {
  TestRepo repo;
  // A plain file takes the name of the store's folder, so nothing can be created beneath it.
  repo.write(".gantrywell", "a file where the folder should be");
  repo.commit("start");
  RunResult r = run_on("decide", repo, {"--dismiss", "auth"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  EXPECT_NE(r.err.find("store error"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace gw::cli
