/*
 * Builds throwaway repositories with the git program, questions them through a libgit2 handle and
 * compares the answers with literals or with git's own output. Where git can answer the same
 * question, through cat-file, rev-list or merge-base, its answer is the expected value, so two
 * implementations check each other. Two fixtures prepare history for the tests on file contents
 * and on commit counts. Some handles are opened before later commits are made, so those tests also
 * rely on a handle seeing references that moved after it was opened.
 */
#include "gw/history/repo.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/history/test_repo.h"

namespace gw::history {
namespace {

using testing::TempDir;
using testing::TestRepo;

// git ends its output with a newline, which has to go before ids are compared or counts parsed.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(HeadCommitId, FoundFromDeepFoldersAndAbsentWithoutCommits) {
  TestRepo repo;
  repo.write("a/b/c/x.ts", "x\n");
  // The file is on disk, but HEAD still points to a branch without commits.
  EXPECT_EQ(head_commit_id(repo.dir()), std::nullopt);  // no commit yet
  std::string id = repo.commit("first");
  // The repository is found by searching upward from a folder three levels down.
  EXPECT_EQ(head_commit_id(repo.dir() / "a/b/c"), id);
  EXPECT_EQ(head_commit_id(repo.dir()), id);

  // This relies on the system's temporary folder not lying inside a repository, since the upward
  // search would find that one.
  TempDir outside;
  EXPECT_EQ(head_commit_id(outside.dir()), std::nullopt);
}

TEST(RepoRelativePath, PlaceOfTheProjectInsideItsRepository) {
  TestRepo repo;
  repo.write("apps/web/index.ts", "x\n");
  // One link inside the working tree and one outside it, both to apps/web.
  TempDir elsewhere;
  std::filesystem::create_directory_symlink(repo.dir() / "apps/web", repo.dir() / "weblink");
  std::filesystem::create_directory_symlink(repo.dir() / "apps/web", elsewhere.dir() / "web");

  // The top folder has no prefix, and gives the same absent answer as a folder outside.
  EXPECT_EQ(repo_relative_path(repo.dir()), std::nullopt);
  EXPECT_EQ(repo_relative_path(repo.dir() / "apps/web"), "apps/web/");
  EXPECT_EQ(repo_relative_path(repo.dir() / "apps/web/"), "apps/web/");
  // Resolving the path removes the "..", so the spelling used to reach the folder does not show in
  // the answer.
  EXPECT_EQ(repo_relative_path(repo.dir() / "apps/../apps/web"), "apps/web/");
  EXPECT_EQ(repo_relative_path(repo.dir() / "weblink"), "apps/web/");
  // The link's own location is outside the working tree; what counts is where its target lies.
  EXPECT_EQ(repo_relative_path(elsewhere.dir() / "web"), "apps/web/");
  // A folder that does not exist cannot be made canonical, so it has no place even though its
  // parent does.
  EXPECT_EQ(repo_relative_path(repo.dir() / "missing"), std::nullopt);

  TempDir outside;
  EXPECT_EQ(repo_relative_path(outside.dir()), std::nullopt);
}

TEST(IndexHoldsFilesIn, AFolderIsTrackedWhenTheIndexHoldsAFileInIt) {
  TestRepo repo;
  repo.write(".husky/pre-commit", "npx lint-staged\n");
  repo.write(".husky/_/h", "exit 0\n");
  // A file whose name begins with ".hu", so that the ".hu" question below has two near misses in
  // the index: this one and ".husky/".
  repo.write(".hus", "x\n");
  Repository none_yet = open_repository(repo.dir());
  EXPECT_EQ(index_holds_files_in(none_yet.get(), ""), false);  // no index at all yet
  repo.git({"add", ".husky/pre-commit", ".hus"});
  // A second handle is opened after the add, so the answers do not depend on an index the first
  // one has already loaded.
  Repository opened = open_repository(repo.dir());
  EXPECT_EQ(index_holds_files_in(opened.get(), ".husky"), true);
  EXPECT_EQ(index_holds_files_in(opened.get(), ".husky/_"), false);  // on disk, never added
  EXPECT_EQ(index_holds_files_in(opened.get(), ".hu"), false);       // a name's beginning is no folder
  EXPECT_EQ(index_holds_files_in(opened.get(), ""), true);
  EXPECT_EQ(index_holds_files_in(nullptr, ".husky"), std::nullopt);
}

TEST(StripPathPrefix, KeepsOnlyPathsInsideTheProject) {
  EXPECT_EQ(strip_path_prefix("apps/web/x.ts", std::string("apps/web/")), "x.ts");
  // "apps/webby" shares the letters of "apps/web" but not the "/" that ends the prefix.
  EXPECT_EQ(strip_path_prefix("apps/webby/x.ts", std::string("apps/web/")), std::nullopt);
  // The project folder itself, without a final "/", does not count as a path inside it.
  EXPECT_EQ(strip_path_prefix("apps/web", std::string("apps/web/")), std::nullopt);
  EXPECT_EQ(strip_path_prefix("lib/x.ts", std::nullopt), "lib/x.ts");
}

// Two commits give src/lib.rs two committed versions, and a third version exists only on disk. The
// tests can thus tell which revision was read and that the working copy never leaks into an
// answer.
class FileAtRevision : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("src/lib.rs", "fn one() {}\r\n");
    // The length of 6 is given because the text starts with a zero byte, at which a plain C string
    // would end.
    repo.write("bin.dat", std::string("\x00\xff\x01 \r\n", 6));
    repo.commit("one");
    // The tag is annotated, so "v1" names a tag object that has to be followed to its commit
    // before a tree can be read.
    repo.git({"tag", "-a", "-m", "release", "v1"});
    repo.write("src/lib.rs", "fn two() {}\n");
    repo.commit("two");
    repo.write("src/lib.rs", "fn dirty() {}\n");  // working copy only
    repo.write("src/new.rs", "fn new() {}\n");
    handle = open_repository(repo.dir());
    ASSERT_TRUE(handle);
  }
  // Declared before `handle`, so the handle is closed first and the folder is removed after it.
  TestRepo repo;
  Repository handle;
};

