/*
 * Checks the interrupt and dismissal functions against a real store opened in a test tree. One
 * test covers order, session filtering and unreadable rows; the other follows a dismissal count
 * from its first insert to its deletion.
 */
#include "gw/store/interrupts.h"

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"
#include "gw/store/queries.h"

namespace gw::store {
namespace {

class InterruptMemory : public ::testing::Test {
 protected:
  core::testing::TestTree tree_;
  // Declared after `tree_` because its initializer uses the tree's root; members are destroyed in
  // reverse, so the connection goes first.
  Connection c_ = open_store(tree_.root()).value();
};

TEST_F(InterruptMemory, SessionsKeepTheirRowsInTimeOrderAndTheLatestTimeSpansThemAll) {
  EXPECT_EQ(last_interrupt_ts(c_).value(), std::nullopt);
  EXPECT_TRUE(session_interrupts(c_, "idle:1").value().empty());
  // 300 goes in before 100, so the listing below passes only if the query sorts; 500 belongs to
  // another session and must still win as the latest time.
  ASSERT_TRUE(insert_interrupt(c_, 300, "idle:1", "auth", 0.1));
  ASSERT_TRUE(insert_interrupt(c_, 100, "idle:1", "migration", 0.0));
  ASSERT_TRUE(insert_interrupt(c_, 500, "task:4", "dependency", 0.30000000000000004));
  EXPECT_EQ(last_interrupt_ts(c_).value(), 500);
  EXPECT_EQ(session_interrupts(c_, "idle:1").value(),
            (std::vector<InterruptRow>{{100, "idle:1", "migration", 0.0}, {300, "idle:1", "auth", 0.1}}));
  // The reversibility comes back bit for bit.
  EXPECT_EQ(session_interrupts(c_, "task:4").value().at(0).reversibility, 0.30000000000000004);
  // A row the policy cannot read fails the listing, for the caller to drop.
  ASSERT_TRUE(c_.exec("INSERT INTO interrupt(ts, session, cause, reversibility) VALUES ('soon', 'idle:1', 'x', 0)"));
  EXPECT_FALSE(session_interrupts(c_, "idle:1"));
}

TEST_F(InterruptMemory, DismissalsCountUpWithTheLatestTimeAndAreForgottenWhole) {
  EXPECT_EQ(add_dismissal(c_, "auth", 10).value(), 1u);
  EXPECT_EQ(add_dismissal(c_, "auth", 20).value(), 2u);
  EXPECT_EQ(add_dismissal(c_, "config", 30).value(), 1u);
  auto st = c_.prepare("SELECT ts FROM dismissal WHERE cause = 'auth'").value();
  ASSERT_TRUE(st.step().value());
  EXPECT_EQ(st.integer(0).value(), 20);
  // Drops the statement still standing on its row, so this read is finished before the delete
  // writes to the same table.
  st = Statement();
  ASSERT_TRUE(delete_dismissal(c_, "auth"));
  EXPECT_EQ(dismissal_count(c_, "auth").value(), 0u);
  EXPECT_EQ(dismissal_count(c_, "config").value(), 1u);
  // Deleting no rows counts as success.
  EXPECT_TRUE(delete_dismissal(c_, "never-dismissed"));
}

}  // namespace
}  // namespace gw::store
