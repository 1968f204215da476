/*
 * Checks run_totals against a real ledger database in a test tree. Each test adds assignments,
 * runs and ledger rows through the fixture's helpers, then compares the summed figures per key.
 */
#include "gw/store/tasks.h"

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"

namespace gw::store {
namespace {

class RunTotalsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests can use db_ unchecked.
  void SetUp() override {
    auto c = open_ledger(tree_.root());
    ASSERT_TRUE(c) << c.error().text();
    db_ = std::move(*c);
  }
  // The assertion ends only this helper; the calling test carries on after a failed statement.
  void exec(const std::string& sql) {
    auto r = db_.exec(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  void run(int id, int64_t in, int64_t out, int64_t cost) {
    exec("INSERT INTO run(id, trace_id, started_ns, ended_ns, in_tokens, out_tokens, cost_micro) VALUES (" +
         std::to_string(id) + ", 't" + std::to_string(id) + "', 1, 2, " + std::to_string(in) + ", " +
         std::to_string(out) + ", " + std::to_string(cost) + ")");
  }
  // Values are pasted into the SQL text, so path and symbol must hold no single quote.
  void row(const std::string& path, const std::string& symbol, int run) {
    exec("INSERT INTO ledger(path, symbol, sig, body, change, exported, ts_ns, run_id, how, guarded, impact) "
         "VALUES ('" + path + "', '" + symbol + "', x'00', x'01', 'body-changed', 1, 1, " + std::to_string(run) +
         ", 'exact', 0, 0)");
  }

  // Declared before db_, so the connection is destroyed before the tree its database was opened
  // in.
  core::testing::TestTree tree_;
  Connection db_;
};

TEST_F(RunTotalsTest, EachRunCountsOncePerKeyAndPrefixesMatchExactly) {
  ASSERT_TRUE(add_assignment(db_, "core", {"a_b/"}));
  ASSERT_TRUE(add_assignment(db_, "ui", {"ui/", "web/"}));
  run(1, 100, 20, 3000);
  run(2, 7, 3, 40);
  // Run 1 changed three symbols in one region: one run, its figures once.
  row("a_b/x.ts", "f", 1);
  row("a_b/x.ts", "g", 1);
  row("a_b/y.ts", "h", 1);
  // `_` is no wildcard and case counts: none of these lies under a_b/.
  row("aXb/x.ts", "f", 2);
  row("A_B/x.ts", "f", 2);
  // One run under both prefixes of the same key still counts once.
  row("ui/a.ts", "f", 2);
  row("web/b.ts", "f", 2);

  auto totals = run_totals(db_);
  ASSERT_TRUE(totals) << totals.error().text();
  ASSERT_EQ(totals->size(), 2u);
  // Counting each ledger row would give {3, 300, 60, 9000}; letting run 2 match as well would give
  // {2, 107, 23, 3040}.
  EXPECT_EQ(totals->at("core"), (RunTotals{1, 100, 20, 3000}));
  // Without the DISTINCT step, run 2 would be added once per prefix, giving {2, 14, 6, 80}.
  EXPECT_EQ(totals->at("ui"), (RunTotals{1, 7, 3, 40}));
}

TEST_F(RunTotalsTest, PercentInAPrefixIsNoWildcardAndRunsAddUp) {
  ASSERT_TRUE(add_assignment(db_, "odd", {"100%/"}));
  run(1, 1, 1, 1);
  run(2, 2, 2, 2);
  row("100%/a.ts", "f", 1);
  row("100%/b.ts", "f", 2);
  row("1000/a.ts", "f", 2);
  auto totals = run_totals(db_);
  ASSERT_TRUE(totals) << totals.error().text();
  // Two different runs under one key are summed: 1 + 2 = 3 in each figure.
  EXPECT_EQ(totals->at("odd"), (RunTotals{2, 3, 3, 3}));
}

// A run with a ledger row but no assignment has no key to fall under, so the map is empty.
TEST_F(RunTotalsTest, NoAssignmentsNoTotals) {
  run(1, 1, 1, 1);
  row("src/a.ts", "f", 1);
  auto totals = run_totals(db_);
  ASSERT_TRUE(totals) << totals.error().text();
  EXPECT_TRUE(totals->empty());
}

}  // namespace
}  // namespace gw::store
