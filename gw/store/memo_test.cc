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
  EXPECT_FALSE(memo_get(*c, "c/1", "k"));
  EXPECT_TRUE(memo_get_all(*c, "c/1").empty());
}

}  // namespace
}  // namespace gw::store