TEST_F(FileAtRevision, MatchesCatFileBlob) {
  struct Case {
    const char* rev;
    const char* path;
    // The plain spelling handed to git, while `path` may hold a doubled "/", an inner "." or a
    // trailing "/" that the function is expected to ignore.
    const char* git_spec;
  };
  const Case cases[] = {
      {"HEAD", "src/lib.rs", "HEAD:src/lib.rs"},   {"HEAD~1", "src/lib.rs", "HEAD~1:src/lib.rs"},
      {"v1", "src/lib.rs", "v1:src/lib.rs"},       {"main", "bin.dat", "main:bin.dat"},
      {"HEAD", "src//lib.rs", "HEAD:src/lib.rs"},  {"HEAD", "src/./lib.rs", "HEAD:src/lib.rs"},
      {"HEAD", "src/lib.rs/", "HEAD:src/lib.rs"},
  };
  for (const Case& c : cases) {
    // The output is compared untrimmed, as the file's own line ends are part of what is tested.
    std::string want = repo.git({"cat-file", "blob", c.git_spec});
    EXPECT_EQ(file_at_revision(handle.get(), c.rev, c.path), want) << c.rev << " " << c.path;
  }
  std::string head_id = repo.rev("HEAD");
  // A shortened id of 9 digits works as a revision too.
  EXPECT_EQ(file_at_revision(handle.get(), head_id.substr(0, 9), "src/lib.rs"), "fn two() {}\n");
}

