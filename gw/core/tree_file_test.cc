/*
 * Runs read_file_in_tree against a small tree on disk, once through openat2 and once one component
 * at a time, so both ways of opening must give the same answers. SetUp chooses the way and lays
 * out a project folder with a secret file beside it. The tests then plant links, odd paths, a FIFO
 * and a size bound, and compare the error codes.
 */
#include "gw/core/tree_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"

namespace gw::core {
namespace {

namespace fs = std::filesystem;

// Each case runs twice: with openat2, then one component at a time.
class TreeFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    use_openat2_for_testing(GetParam());
    tree_.write("project/src/lib/a.ts", "export const a = 1;\n");
    // Lies beside the project folder, not in it, so only a read that escapes the root can reach
    // it.
    tree_.write("secret.ts", "export const key = 'outside';\n");
  }
  // The switch outlives the fixture, so it is put back for whatever test runs next.
  void TearDown() override { use_openat2_for_testing(true); }

  testing::TestTree tree_;
  // Refers to the root held by tree_, so it must stay declared after tree_; root_ is built from it
  // in turn.
  const fs::path& top_ = tree_.root();
  const fs::path root_ = top_ / "project";
};

TEST_P(TreeFileTest, ReadsFilesBelowTheRoot) {
  EXPECT_EQ(read_file_in_tree(root_, "src/lib/a.ts").value(), "export const a = 1;\n");
  // The root itself may be reached through a link.
  fs::create_directory_symlink(root_, top_ / "alias");
  EXPECT_EQ(read_file_in_tree(top_ / "alias", "src/lib/a.ts").value(), "export const a = 1;\n");
}

TEST_P(TreeFileTest, NeverFollowsALinkOnTheWay) {
  fs::create_symlink(top_ / "secret.ts", root_ / "src" / "leak.ts");
  fs::create_directory_symlink(top_, root_ / "src" / "up");
  // This link stays inside the project and is still refused: the rule is about links, not about
  // where they lead.
  fs::create_directory_symlink(root_ / "src" / "lib", root_ / "inside");
  for (const char* path : {"src/leak.ts", "src/up/secret.ts", "inside/a.ts"}) {
    auto r = read_file_in_tree(root_, path);
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(r.error().os_code == ELOOP || r.error().os_code == ENOTDIR) << path << " " << r.error().os_code;
  }
}

TEST_P(TreeFileTest, RefusesPathsThatCouldLeaveTheRoot) {
  for (const char* path : {"", "/etc/passwd", "../secret.ts", "src/../../secret.ts", "src//lib/a.ts",
                           "./src/lib/a.ts", "src/lib/"}) {
    auto r = read_file_in_tree(root_, path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().os_code, EINVAL) << path;
  }
}

TEST_P(TreeFileTest, RefusesWhatIsNotARegularFile) {
  ASSERT_EQ(::mkfifo((root_ / "src" / "pipe.ts").c_str(), 0600), 0);
  EXPECT_FALSE(read_file_in_tree(root_, "src/pipe.ts"));  // must not block
  EXPECT_EQ(read_file_in_tree(root_, "src/lib").error().os_code, EISDIR);
  EXPECT_EQ(read_file_in_tree(root_, "src/missing.ts").error().os_code, ENOENT);
}

TEST_P(TreeFileTest, RefusesAFileLargerThanTheBound) {
  const std::string text = "export const a = 1;\n";
  // The bound is inclusive: the text is 20 bytes, so a bound of 20 reads it and 19 gives EFBIG.
  EXPECT_EQ(read_file_in_tree(root_, "src/lib/a.ts", text.size()).value(), text);
  auto past = read_file_in_tree(root_, "src/lib/a.ts", text.size() - 1);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().os_code, EFBIG);
}

INSTANTIATE_TEST_SUITE_P(Both, TreeFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Openat2" : "ByComponents"; });

}  // namespace
}  // namespace gw::core
