/*
 * Exercises the memo functions on a fresh store in each test. The first test covers replacement,
 * binary keys, separate kinds and values of the wrong type; the second follows which rows survive
 * a limit as values are added and replaced.
 */
#include "gw/store/memo.h"

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"

namespace gw::store {
namespace {

TEST(Memo, KeepsReplacesAndSeparatesKinds) {
  core::testing::TestTree tree;
  auto c = open_store(tree.root());
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_FALSE(memo_get(*c, "a/1", "k"));
  // The explicit length 2 keeps the zero byte in the key, which a plain C string would end at. Its
  // empty value must come back as an empty string, distinct from a miss.
  memo_put(*c, "a/1", {{"k", "one"}, {std::string("\0\xff", 2), ""}});
  memo_put(*c, "b/1", {{"k", "other"}});
  memo_put(*c, "a/1", {{"k", "two"}});
  EXPECT_EQ(memo_get(*c, "a/1", "k"), "two");
  EXPECT_EQ(memo_get(*c, "a/1", std::string("\0\xff", 2)), "");
  EXPECT_EQ(memo_get(*c, "b/1", "k"), "other");
  auto all = memo_get_all(*c, "a/1");
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at("k"), "two");
  // A value stored as text by a foreign writer is not taken.
  ASSERT_TRUE(c->exec("INSERT INTO memo VALUES ('c/1', x'6b', 'text')"));
  // x'6b' is the blob "k", so the lookup does reach the row and it is the text value that is
  // turned down.
  EXPECT_FALSE(memo_get(*c, "c/1", "k"));
  EXPECT_TRUE(memo_get_all(*c, "c/1").empty());
}

TEST(Memo, ALimitKeepsTheNewestValues) {
  core::testing::TestTree tree;
  auto c = open_store(tree.root());
  ASSERT_TRUE(c);
  // Each put trims after inserting: 3 pushes out 0 and 4 pushes out 1, leaving 2, 3 and 4.
  for (int i = 0; i < 5; ++i) memo_put(*c, "n/1", {{std::to_string(i), "v"}}, 3);
  // The trim counts rows of its own kind, so this row neither displaces an "n/1" value nor is
  // displaced by one.
  memo_put(*c, "m/1", {{"other kind", "v"}}, 3);
  memo_put(*c, "n/1", {{"2", "again"}}, 3);  // replacing a value makes it the newest
  auto all = memo_get_all(*c, "n/1");
  EXPECT_EQ(all.size(), 3u);
  EXPECT_TRUE(all.contains("3") && all.contains("4") && all.contains("2"));
  EXPECT_EQ(all.at("2"), "again");
  EXPECT_EQ(memo_get_many(*c, "n/1", {"4", "0", "2"}),
            (std::vector<std::optional<std::string>>{"v", std::nullopt, "again"}));
  EXPECT_EQ(memo_get(*c, "m/1", "other kind"), "v");
}

}  // namespace
}  // namespace gw::store