TEST_F(FileAtRevision, AbsentForPathsAndRevisionsThatNameNoFile) {
  struct Case {
    const char* rev;
    const char* path;
  };
  // The paths fail for different reasons: a leading "/" or "." and an inner ".." match no tree
  // entry, src/new.rs was never committed, and src/lib.rs/x would go through a file. Among the
  // revisions, ranges name no single commit, and "HEAD^{tree}" resolves to a tree where a commit
  // is needed.
  const Case cases[] = {
      {"HEAD", "/src/lib.rs"},      {"HEAD", "./src/lib.rs"}, {"HEAD", "src/new.rs"},
      {"HEAD", "src/../src/lib.rs"}, {"HEAD", "src/lib.rs/x"}, {"HEAD", ""},
      {"HEAD~1..HEAD", "src/lib.rs"}, {"HEAD...main", "src/lib.rs"}, {"nope", "src/lib.rs"},
      {"HEAD^{tree}", "src/lib.rs"}, {"HEAD~5", "src/lib.rs"}, {"", "src/lib.rs"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_at_revision(handle.get(), c.rev, c.path), std::nullopt) << c.rev << " " << c.path;
}

// The size comes from the object's header, loose or packed (a delta's too):
// a blob at the bound is read, one byte past it is not.
TEST(FileAtRevisionWithin, ABlobPastTheBoundIsNotLoaded) {
  TestRepo repo;
  std::string first;
  // Many lines shared by both versions make it worthwhile for git to store one as a delta of the
  // other.
  for (int i = 0; i < 400; ++i) first += "line " + std::to_string(i) + " of a manifest long enough to pack\n";
  const std::string second = first + "one more line\n";
  repo.write("big.txt", first);
  repo.commit("one");
  repo.write("big.txt", second);
  repo.commit("two");
  const std::pair<const char*, const std::string*> revisions[] = {{"HEAD~1", &first}, {"HEAD", &second}};
  for (const char* stored : {"loose", "packed"}) {
    // The first round reads loose objects; the second repeats the same questions after everything
    // has been packed.
    if (std::string_view(stored) == "packed") repo.git({"gc", "-q", "--aggressive"});
    // Opened anew in each round, after the objects have taken the form being tested.
    Repository handle = open_repository(repo.dir());
    ASSERT_TRUE(handle);
    for (const auto& [rev, text] : revisions) {
      SCOPED_TRACE(std::string(stored) + " " + rev);
      bool too_large = false;
      // The bound is inclusive: a size equal to it is allowed. This call has to come before the
      // failing one, because the flag is never reset by the function.
      EXPECT_EQ(file_at_revision(handle.get(), rev, "big.txt", text->size(), &too_large), *text);
      EXPECT_FALSE(too_large);
      EXPECT_EQ(file_at_revision(handle.get(), rev, "big.txt", text->size() - 1, &too_large), std::nullopt);
      EXPECT_TRUE(too_large);
    }
    bool too_large = false;
    // A missing file is absent under a bound of 1 as well, but the flag stays false, so callers
    // can tell the two cases apart.
    EXPECT_EQ(file_at_revision(handle.get(), "HEAD", "missing.txt", 1, &too_large), std::nullopt);
    EXPECT_FALSE(too_large);
  }
  // The packed history holds one of the two as a delta of the other.
  std::vector<std::string> verify = {"verify-pack", "-v"};
  for (const auto& entry : std::filesystem::directory_iterator(repo.dir() / ".git/objects/pack")) {
    if (entry.path().extension() == ".idx") verify.push_back(entry.path().string());
  }
  // Two fixed arguments plus one index file: the gc must have left exactly one pack.
  ASSERT_EQ(verify.size(), 3u);
  // Guards the test itself: without a delta in the pack, the packed round would not cover a
  // delta's size.
  EXPECT_NE(repo.git(verify).find("chain length = 1"), std::string::npos);
}

TEST(RegularFileAtRevision, OnlyPlainAndExecutableFiles) {
  TestRepo repo;
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.write("run.py", "print(1)\n");
  // The executable bit is set before the commit, since the mode that git records is the one being
  // tested.
  std::filesystem::permissions(repo.dir() / "run.py", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // The target need not exist, because only the link's text is stored.
  std::filesystem::create_symlink("/etc/hostname", repo.dir() / "src/host.ts");
  repo.commit("files and a link");
  Repository handle = open_repository(repo.dir());
  ASSERT_TRUE(handle);
  EXPECT_EQ(regular_file_at_revision(handle.get(), "HEAD", "src/a.ts"), "export const a = 1;\n");
  EXPECT_EQ(regular_file_at_revision(handle.get(), "HEAD", "run.py"), "print(1)\n");
  // The link's stored bytes are only its target's name; neither form reads the target.
  EXPECT_EQ(file_at_revision(handle.get(), "HEAD", "src/host.ts"), "/etc/hostname");
  EXPECT_EQ(regular_file_at_revision(handle.get(), "HEAD", "src/host.ts"), std::nullopt);
  // A folder's entry has neither of the two file modes.
  EXPECT_EQ(regular_file_at_revision(handle.get(), "HEAD", "src"), std::nullopt);
}

// Starts from a single commit whose id is kept in `base`; each test grows its own history on top
// and asks through the handle opened here.
class CommitsInRange : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("a.ts", "0\n");
    base = repo.commit("base");
    handle = open_repository(repo.dir());
    ASSERT_TRUE(handle);
  }
  // git's own count for the same range, used where branches make a hand count easy to get wrong.
  uint64_t git_count(const std::string& base_rev, const std::string& tip) {
    return std::stoull(trimmed(repo.git({"rev-list", "--count", base_rev + ".." + tip})));
  }
  TestRepo repo;
  Repository handle;
  std::string base;
};

