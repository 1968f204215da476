/*
 * Checks that load_theta reuses stored figures for the same HEAD and recomputes them when HEAD
 * moves or a row is unreadable. The tests build small repositories, then alter or count theta rows
 * directly to tell a cached answer from a fresh one.
 */
#include "gw/store/theta.h"

#include <gtest/gtest.h>

#include "gw/history/test_repo.h"
#include "gw/store/db.h"

namespace gw::store {
namespace {

using history::testing::TestRepo;

// The default condition "1" is true for every row, so it counts the whole table.
int64_t theta_rows(const std::filesystem::path& root, const char* where = "1") {
  auto c = open_store(root);
  auto st = c->prepare(std::string("SELECT count(*) FROM theta WHERE ") + where);
  EXPECT_TRUE(st->step().value());
  return st->integer(0).value();
}

class ThetaTest : public ::testing::Test {
 protected:
  void SetUp() override { history::testing::isolate_git_config(); }
};

TEST_F(ThetaTest, ComputedOncePerHead) {
  TestRepo repo;
  for (int i = 0; i < 12; ++i) {
    repo.write("src/a.ts", "export const a = " + std::to_string(i) + ";\n");
    // Only odd rounds touch b.ts, so it changes in 6 of the 12 commits and a.ts in all 12.
    if (i % 2) repo.write("src/b.ts", "export const b = " + std::to_string(i) + ";\n");
    repo.commit("change " + std::to_string(i));
  }
  history::ChangeCosts first = load_theta(repo.dir());
  EXPECT_EQ(first.walked, 12u);
  ASSERT_TRUE(first.paths.contains("src/a.ts"));
  EXPECT_EQ(first.paths.at("src/a.ts").commits, 12u);
  EXPECT_FALSE(first.counted_width("src/a.ts").has_value());  // fewer than 30 commits walked
  std::string head = repo.rev("HEAD");
  // The empty path is the marker row, written once per stored HEAD.
  EXPECT_EQ(theta_rows(repo.dir(), ("commit_sha = '" + head + "' AND path = ''").c_str()), 1);

  // The second load reads the rows back: spoil a stored figure to see it.
  {
    auto c = open_store(repo.dir());
    ASSERT_TRUE(c->exec("UPDATE theta SET median_width = 42 WHERE path = 'src/a.ts'"));
  }
  history::ChangeCosts second = load_theta(repo.dir());
  EXPECT_EQ(second.walked, 12u);
  // The planted 42 can only come from the table, so the history was not walked again.
  EXPECT_EQ(second.paths.at("src/a.ts").median_width, 42.0);

  // A new HEAD replaces every row.
  repo.write("src/c.ts", "export {};\n");
  repo.commit("new file");
  history::ChangeCosts third = load_theta(repo.dir());
  EXPECT_EQ(third.walked, 13u);
  EXPECT_NE(third.paths.at("src/a.ts").median_width, 42.0);
  // The variable head still names the earlier commit, so zero rows shows that the old set was
  // deleted.
  EXPECT_EQ(theta_rows(repo.dir(), ("commit_sha = '" + head + "'").c_str()), 0);

  // A text where a number belongs abandons the rows and walks again.
  {
    auto c = open_store(repo.dir());
    ASSERT_TRUE(c->exec("UPDATE theta SET commits = 'many' WHERE path = 'src/a.ts'"));
  }
  // The count is 12 although 13 commits exist, because the last one wrote only c.ts.
  EXPECT_EQ(load_theta(repo.dir()).paths.at("src/a.ts").commits, 12u);
}

// Without a HEAD there is no key to store under, so the table stays empty after the load.
TEST_F(ThetaTest, NoRepositoryNoRows) {
  history::testing::TempDir dir;
  history::ChangeCosts c = load_theta(dir.dir());
  EXPECT_TRUE(c.paths.empty());
  EXPECT_EQ(c.walked, 0u);
  EXPECT_EQ(theta_rows(dir.dir()), 0);
}

}  // namespace
}  // namespace gw::store
