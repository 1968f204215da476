/*
 * Tests worktree_status and changed_paths, mostly by asking git the same question and comparing
 * the sorted answers. The helpers at the top turn git's output into the form the library returns:
 * repository paths in byte order without repeats, with changed folders added for tree comparisons.
 * Fixture tests cover uncommitted changes and the fallback to the last commit, and the later ones
 * compare revisions, first on a built example and then on a random history.
 */
#include "gw/history/diff.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "gw/history/source_paths.h"
#include "gw/history/test_repo.h"

namespace gw::history {
namespace {

using testing::TempDir;
using testing::TestRepo;
using Paths = std::vector<std::string>;

// Every path field of `git status --porcelain -z`, renames contributing both names.
Paths porcelain_paths(const std::string& out) {
  Paths paths;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\0', pos);
    std::string entry = out.substr(pos, end - pos);
    pos = end + 1;
    // Two status letters and a space stand before the path, so "M  src/a.ts" gives "src/a.ts".
    paths.push_back(entry.substr(3));
    // With -z a rename or copy is followed by its old name as a separate field. That field has no
    // status letters, so it is taken whole; reading it as an entry would cut off three characters.
    if (entry[0] == 'R' || entry[0] == 'C') {
      end = out.find('\0', pos);
      paths.push_back(out.substr(pos, end - pos));
      pos = end + 1;
    }
  }
  sort_unique(paths);
  return paths;
}

Paths lines(const std::string& out) {
  Paths paths;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    // The last line may lack its newline; without this step pos would wrap around and the loop
    // would start over.
    if (end == std::string::npos) end = out.size();
    if (end > pos) paths.push_back(out.substr(pos, end - pos));
    pos = end + 1;
  }
  sort_unique(paths);
  return paths;
}

Paths sources(Paths paths) {
  // Erasing keeps the order, so sorted input stays sorted.
  std::erase_if(paths, [](const std::string& p) { return !is_source_path(p); });
  return paths;
}

// git's own comparison of two commits, as this library reports it: each
// changed file (a rename by its new name) with the folders above it, and the
// folders a renamed file left.
Paths git_changes_with_folders(const TestRepo& repo, const std::string& from, const std::string& to,
                               int* renames) {
  Paths out;
  auto add_folders = [&](const std::string& path) {
    // Each slash ends one folder: "src/lib/x.ts" adds "src" and "src/lib". The top folder is not
    // listed.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      out.push_back(path.substr(0, slash));
  };
  for (const std::string& line : lines(repo.git({"diff-tree", "-r", "-M", "--name-status", from, to}))) {
    // A plain line is "M", tab, path, and a rename is "R100", tab, old name, tab, new name, so the
    // text after the last tab is the current path in both forms.
    size_t last_tab = line.rfind('\t');
    std::string path = line.substr(last_tab + 1);
    out.push_back(path);
    add_folders(path);
    if (line[0] == 'R') {
      ++*renames;
      size_t first_tab = line.find('\t');
      // The folder a file left has changed too, though the old file name is not reported. Moving
      // b/long.ts to c/long.ts therefore lists "b".
      add_folders(line.substr(first_tab + 1, last_tab - first_tab - 1));
    }
  }
  sort_unique(out);
  return out;
}

// Gives each test its own repository with two commits and a clean tree. The second commit edits
// src/a.ts and README.md and adds lib/d.ts, so the fallback yields lib/d.ts and src/a.ts when only
// sources are wanted. GoogleTest builds a new fixture for every test, so a test may change the
// repository freely.
class WorktreeStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write(".gitignore", "*.log\nbuild/\n");
    repo.write("src/a.ts", "export const a = 1;\n");
    repo.write("src/b.rs", "pub fn b() {}\n");
    repo.write("src/c.py", "def c(): pass\n");
    repo.write("README.md", "readme\n");
    repo.write("docs/guide.md", "guide\n");
    first = repo.commit("first");
    repo.write("src/a.ts", "export const a = 2;\n");
    repo.write("lib/d.ts", "export const d = 1;\n");
    repo.write("README.md", "readme 2\n");
    second = repo.commit("second");
  }
  // With `all`, git names every file of a new folder, as worktree_status does; its default would
  // give one entry such as "feature/".
  Paths git_status(bool all = false) {
    return porcelain_paths(all ? repo.git({"status", "--porcelain", "-z", "-uall"})
                               : repo.git({"status", "--porcelain", "-z"}));
  }
  TestRepo repo;
  std::string first, second;
};

