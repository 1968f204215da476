#include "gw/history/known_blobs.h"

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "gw/history/diff.h"
#include "gw/history/test_repo.h"

namespace gw::history {
namespace {

using testing::TestRepo;

// The blob id of a work-tree file as its bytes stand.
std::optional<git_oid> blob_id(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  git_oid oid;
  if (!in.eof() && !in.good()) return std::nullopt;
  if (git_odb_hash(&oid, bytes.data(), bytes.size(), GIT_OBJECT_BLOB) != 0) return std::nullopt;
  return oid;
}

void touch(const std::filesystem::path& file, int64_t seconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 42}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class KnownBlobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_git_started();
    repo.write("src/a.ts", "export const a = 1;\n");
    repo.write("src/b.ts", "export const b = 2;\n");
    repo.write("src/c.rs", "pub fn c() {}\n");
    repo.write("README.md", "read me\n");
    repo.commit("start");
    repo.commit("second");  // so that a clean tree has a parent to compare with
  }
  // Every work-tree file's id, read afresh: what a caller that knows the
  // content would say; `asked` collects the paths asked about.
  KnownBlob honest() {
    return [this](std::string_view path, const struct stat&) {
      asked.emplace_back(path);
      return blob_id(repo.dir() / std::string(path));
    };
  }
  std::optional<ChangeSet> status(const KnownBlob& known) {
    Repository r = open_repository(repo.dir());
    return worktree_status(r.get(), true, known);
  }
  TestRepo repo;
  std::vector<std::string> asked;
};

TEST_F(KnownBlobsTest, TouchedSourcesAreCleanWithoutBeingHashedByTheStatus) {
  for (const char* f : {"src/a.ts", "src/b.ts", "src/c.rs", "README.md"}) touch(repo.dir() / f, 1'800'000'000);
  repo.write("src/b.ts", "export const b = 3;\n");  // changed for real
  auto plain = status({});
  auto helped = status(honest());
  ASSERT_TRUE(plain && helped);
  EXPECT_EQ(helped->paths, plain->paths);
  EXPECT_EQ(helped->paths, std::vector<std::string>{"src/b.ts"});
  EXPECT_TRUE(helped->working);
  // Only source files whose stat data moved are asked about; README.md is not.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"src/a.ts", "src/b.ts", "src/c.rs"}));

  Repository r = open_repository(repo.dir());
  EXPECT_NE(refreshed_index(r.get(), honest()), nullptr);
}

TEST_F(KnownBlobsTest, OnlyTouchedTreeFallsBackToTheLastCommitAsWithoutHelp) {
  for (const char* f : {"src/a.ts", "src/c.rs"}) touch(repo.dir() / f, 1'800'000'000);
  auto plain = status({});
  auto helped = status(honest());
  ASSERT_TRUE(plain && helped);
  EXPECT_FALSE(helped->working);
  EXPECT_EQ(helped->paths, plain->paths);
  EXPECT_EQ(helped->base_rev, plain->base_rev);
}

// Where content could be filtered on its way in, or nothing needs refreshing,
// no copy is made and the status is libgit2's own.
TEST_F(KnownBlobsTest, NoCopyWhereAFilterCouldApplyOrNothingMoved) {
  Repository r = open_repository(repo.dir());
  EXPECT_EQ(refreshed_index(r.get(), honest()), nullptr);  // nothing touched
  touch(repo.dir() / "src/a.ts", 1'800'000'000);
  EXPECT_NE(refreshed_index(r.get(), honest()), nullptr);
  // A caller that does not know, or knows another content, refreshes nothing.
  EXPECT_EQ(refreshed_index(r.get(), [](std::string_view, const struct stat&) { return std::nullopt; }), nullptr);
  repo.write("src/.gitattributes", "*.ts text eol=crlf\n");
  EXPECT_EQ(refreshed_index(r.get(), honest()), nullptr);
  repo.remove("src/.gitattributes");
  repo.git({"config", "core.autocrlf", "input"});
  Repository again = open_repository(repo.dir());
  EXPECT_EQ(refreshed_index(again.get(), honest()), nullptr);
}

}  // namespace
}  // namespace gw::history
