/*
 * Checks the history walk and its two text helpers against expected results. The text tests are
 * tables of inputs and answers; the walk tests build a small scratch repository with TestRepo, run
 * history_walk on it through walk_of and compare ids, paths, times and counters. Explicit commit
 * times are given where a test depends on order, cut-off or the time range, so the expected
 * numbers can be read off the setup.
 */
#include "gw/history/walk.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/history/source_paths.h"
#include "gw/history/test_repo.h"

namespace gw::history {
namespace {

using testing::TempDir;
using testing::TestRepo;
using Paths = std::vector<std::string>;

// Starts from the default options, so the source extensions stay in force and a test varies only
// the step limit and the cut-off.
WalkOptions sources(uint64_t max = 20000, int64_t cutoff = 0) {
  WalkOptions o = default_walk_options();
  o.max_commits = max;
  o.cutoff = cutoff;
  return o;
}

// For tests that expect a walk: no repository or an error is recorded as a failure and an empty
// walk is returned. Callers that index into the commits therefore check the size first.
HistoryWalk walk_of(const TestRepo& repo, const WalkOptions& options) {
  auto answer = history_walk(repo.dir(), options);
  if (!answer || !answer->has_value()) {
    ADD_FAILURE() << "walk failed";
    return {};
  }
  return **answer;
}

std::vector<std::string> ids(const HistoryWalk& walk) {
  std::vector<std::string> out;
  for (const CommitTouch& c : walk.commits) out.push_back(c.id);
  return out;
}

TEST(CommitSummary, SubjectAsGitFormsIt) {
  struct Case {
    const char* message;
    const char* summary;
  };
  // The cases cover trailing white space before a line break, blank lines before the subject, a
  // line of spaces ending the subject as an empty one does, and input without a newline. In the
  // "one" case, tab and carriage return go, while the two leading spaces of the next line stay
  // behind the joining space.
  const Case cases[] = {
      {"Add parser\n", "Add parser"},
      {"Add parser\n\nBody text\nmore\n", "Add parser"},
      {"First line  \nsecond line\n\nbody", "First line second line"},
      {"one\t\r\n  two\n", "one   two"},
      {"\n\n  padded subject  \n", "padded subject"},
      {"a\n   \nb", "a"},
      {"", ""},
      {"single", "single"},
  };
  for (const Case& c : cases) EXPECT_EQ(commit_summary(c.message), c.summary) << c.message;
}

TEST(CommitSummary, RevertMarks) {
  struct Case {
    const char* summary;
    bool revert;
  };
  // The word has to be followed by a space at the very start, which rules out "revert:" and
  // "Reverted", and its case matters beyond the first letter. The longer phrase counts anywhere in
  // the summary.
  const Case cases[] = {
      {"Revert \"Add parser\"", true},
      {"revert the parser", true},
      {"revert: the parser", false},
      {"Reverted the parser", false},
      {"This reverts commit 0123456789abcdef", true},
      {"Fix: This reverts commit abc", true},
      {"REVERT parser", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_revert_summary(c.summary), c.revert) << c.summary;
}

TEST(HistoryWalk, OneCommitListsItsSourcePaths) {
  TestRepo repo;
  repo.write("src/a.ts", "a\n");
  repo.write("README.md", "r\n");
  std::string id = repo.commit("start", 1000);
  HistoryWalk walk = walk_of(repo, sources());
  ASSERT_EQ(walk.commits.size(), 1u);
  const CommitTouch& c = walk.commits[0];
  EXPECT_EQ(c.id, id);
  EXPECT_EQ(c.summary, "start");
  // README.md has no source extension, and the folder src has none either, so one path remains of
  // the three that changed.
  EXPECT_EQ(c.paths, Paths{"src/a.ts"});
  EXPECT_EQ(c.parent, std::nullopt);
  EXPECT_EQ(c.time, 1000);
  EXPECT_FALSE(c.revert);
  EXPECT_EQ(walk.scanned, 1u);
  EXPECT_EQ(walk.oldest, 1000);
  EXPECT_EQ(walk.newest, 1000);
}

// The counters have different scopes: scanned includes the README commit, while oldest and newest
// cover listed commits only. That is why newest is 100 and not 500.
TEST(HistoryWalk, CommitsWithoutSourcesAreScannedNotListed) {
  TestRepo repo;
  repo.write("src/a.ts", "a\n");
  std::string first = repo.commit("first", 100);
  repo.write("README.md", "r\n");
  repo.commit("docs", 500);
  HistoryWalk walk = walk_of(repo, sources());
  EXPECT_EQ(ids(walk), Paths{first});
  EXPECT_EQ(walk.scanned, 2u);
  EXPECT_EQ(walk.oldest, 100);
  EXPECT_EQ(walk.newest, 100);
  ASSERT_EQ(walk.commits.size(), 1u);

  // One step that reads a commit without sources lists nothing.
  HistoryWalk one = walk_of(repo, sources(1));
  EXPECT_TRUE(one.commits.empty());
  EXPECT_EQ(one.scanned, 1u);

  // With no steps the loop does not run, yet the call still succeeds and the time range stays at
  // 0.
  HistoryWalk zero = walk_of(repo, sources(0));
  EXPECT_TRUE(zero.commits.empty());
  EXPECT_EQ(zero.scanned, 0u);
  EXPECT_EQ(zero.oldest, 0);
}

TEST(HistoryWalk, BreadthFirstFromHeadNotByDate) {
  // Dates run against the graph: a date-ordered walk would list the side
  // branch's deep commit before the main line's parent.
  TestRepo repo;
  repo.write("base.ts", "0\n");
  std::string base = repo.commit("base", 1000);
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("s1.ts", "1\n");
  std::string s1 = repo.commit("s1", 9000);
  repo.write("s2.ts", "2\n");
  std::string s2 = repo.commit("s2", 9500);
  repo.git({"checkout", "-q", "main"});
  repo.write("m1.ts", "1\n");
  std::string m1 = repo.commit("m1", 2000);
  std::string merge = repo.merge("side", "merge side");

  HistoryWalk walk = walk_of(repo, sources());
  // HEAD, its parents in order (m1, s2), then their parents (base, s1).
  EXPECT_EQ(ids(walk), (Paths{merge, m1, s2, base, s1}));
  // The merge is compared with its first parent only.
  EXPECT_EQ(walk.commits[0].paths, (Paths{"s1.ts", "s2.ts"}));
  EXPECT_EQ(walk.commits[0].parent, m1);
  EXPECT_EQ(walk.oldest, 1000);
  // The newest time comes from s2 on the side branch, not from HEAD: the range covers all listed
  // commits whatever their position.
  EXPECT_EQ(walk.newest, 9500);
}

TEST(HistoryWalk, MergeTakingTheFirstParentUnchangedListsNothing) {
  TestRepo repo;
  repo.write("a.ts", "0\n");
  repo.commit("base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("b.ts", "b\n");
  repo.commit("side");
  repo.git({"checkout", "-q", "main"});
  repo.write("a.ts", "1\n");
  std::string m = repo.commit("main");
  // The "ours" strategy records side as a parent but keeps main's tree, so the merge equals its
  // first parent and has no changed paths.
  repo.git({"merge", "-q", "--no-ff", "-s", "ours", "-m", "keep ours", "side"});
  HistoryWalk walk = walk_of(repo, sources());
  // Four commits are read, among them the merge; only the other three are listed, which puts m
  // first.
  EXPECT_EQ(walk.scanned, 4u);
  ASSERT_EQ(walk.commits.size(), 3u);
  EXPECT_EQ(walk.commits[0].id, m);
}

TEST(HistoryWalk, RenamesFiltersAndRevertFlags) {
  TestRepo repo;
  std::string body;
  // Several lines of shared text make old.ts and a.ts alike but not identical, so the move of
  // old.ts has one exact source.
  for (int i = 0; i < 10; ++i) body += fmt::format("export const v{} = {};\n", i, i);
  repo.write("src/old.ts", body);
  repo.write("src/a.ts", body + "// a\n");
  repo.write("src/types.d.ts", "declare const x: number;\n");
  repo.write("py", "not a source\n");
  repo.write("widgets.ts/readme", "a folder with a source extension\n");
  repo.write("SRC/A.TS", "x\n");
  repo.write("src/lib.rs", "fn x() {}\n");
  repo.write("app/main.py", "x = 1\n");
  repo.commit("start");
  repo.git({"mv", "src/old.ts", "src/new.ts"});
  repo.commit("move");
  repo.git({"mv", "src/a.ts", "src/a.js"});
  repo.commit("Revert \"something\"\n\nbody");
  repo.write("src/lib.rs", "fn y() {}\n");
  repo.commit("fix\n\nThis reverts commit 0123456.");
  repo.write("app/main.py", "x = 2\n");
  repo.commit("This reverts commit 89abcdef");

  HistoryWalk walk = walk_of(repo, sources());
  // The history is a straight line, so index 0 is the commit made last and index 4 is "start".
  ASSERT_EQ(walk.commits.size(), 5u);
  EXPECT_EQ(walk.commits[0].paths, Paths{"app/main.py"});
  EXPECT_TRUE(walk.commits[0].revert);
  EXPECT_EQ(walk.commits[1].paths, Paths{"src/lib.rs"});
  EXPECT_FALSE(walk.commits[1].revert);  // only the summary is read
  // A moved file appears under its new name only; src/a.ts is absent although it was deleted in
  // this commit.
  EXPECT_EQ(walk.commits[2].paths, Paths{"src/a.js"});
  EXPECT_TRUE(walk.commits[2].revert);
  EXPECT_EQ(walk.commits[2].summary, "Revert \"something\"");
  EXPECT_EQ(walk.commits[3].paths, Paths{"src/new.ts"});
  // The declaration file, the bare name "py" and the upper-case SRC/A.TS do not count. The folder
  // widgets.ts does, since the filter looks at names and is given folders as well, while its
  // readme is left out.
  EXPECT_EQ(walk.commits[4].paths, (Paths{"app/main.py", "src/a.ts", "src/lib.rs", "src/old.ts", "widgets.ts"}));
  EXPECT_EQ(walk.commits[3].parent, walk.commits[4].id);

  // Without extensions every path counts, folders included.
  WalkOptions every = sources();
  every.extensions.clear();
  HistoryWalk all = walk_of(repo, every);
  // The file left src and also arrived there, yet the folder is listed once.
  EXPECT_EQ(all.commits[3].paths, (Paths{"src", "src/new.ts"}));
}

// The commits have the times 1000, 2000, 3000 and 4000. A cut-off of 2000 keeps the commit at
// exactly that time and ends at the one of 1000, which is not counted as scanned. A cut-off of
// 4001 already ends at HEAD, and 0 switches the check off.
TEST(HistoryWalk, CutoffEndsTheWalk) {
  TestRepo repo;
  for (int i = 0; i < 4; ++i) {
    repo.write("a.ts", fmt::format("{}", i));
    repo.commit(fmt::format("c{}", i), 1000 * (i + 1));
  }
  HistoryWalk walk = walk_of(repo, sources(20000, 2000));
  EXPECT_EQ(walk.commits.size(), 3u);
  EXPECT_EQ(walk.scanned, 3u);
  EXPECT_EQ(walk.oldest, 2000);
  HistoryWalk none = walk_of(repo, sources(20000, 4001));
  EXPECT_TRUE(none.commits.empty());
  EXPECT_EQ(none.scanned, 0u);
  EXPECT_EQ(walk_of(repo, sources(20000, 0)).commits.size(), 4u);
  EXPECT_EQ(walk_of(repo, sources(2)).commits.size(), 2u);
}

// The two cases must stay distinct: no repository gives no answer at all, while a repository
// without commits gives a successful, empty walk.
TEST(HistoryWalk, NoRepositoryAndNoCommits) {
  TempDir outside;
  EXPECT_FALSE(history_walk(outside.dir(), sources()).has_value());
  TestRepo repo;
  auto answer = history_walk(repo.dir(), sources());
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_TRUE((*answer)->commits.empty());
  EXPECT_EQ((*answer)->scanned, 0u);
}

TEST(HistoryWalk, BrokenHeadCannotWalk) {
  TestRepo repo;
  repo.write("a.ts", "a\n");
  repo.commit("first");
  // Points main at a well-formed id that no object in the repository has. HEAD then has a target
  // but no commit behind it, which must be reported as an error and not taken for an empty
  // repository.
  repo.write(".git/refs/heads/main", "0123456789012345678901234567890123456789\n");
  auto answer = history_walk(repo.dir(), sources());
  ASSERT_TRUE(answer);
  ASSERT_FALSE(answer->has_value());
  EXPECT_TRUE(answer->error().starts_with("cannot walk history: ")) << answer->error();
}

}  // namespace
}  // namespace gw::history