TEST_F(WorktreeStatus, UncommittedPathsMatchGitStatus) {
  repo.write("src/a.ts", "export const a = 3;\n");          // modified, unstaged
  repo.remove("src/c.py");                                   // deleted
  repo.write("src/new.ts", "export const n = 1;\n");
  repo.git({"add", "src/new.ts"});                           // staged addition
  repo.write("src/b.rs", "pub fn b() { 1 }\n");
  repo.git({"add", "src/b.rs"});
  // This file differs both between HEAD and index and between index and working tree, so its path
  // is collected twice and must come out once.
  repo.write("src/b.rs", "pub fn b() { 2 }\n");              // staged and changed again
  // The status is taken without rename detection, so the move arrives as a deletion and an
  // addition. Both names are expected, which is why porcelain_paths keeps the old one.
  repo.git({"mv", "docs/guide.md", "docs/manual.md"});       // staged rename
  repo.write("notes.txt", "n\n");                            // untracked file
  repo.write("feature/x.ts", "export const x = 1;\n");       // untracked folder
  repo.write("feature/deep/y.py", "y = 1\n");
  repo.write("trace.log", "ignored\n");                      // ignored
  repo.write("build/out.js", "ignored\n");

  auto all = worktree_status(repo.dir(), false);
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->working);
  EXPECT_EQ(all->base_label, "HEAD");
  EXPECT_EQ(all->base_rev, "HEAD");
  // A new folder is looked into: its files are listed, not the folder alone.
  EXPECT_EQ(all->paths, git_status(true));
  EXPECT_EQ(std::find(all->paths.begin(), all->paths.end(), "feature/"), all->paths.end());
  EXPECT_NE(std::find(all->paths.begin(), all->paths.end(), "feature/deep/y.py"), all->paths.end());

  // Only sources wanted: the new folder is looked into, so its files count.
  auto src = worktree_status(repo.dir(), true);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->paths, sources(git_status(true)));
  // sources() uses the same is_source_path as the code under test, so this literal list is what
  // pins down which files count as sources.
  EXPECT_EQ(src->paths, (Paths{"feature/deep/y.py", "feature/x.ts", "src/a.ts", "src/b.rs", "src/c.py", "src/new.ts"}));

  repo.git({"config", "status.showUntrackedFiles", "all"});
  EXPECT_EQ(worktree_status(repo.dir(), false)->paths, git_status(true));

  // "no" hides the files below feature/, but src/new.ts stays because it is staged.
  repo.git({"config", "status.showUntrackedFiles", "no"});
  auto none_untracked = worktree_status(repo.dir(), true);
  EXPECT_EQ(none_untracked->paths, sources(porcelain_paths(repo.git({"status", "--porcelain", "-z", "-uno"}))));
}

TEST_F(WorktreeStatus, NewFolderOfSourcesIsAChangeUnderDefaultSettings) {
  repo.write("feature/a.ts", "export const a = 1;\n");
  // If the folder arrived as "feature/", the source filter would drop it and the tree would pass
  // for clean.
  auto set = worktree_status(repo.dir(), true);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->working);
  EXPECT_EQ(set->paths, Paths{"feature/a.ts"});
  EXPECT_EQ(worktree_status(repo.dir(), false)->paths, Paths{"feature/a.ts"});
}

TEST_F(WorktreeStatus, CleanTreeFallsBackToTheLastCommit) {
  auto set = worktree_status(repo.dir(), true);
  ASSERT_TRUE(set);
  EXPECT_FALSE(set->working);
  EXPECT_EQ(set->base_rev, first);
  EXPECT_EQ(set->base_label, first.substr(0, 7));
  EXPECT_EQ(set->paths, (Paths{"lib/d.ts", "src/a.ts"}));

  // A change to no source counts as clean when only sources are wanted.
  repo.write("README.md", "readme 3\n");
  set = worktree_status(repo.dir(), true);
  ASSERT_TRUE(set);
  EXPECT_FALSE(set->working);
  EXPECT_EQ(set->paths, (Paths{"lib/d.ts", "src/a.ts"}));
  EXPECT_EQ(worktree_status(repo.dir(), false)->paths, Paths{"README.md"});

  // A setting git refuses leaves the status unusable: nothing uncommitted.
  repo.git({"config", "status.showUntrackedFiles", "sometimes"});
  // README.md is still modified here, but with no usable setting no uncommitted path is collected,
  // so the answer comes from the last commit and `working` is false.
  EXPECT_FALSE(worktree_status(repo.dir(), false)->working);
}

