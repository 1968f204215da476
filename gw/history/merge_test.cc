/*
 * Builds small repositories with the git command line, merges two of their branches through
 * `merge_revisions`, and checks the conflict list and the merged contents. `Branches` sets up the
 * usual three commits: a base and two branches that each edit it. The scenarios then read results
 * back with `merged_file`, whose data comes from the handle kept inside the `MergeResult`. Several
 * tests compare git's object counts before and after, since the merge must leave the repository as
 * it found it. Configuration is set between merges, which works because every merge reads the
 * settings again.
 */
#include "gw/history/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gw/history/test_repo.h"

namespace gw::history {
namespace {

using testing::TestRepo;

// Ten short lines, so edits to "two" and "nine" are far enough apart to blend. One changed line
// also leaves the file similar enough to pass the merge's rename threshold of 50.
const std::string kLines = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n";

// Replaces the first occurrence only. `from` must occur in the text: otherwise `find` gives `npos`
// and `replace` throws `std::out_of_range`.
std::string with_line(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// A repository with a base commit on main and two branches "a" and "b" made
// from it by the given edits.
class Branches {
 public:
  using Edit = std::function<void(TestRepo&)>;
  // Both edits start from main, so the base commit is the merge base of "a" and "b" and neither
  // branch sees the other's edit.
  Branches(const Edit& base, const Edit& on_a, const Edit& on_b) {
    base(repo);
    repo.commit("base");
    for (auto [name, edit] : {std::pair{"a", &on_a}, std::pair{"b", &on_b}}) {
      repo.git({"checkout", "-q", "-b", name, "main"});
      (*edit)(repo);
      // Stages new files and deletions too, so an edit can simply write or remove files.
      repo.git({"add", "-A"});
      // `--allow-empty` lets an edit that changes nothing still produce a commit; git would refuse
      // it otherwise.
      repo.git({"commit", "-q", "--allow-empty", "-m", name});
    }
    // Leaves HEAD on the base commit. Tests rely on this when they merge "HEAD" or check out "a"
    // in a linked work tree.
    repo.git({"checkout", "-q", "main"});
  }
  // The handle opened here closes on return. The result stays usable because it owns the separate
  // handle the merge ran on.
  std::optional<MergeResult> merge(const std::string& a = "a", const std::string& b = "b") {
    Repository handle = open_repository(repo.dir());
    return merge_revisions(handle.get(), a, b);
  }
  // Git's own count of loose and packed objects; a blob or tree written by the merge would change
  // the text.
  std::string objects() const { return repo.git({"count-objects", "-v"}); }
  TestRepo repo;
};

void base_file(TestRepo& r) { r.write("f.txt", kLines); }

// `conflicts` is compared as a whole list, so both its order and the number of entries matter.
struct Case {
  const char* name;
  Branches::Edit on_a;
  Branches::Edit on_b;
  std::vector<std::string> conflicts;
};

// The rename cases check how several index entries become one name. When f.txt goes to left.txt on
// one side and right.txt on the other, the rename records tie the paths together and our new path,
// left.txt, names the group. If only one side moved the file, that side's new path is used,
// whether it is ours or theirs.
TEST(MergeRevisions, ListsWhatGitLeavesUnresolved) {
  std::vector<Case> cases = {
      {"same lines", [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO-a")); },
       [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO-b")); }, {"f.txt"}},
      {"different parts", [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO")); },
       [](TestRepo& r) { r.write("f.txt", with_line(kLines, "nine", "NINE")); }, {}},
      {"modify against delete", [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO")); },
       [](TestRepo& r) { r.remove("f.txt"); }, {"f.txt"}},
      {"add on both sides", [](TestRepo& r) { r.write("g.txt", "from a\n"); },
       [](TestRepo& r) { r.write("g.txt", "from b\n"); }, {"g.txt"}},
      {"same addition on both sides", [](TestRepo& r) { r.write("g.txt", "same\n"); },
       [](TestRepo& r) { r.write("g.txt", "same\n"); }, {}},
      {"rename against modify", [](TestRepo& r) { r.git({"mv", "f.txt", "moved.txt"}); },
       [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO")); }, {}},
      {"renamed apart on both sides", [](TestRepo& r) { r.git({"mv", "f.txt", "left.txt"}); },
       [](TestRepo& r) { r.git({"mv", "f.txt", "right.txt"}); }, {"left.txt"}},
      {"moved and edited against edited",
       [](TestRepo& r) {
         // The edit comes before the move, so the changed text travels to moved.txt; writing f.txt
         // afterwards would bring the old path back.
         r.write("f.txt", with_line(kLines, "two", "TWO-a"));
         r.git({"mv", "f.txt", "moved.txt"});
       },
       [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO-b")); }, {"moved.txt"}},
      {"edited against moved and edited", [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO-a")); },
       [](TestRepo& r) {
         r.write("f.txt", with_line(kLines, "two", "TWO-b"));
         r.git({"mv", "f.txt", "moved.txt"});
       },
       {"moved.txt"}},
      {"rename against delete", [](TestRepo& r) { r.git({"mv", "f.txt", "moved.txt"}); },
       [](TestRepo& r) { r.remove("f.txt"); }, {"moved.txt"}},
      {"file against folder", [](TestRepo& r) { r.write("d", "a file\n"); },
       [](TestRepo& r) { r.write("d/x.txt", "in a folder\n"); }, {"d"}},
      {"nothing on either side", [](TestRepo&) {}, [](TestRepo&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Branches br(base_file, c.on_a, c.on_b);
    // Taken after the fixture has made its commits, so a difference can only come from the merge.
    std::string before = br.objects();
    auto merged = br.merge();
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->conflict_paths, c.conflicts);
    EXPECT_EQ(br.objects(), before) << "the merge wrote into the repository";
  }
}

// Line "two" conflicts while "nine" changes on one side only, so the merged text must hold both a
// marked conflict and a blended edit.
TEST(MergeRevisions, MergedTreeHoldsTheBlendAndTheMarkers) {
  Branches br(base_file, [](TestRepo& r) {
    r.write("f.txt", with_line(with_line(kLines, "two", "TWO-a"), "nine", "NINE"));
  }, [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO-b")); });
  auto merged = br.merge();
  ASSERT_TRUE(merged.has_value());
  std::optional<std::string> text = merged_file(*merged, "f.txt");
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("<<<<<<< f.txt\nTWO-a\n=======\nTWO-b\n>>>>>>> f.txt\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("NINE"), std::string::npos);
  EXPECT_EQ(text->find("|||||||"), std::string::npos);
  // No branch names in the markers.
  EXPECT_EQ(text->find("<<<<<<< a"), std::string::npos);
  EXPECT_EQ(merged_file(*merged, "missing.txt"), std::nullopt);
  EXPECT_EQ(merged_file(*merged, ""), std::nullopt);

  // The diff3 style changes the markers, not the list.
  br.repo.git({"config", "merge.conflictStyle", "diff3"});
  // The second merge picks up the new style, which adds the ancestor's line "two" between the two
  // sides.
  auto diff3 = br.merge();
  ASSERT_TRUE(diff3.has_value());
  EXPECT_EQ(diff3->conflict_paths, merged->conflict_paths);
  EXPECT_NE(merged_file(*diff3, "f.txt")->find("||||||| f.txt\ntwo\n"), std::string::npos);
  br.repo.git({"config", "merge.conflictStyle", "zdiff3"});
  EXPECT_TRUE(br.merge().has_value());
  // An unknown style makes the whole merge give none instead of falling back to the default
  // markers.
  br.repo.git({"config", "merge.conflictStyle", "sideways"});
  EXPECT_EQ(br.merge(), std::nullopt);
}

TEST(MergeRevisions, MergedObjectsStayOutOfTheRepository) {
  // Each side changes a different line, so the blended tree matches neither branch's tree and is
  // not already stored in the repository.
  Branches br(base_file, [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO")); },
              [](TestRepo& r) { r.write("f.txt", with_line(kLines, "nine", "NINE")); });
  std::string before = br.objects();
  auto merged = br.merge();
  ASSERT_TRUE(merged.has_value());
  EXPECT_TRUE(merged->conflict_paths.empty());
  // `git_oid_fmt` writes exactly this many characters and no terminator, so the string is sized
  // beforehand.
  std::string tree(GIT_OID_HEXSZ, '0');
  git_oid_fmt(tree.data(), &merged->merged_tree);
  // The merged tree exists only in the merge's own handle.
  EXPECT_THROW(br.repo.git({"cat-file", "-e", tree}), std::runtime_error);
  EXPECT_EQ(merged_file(*merged, "f.txt"), with_line(with_line(kLines, "two", "TWO"), "nine", "NINE"));
  EXPECT_EQ(br.objects(), before);
}

TEST(MergeRevisions, FromALinkedWorkTree) {
  Branches br(base_file, [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO-a")); },
              [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO-b")); });
  testing::TempDir place;
  std::string linked = (place.dir() / "linked").string();
  // Git refuses to check out a branch that is in use elsewhere; "a" is free because the fixture
  // ended on main.
  br.repo.git({"worktree", "add", "-q", linked, "a"});
  Repository handle = open_repository(linked);
  // HEAD must resolve in the linked work tree, where it is "a". The main work tree's HEAD is the
  // base commit, and merging that with "b" would give no conflict.
  auto merged = merge_revisions(handle.get(), "HEAD", "b");
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->conflict_paths, std::vector<std::string>{"f.txt"});
}

TEST(MergeRevisions, CrissCrossHistoryMergesThroughAVirtualBase) {
  TestRepo repo;
  repo.write("f.txt", kLines);
  repo.commit("base");
  repo.git({"checkout", "-q", "-b", "a"});
  repo.write("f.txt", with_line(kLines, "one", "ONE"));
  repo.commit("a1");
  repo.git({"checkout", "-q", "-b", "b", "main"});
  repo.write("f.txt", with_line(kLines, "ten", "TEN"));
  repo.commit("b1");
  std::string b1 = repo.rev("HEAD");
  repo.git({"checkout", "-q", "a"});
  repo.git({"merge", "-q", "--no-edit", "--no-ff", b1});
  repo.git({"checkout", "-q", "b"});
  // Merges a1, the first parent of a's new merge commit, instead of a's tip. Both a1 and b1 are
  // then best common ancestors of the branches; merging the tip would leave only one.
  repo.git({"merge", "-q", "--no-edit", "--no-ff", repo.rev("a~1")});
  repo.git({"checkout", "-q", "a"});
  // Keeps ONE and TEN from the earlier merge, so a2 changes nothing but line five.
  repo.write("f.txt", with_line(with_line(with_line(kLines, "one", "ONE"), "ten", "TEN"), "five", "FIVE"));
  repo.commit("a2");
  std::string before = repo.git({"count-objects", "-v"});
  Repository handle = open_repository(repo.dir());
  auto merged = merge_revisions(handle.get(), "a", "b");
  ASSERT_TRUE(merged.has_value());
  EXPECT_TRUE(merged->conflict_paths.empty());
  EXPECT_EQ(repo.git({"count-objects", "-v"}), before);
}

TEST(MergeRevisions, AncestorsAndSameCommitsMergeCleanly) {
  Branches br(base_file, [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO")); },
              [](TestRepo&) {});
  // In each pair one commit is the merge base itself, so only one side can differ from it. "a~1"
  // and "HEAD" both name the base commit.
  for (auto [a, b] : {std::pair{"a", "a"}, std::pair{"main", "a"}, std::pair{"a", "main"}, std::pair{"a~1", "HEAD"}}) {
    auto merged = br.merge(a, b);
    ASSERT_TRUE(merged.has_value()) << a << " " << b;
    EXPECT_TRUE(merged->conflict_paths.empty());
  }
}

TEST(MergeRevisions, NoneForWhatCannotBeMerged) {
  Branches br(base_file, [](TestRepo& r) { r.write("f.txt", "a\n"); }, [](TestRepo& r) { r.write("f.txt", "b\n"); });
  // Unrelated histories: an orphan branch shares nothing with main.
  br.repo.git({"checkout", "-q", "--orphan", "lonely"});
  // An orphan checkout keeps the previous branch's index and files, so they are cleared before the
  // new root commit.
  br.repo.git({"rm", "-q", "-rf", "."});
  br.repo.write("f.txt", "alone\n");
  br.repo.commit("lonely");
  br.repo.git({"checkout", "-q", "main"});
  EXPECT_EQ(br.merge("a", "lonely"), std::nullopt);
  EXPECT_EQ(br.merge("nope", "b"), std::nullopt);
  EXPECT_EQ(br.merge("a", ""), std::nullopt);
  // This resolves to a tree, which does not lead to a commit.
  EXPECT_EQ(br.merge("a", "main^{tree}"), std::nullopt);
  EXPECT_EQ(br.merge("a", "a..b"), std::nullopt);
  br.repo.git({"config", "merge.renames", "sometimes"});
  EXPECT_EQ(br.merge(), std::nullopt);
  // Makes the renames key valid again, so the next failure can only come from the limit. The
  // conflict between "a" and "b" would not itself give none.
  br.repo.git({"config", "merge.renames", "false"});
  br.repo.git({"config", "merge.renameLimit", "many"});
  EXPECT_EQ(br.merge(), std::nullopt);
  Repository none;
  EXPECT_EQ(merge_revisions(none.get(), "a", "b"), std::nullopt);
}

// The rows cover the default, each key alone, "copies" counting as true, and `merge.renames`
// winning over `diff.renames`.
TEST(MergeRevisions, RenameTrackingFollowsTheConfiguration) {
  // With renames tracked, a rename against a modification merges cleanly;
  // without, the rename is a deletion that meets the modification.
  auto rename_vs_modify = [] {
    return Branches(base_file, [](TestRepo& r) { r.git({"mv", "f.txt", "moved.txt"}); },
                    [](TestRepo& r) { r.write("f.txt", with_line(kLines, "two", "TWO")); });
  };
  struct Setting {
    std::vector<std::pair<std::string, std::string>> config;
    bool clean;
  };
  std::vector<Setting> settings = {
      {{}, true},
      {{{"diff.renames", "false"}}, false},
      {{{"diff.renames", "copies"}}, true},
      {{{"diff.renames", "false"}, {"merge.renames", "true"}}, true},
      {{{"merge.renames", "false"}}, false},
  };
  for (const Setting& s : settings) {
    // A new repository per row keeps one row's keys from leaking into the next.
    Branches br = rename_vs_modify();
    for (const auto& [key, value] : s.config) br.repo.git({"config", key, value});
    auto merged = br.merge();
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->conflict_paths.empty(), s.clean) << ::testing::PrintToString(s.config);
    if (s.clean) {
      EXPECT_EQ(merged_file(*merged, "moved.txt"), with_line(kLines, "two", "TWO"));
    }
  }
}

}  // namespace
}  // namespace gw::history