TEST_F(CommitsInRange, LinearHistory) {
  // Together with the base this makes four commits: 3 lie past the base, and all 4 are counted
  // when nothing is hidden.
  for (int i = 1; i <= 3; ++i) {
    repo.write("a.ts", fmt::format("{}\n", i));
    repo.commit(fmt::format("c{}", i));
  }
  EXPECT_EQ(commits_in_range(handle.get(), base, "HEAD"), 3u);
  EXPECT_EQ(commits_in_range(handle.get(), "HEAD", "HEAD"), 0u);
  EXPECT_EQ(commits_in_range(handle.get(), "HEAD~1", "HEAD~1"), 0u);
  // The base is not an ancestor of the tip: everything the tip reaches and the base does not.
  EXPECT_EQ(commits_in_range(handle.get(), "HEAD", base), 0u);
  EXPECT_EQ(commits_in_range(handle.get(), "nope", "HEAD"), 0u);
  EXPECT_EQ(commits_in_range(handle.get(), base, "nope"), 0u);
  EXPECT_EQ(commits_in_range(handle.get(), base, "HEAD^{tree}"), 0u);
  // A base that names no commit hides nothing.
  EXPECT_EQ(commits_in_range(handle.get(), "HEAD^{tree}", "HEAD"), 4u);
}

TEST_F(CommitsInRange, CountsEveryCommitOfMergedBranches) {
  // M merges X and Y; X's parent is the base, Y's parent is Z whose parent is the base.
  repo.git({"checkout", "-q", "-b", "side"});
  // Each branch writes a file of its own, so the merge below cannot conflict.
  repo.write("z.ts", "z\n");
  repo.commit("Z");
  repo.write("y.ts", "y\n");
  repo.commit("Y");
  repo.git({"checkout", "-q", "main"});
  repo.write("x.ts", "x\n");
  repo.commit("X");
  repo.merge("side", "M");
  // M, X, Y and Z. Following first parents alone would give 2.
  EXPECT_EQ(commits_in_range(handle.get(), base, "HEAD"), 4u);
  EXPECT_EQ(commits_in_range(handle.get(), base, "HEAD"), git_count(base, "HEAD"));

  // Branches that diverged: each side counts what it has and the other lacks.
  repo.git({"checkout", "-q", "-b", "other", base});
  repo.write("o.ts", "o\n");
  repo.commit("O1");
  repo.write("o.ts", "o2\n");
  repo.commit("O2");
  // O1 and O2 are only on "other", while M, X, Y and Z are only on "main"; the base commit is
  // shared and counts for neither.
  EXPECT_EQ(commits_in_range(handle.get(), "main", "other"), git_count("main", "other"));
  EXPECT_EQ(commits_in_range(handle.get(), "other", "main"), git_count("other", "main"));
}

// The history is root, then fork, from which "left" and "right" each add one commit. "alone"
// starts again without a parent.
TEST(MergeBaseOf, MatchesGitMergeBase) {
  TestRepo repo;
  repo.write("a.ts", "0\n");
  std::string root = repo.commit("root");
  repo.write("a.ts", "1\n");
  std::string fork = repo.commit("fork");
  repo.git({"checkout", "-q", "-b", "left"});
  repo.write("l.ts", "l\n");
  repo.commit("left");
  repo.git({"checkout", "-q", "-b", "right", fork});
  repo.write("r.ts", "r\n");
  repo.commit("right");
  // An orphan branch has no parent, so its first commit shares no history with the others.
  repo.git({"checkout", "-q", "--orphan", "alone"});
  repo.write("u.ts", "u\n");
  repo.commit("unrelated");
  repo.git({"tag", "-a", "-m", "tagged", "annotated", "left"});

  Repository handle = open_repository(repo.dir());
  ASSERT_TRUE(handle);
  EXPECT_EQ(merge_base_of(handle.get(), "left", "right"), trimmed(repo.git({"merge-base", "left", "right"})));
  EXPECT_EQ(merge_base_of(handle.get(), "left", "right"), fork);
  // When one side is an ancestor of the other, it is itself the merge base.
  EXPECT_EQ(merge_base_of(handle.get(), "left", root), root);
  // right~1 is the fork commit, already an ancestor of "left".
  EXPECT_EQ(merge_base_of(handle.get(), "right~1", "left"), fork);
  EXPECT_EQ(merge_base_of(handle.get(), "alone", "left"), std::nullopt);
  EXPECT_EQ(merge_base_of(handle.get(), "lfet", "right"), std::nullopt);
  EXPECT_EQ(merge_base_of(handle.get(), "left", "right^{tree}"), std::nullopt);
  // The tag points at "left", yet the name resolves to the tag object and not to a commit, so
  // there is no answer.
  EXPECT_EQ(merge_base_of(handle.get(), "annotated", "right"), std::nullopt);
}

}  // namespace
}  // namespace gw::history