TEST_F(WorktreeStatus, MergeCommitIsComparedWithItsFirstParent) {
  repo.git({"checkout", "-q", "-b", "side", first});
  repo.write("side/s.rs", "pub fn s() {}\n");
  repo.commit("side");
  repo.git({"checkout", "-q", "main"});
  // Main's own commit is the first parent, so only what the side branch brought in counts.
  // Measured against the other parent, the files of the second commit would show up instead.
  std::string merge = repo.merge("side", "merge side");
  auto set = worktree_status(repo.dir(), true);
  ASSERT_TRUE(set);
  EXPECT_FALSE(set->working);
  EXPECT_EQ(set->base_rev, second);
  EXPECT_EQ(set->base_label, second.substr(0, 7));
  EXPECT_EQ(set->paths, sources(lines(repo.git({"diff-tree", "-r", "-M", "--name-only", second, merge}))));
  EXPECT_EQ(set->paths, Paths{"side/s.rs"});
}

TEST_F(WorktreeStatus, ProjectBelowTheTopSeesTheWholeRepository) {
  repo.write("docs/guide.md", "changed\n");
  repo.write("src/a.ts", "export const a = 9;\n");
  // The folder only serves to find the repository. Both changes lie outside lib/ and are still
  // reported, relative to the top.
  auto set = worktree_status(repo.dir() / "lib", false);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->working);
  EXPECT_EQ(set->paths, (Paths{"docs/guide.md", "src/a.ts"}));
}

TEST(WorktreeStatusEdges, RootCommitUnbornHeadAndNoRepository) {
  {
    TestRepo repo;
    // Before the first commit an untracked file is still an uncommitted change. Once it is
    // committed the tree is clean, and a root commit has no parent to compare with, so the answer
    // is none.
    repo.write("a.ts", "a\n");
    auto set = worktree_status(repo.dir(), true);
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->working);
    EXPECT_EQ(set->paths, Paths{"a.ts"});
    EXPECT_EQ(set->base_rev, "HEAD");
    repo.commit("root");
    EXPECT_EQ(worktree_status(repo.dir(), true), std::nullopt);
  }
  {
    TestRepo repo;  // no commit and nothing to report
    EXPECT_EQ(worktree_status(repo.dir(), false), std::nullopt);
  }
  TempDir outside;
  EXPECT_EQ(worktree_status(outside.dir(), false), std::nullopt);
}

TEST(ChangedPaths, FoldersRenamesAndMissingRevisions) {
  TestRepo repo;
  std::string body;
  // The twenty shared lines keep b/long.ts and c/long.ts similar enough to pair as a rename
  // although their last lines differ.
  for (int i = 0; i < 20; ++i) body += fmt::format("line {} of a module\n", i);
  repo.write("a/old.rs", body);
  repo.write("src/lib/x.ts", "export const x = 1;\n");
  repo.write("keep.md", "k\n");
  repo.write("empty.ts", "");
  repo.write("b/long.ts", body + "export {};\n");
  std::string one = repo.commit("one");
  repo.git({"mv", "a/old.rs", "a/new.rs"});
  repo.remove("b/long.ts");  // moved and edited
  repo.write("c/long.ts", body + "export { x };\n");
  repo.write("src/lib/x.ts", "export const x = 2;\n");
  repo.git({"mv", "empty.ts", "moved.ts"});
  std::string two = repo.commit("two");

  Repository handle = open_repository(repo.dir());
  ASSERT_TRUE(handle);
  // Renamed files appear under their new names only, and "b" appears because a file left it. The
  // empty file is not paired, so both empty.ts and moved.ts are listed; keep.md did not change.
  EXPECT_EQ(changed_paths(handle.get(), one, two, false),
            (Paths{"a", "a/new.rs", "b", "c", "c/long.ts", "empty.ts", "moved.ts", "src", "src/lib", "src/lib/x.ts"}));
  EXPECT_EQ(changed_paths(handle.get(), one, two, true),
            (Paths{"a/new.rs", "c/long.ts", "empty.ts", "moved.ts", "src/lib/x.ts"}));
  EXPECT_EQ(changed_paths(handle.get(), "HEAD", "HEAD", false), Paths{});

  // With renames off, a move is a deletion plus an addition, so a/old.rs and b/long.ts come back
  // into the list.
  repo.git({"config", "diff.renames", "false"});
  Repository fresh = open_repository(repo.dir());
  EXPECT_EQ(changed_paths(fresh.get(), one, two, true),
            (Paths{"a/new.rs", "a/old.rs", "b/long.ts", "c/long.ts", "empty.ts", "moved.ts", "src/lib/x.ts"}));

  repo.git({"config", "diff.renames", "copies"});
  Repository copies = open_repository(repo.dir());
  EXPECT_EQ(changed_paths(copies.get(), one, two, true),
            (Paths{"a/new.rs", "c/long.ts", "empty.ts", "moved.ts", "src/lib/x.ts"}));

  // None of these leads to one commit: the first names a tree, the second nothing, and the third
  // is a range.
  EXPECT_EQ(changed_paths(handle.get(), one, "HEAD^{tree}", false), std::nullopt);
  EXPECT_EQ(changed_paths(handle.get(), "nope", two, false), std::nullopt);
  EXPECT_EQ(changed_paths(handle.get(), one + ".." + two, two, false), std::nullopt);

  // A configuration that cannot be read compares nothing: empty, not absent.
  repo.write(".git/config", "[core\n\tbroken = = =\n");
  EXPECT_EQ(changed_paths(handle.get(), one, two, false), Paths{});
}

// Random edits over a handful of commits; every pair of commits is compared
// with git's own tree comparison.
TEST(ChangedPaths, MatchesGitDiffTree) {
  TestRepo repo;
  std::mt19937 rng(12345);
  const char* folders[] = {"", "src/", "src/core/", "lib/", "tests/unit/"};
  const char* exts[] = {".ts", ".rs", ".py", ".md", ".json", ".tsx"};
  // A new path for a stem, drawn in a fixed order (argument order is not).
  auto fresh = [&](const std::string& stem) {
    const char* folder = folders[rng() % 5];
    const char* ext = exts[rng() % 6];
    return fmt::format("{}{}{}", folder, stem, ext);
  };
  std::vector<std::string> files;
  int serial = 0;
  // Twelve lines carry the file's id and one its version. An edited file keeps 12 of 13 lines and
  // can still be paired after a move, while files with different ids share no line.
  auto content = [&](int id, int version) {
    std::string s;
    for (int i = 0; i < 12; ++i) s += fmt::format("file {} line {}\n", id, i);
    return s + fmt::format("version {}\n", version);
  };
  // The id belongs to the content and follows a file through its moves, so a later edit still
  // resembles the earlier text.
  std::map<std::string, int> ids;
  auto add = [&](const std::string& path) {
    ids[path] = ++serial;
    files.push_back(path);
    repo.write(path, content(serial, 0));
  };
  for (int i = 0; i < 12; ++i)
    add(fresh(fmt::format("f{}", i)));
  std::vector<std::string> commits{repo.commit("start")};
  for (int c = 0; c < 8; ++c) {
    for (int e = 0; e < 4; ++e) {
      size_t pick = rng() % files.size();
      std::string path = files[pick];
      switch (rng() % 4) {
        case 0:
          repo.write(path, content(ids[path], c + 1));
          break;
        case 1:
          // Removal stops at four files, so the modulus that picks a file is never zero.
          if (files.size() > 4) {
            repo.remove(path);
            files.erase(files.begin() + pick);
          }
          break;
        case 2:
          // The round and step numbers make each stem unique, so a new or moved file never lands
          // on an existing path.
          add(fresh(fmt::format("n{}_{}", c, e)));
          break;
        default: {
          std::string to = fresh(fmt::format("m{}_{}", c, e));
          repo.git({"mv", path, to});
          ids[to] = ids[path];
          files[pick] = to;
          // Half the moves also edit the file, so that pairing needs similarity.
          if (rng() % 2 == 0) repo.write(to, content(ids[to], 100 + c));
        }
      }
    }
    commits.push_back(repo.commit(fmt::format("edit {}", c)));
  }
  Repository handle = open_repository(repo.dir());
  ASSERT_TRUE(handle);
  int renames = 0;
  for (size_t i = 0; i < commits.size(); ++i) {
    // All 81 ordered pairs of the nine commits are compared. The reverse direction turns additions
    // into deletions, and a commit compared with itself must give an empty list.
    for (size_t j = 0; j < commits.size(); ++j) {
      Paths want = lines(repo.git({"diff-tree", "-r", "-M", "--name-only", commits[i], commits[j]}));
      auto all = changed_paths(handle.get(), commits[i], commits[j], false);
      ASSERT_TRUE(all);
      EXPECT_EQ(*all, git_changes_with_folders(repo, commits[i], commits[j], &renames)) << i << " -> " << j;
      EXPECT_EQ(changed_paths(handle.get(), commits[i], commits[j], true), sources(want)) << i << " -> " << j;
    }
  }
  EXPECT_GT(renames, 10);  // the edits must exercise rename pairing
}

}  // namespace
}  // namespace gw::history
