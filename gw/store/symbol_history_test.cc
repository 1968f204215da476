/*
 * Tests `symbol_history` against a ledger seeded with two runs and their moments. Each test adds
 * its own ledger rows with `state`, then reads them back through `history`, or directly where a
 * failure is expected. Together they cover ordering, joined run fields, payload selection,
 * filters, the limit and values of the wrong type.
 */
#include "gw/store/symbol_history.h"

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"

namespace gw::store {
namespace {

using Strings = std::vector<std::string>;

// Gives each test a new ledger with the same two runs but no symbol states, so the rows a test
// sees are those it added.
class SymbolHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_ledger(tree_.root());
    ASSERT_TRUE(c) << c.error().text();
    db_ = std::move(*c);
    // Run 1 said and did things; run 2 only ran as an agent.
    exec("INSERT INTO run(id, trace_id, started_ns, ended_ns, agent, model, in_tokens, out_tokens) VALUES "
         "(1, 't1', 10, 90, 'coder', 'claude-sonnet-4', 1200, 345), "
         "(2, 't2', 10, 90, 'tester', NULL, 7, 0)");
    // Run 1's moments go in out of time order and include an agent and an other moment, so both
    // the sort and the kind filter are put to work. Run 2 has just an agent moment and must yield
    // no payloads.
    exec("INSERT INTO moment(run_id, span_id, ts_ns, kind, name, payload, bytes) VALUES "
         "(1, 'd', 40, 'permission', 'ask_permission', '{\"p\":\"4\"}', 9), "
         "(1, 'a', 5, 'agent', 'invoke_agent', '{\"a\":\"0\"}', 9), "
         "(1, 'b', 20, 'chat', 'chat', '{\"c\":\"2\"}', 9), "
         "(1, 'c', 30, 'tool', 'execute_tool', '{\"t\":\"3\"}', 9), "
         "(1, 'e', 10, 'other', 'x', '{\"o\":\"1\"}', 9), "
         "(2, 'a', 5, 'agent', 'invoke_agent', '{}', 2)");
  }
  // A failed ASSERT leaves this helper but not the test that called it; the SQL is printed to show
  // which statement broke.
  void exec(const std::string& sql) {
    auto r = db_.exec(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // One state of a symbol; run 0 means none.
  void state(const std::string& path, const std::string& symbol, int64_t ts, int run, const std::string& how,
             const std::string& body) {
    // The arguments are pasted into the SQL, so they must hold no single quote, and `body` must be
    // an even number of hex digits. Run 0 writes NULL for both the commit and the run.
    exec("INSERT INTO ledger(path, symbol, sig, body, change, exported, commit_sha, ts_ns, run_id, how, guarded, "
         "impact) VALUES ('" + path + "', '" + symbol + "', x'00', x'" + body + "', 'body-changed', 1, " +
         (run ? "'abc'" : "NULL") + ", " + std::to_string(ts) + ", " + (run ? std::to_string(run) : "NULL") +
         ", '" + how + "', 0, 3)");
  }
  SymbolHistory history(const std::string& symbol, std::optional<std::string> path = std::nullopt,
                        int64_t limit = 50) {
    auto h = symbol_history(db_, symbol, path, limit);
    EXPECT_TRUE(h) << h.error().text();
    // After a failed expectation an empty history is returned, so the test goes on without reading
    // a missing value.
    return h.value_or(SymbolHistory{});
  }

  core::testing::TestTree tree_;
  // Starts unopened and is filled in SetUp; declared after `tree_`, it is destroyed before it.
  Connection db_;
};

// The chat, tool and permission payloads of run 1 at times 20, 30 and 40.
const Strings kRunOneSaid = {"{\"c\":\"2\"}", "{\"t\":\"3\"}", "{\"p\":\"4\"}"};

TEST_F(SymbolHistoryTest, EntriesCarryTheirRunAndWhatItSaid) {
  // Added as 100, 300, 200 and expected as 300, 200, 100. The "other" row at 400 would come first
  // if the symbol were not matched.
  state("src/a.ts", "total", 100, 1, "observed", "01");
  state("src/a.ts", "total", 300, 0, "unknown", "02");
  state("src/a.ts", "total", 200, 2, "window", "03");
  state("src/a.ts", "other", 400, 1, "observed", "04");
  const SymbolHistory h = history("total");
  EXPECT_EQ(h.symbol, "total");
  EXPECT_EQ(h.path, "");
  ASSERT_EQ(h.entries.size(), 3u);

  // Newest first; a row without a run has every run field absent.
  const LedgerEntry& none = h.entries[0];
  EXPECT_EQ(none.ts_ns, 300);
  EXPECT_EQ(none.how, "unknown");
  EXPECT_FALSE(none.run_id || none.agent || none.model || none.verdict || none.in_tokens || none.out_tokens);
  EXPECT_FALSE(none.commit_sha);
  EXPECT_TRUE(none.moments.empty());

  // A run of agent spans alone: tokens, no moments.
  const LedgerEntry& agent_only = h.entries[1];
  EXPECT_EQ(agent_only.run_id, 2);
  EXPECT_EQ(agent_only.agent, "tester");
  EXPECT_FALSE(agent_only.model);
  EXPECT_EQ(agent_only.in_tokens, 7);
  // A stored 0 must arrive as a present zero, unlike the NULL model above, which is absent.
  EXPECT_EQ(agent_only.out_tokens, 0);
  EXPECT_TRUE(agent_only.moments.empty());

  const LedgerEntry& said = h.entries[2];
  EXPECT_EQ(said.path, "src/a.ts");
  EXPECT_EQ(said.change, "body-changed");
  EXPECT_TRUE(said.exported);
  EXPECT_FALSE(said.guarded);
  EXPECT_EQ(said.impact, 3);
  EXPECT_EQ(said.commit_sha, "abc");
  EXPECT_EQ(said.how, "observed");
  EXPECT_EQ(said.agent, "coder");
  EXPECT_EQ(said.model, "claude-sonnet-4");
  EXPECT_EQ(said.in_tokens, 1200);
  EXPECT_EQ(said.out_tokens, 345);
  EXPECT_FALSE(said.verdict);
  // Chat, tool and permission payloads in time order; agent and other left out.
  EXPECT_EQ(said.moments, kRunOneSaid);
}

TEST_F(SymbolHistoryTest, FiltersAndLimit) {
  state("src/a.ts", "total", 100, 1, "observed", "01");
  state("src/b.ts", "total", 200, 1, "window", "02");
  // The newest row differs only in case, so a match that ignored case would put it first and give
  // three entries.
  state("src/a.ts", "Total", 300, 1, "window", "03");

  EXPECT_TRUE(history("never").entries.empty());
  // The symbol and path are echoed even when no row matches.
  const SymbolHistory echoed = history("never", "src/none.ts");
  EXPECT_EQ(echoed.symbol, "never");
  EXPECT_EQ(echoed.path, "src/none.ts");

  // Case counts; both entries of run 1 carry the same moments.
  const SymbolHistory all = history("total");
  ASSERT_EQ(all.entries.size(), 2u);
  EXPECT_EQ(all.entries[0].path, "src/b.ts");
  EXPECT_EQ(all.entries[0].moments, kRunOneSaid);
  EXPECT_EQ(all.entries[1].moments, kRunOneSaid);

  const SymbolHistory of_a = history("total", "src/a.ts");
  ASSERT_EQ(of_a.entries.size(), 1u);
  EXPECT_EQ(of_a.entries[0].ts_ns, 100);
  // An empty path is still a filter; were it treated as none, both "total" rows would come back.
  EXPECT_TRUE(history("total", "").entries.empty());

  // Of the rows at 100 and 200, a limit of 1 must keep the newer one.
  const SymbolHistory newest = history("total", std::nullopt, 1);
  ASSERT_EQ(newest.entries.size(), 1u);
  EXPECT_EQ(newest.entries[0].ts_ns, 200);
}

// The readers are strict: a token sum stored as a real number fails the
// whole history, as does a payload that is not text.
TEST_F(SymbolHistoryTest, AValueOfTheWrongTypeFailsTheCall) {
  state("src/a.ts", "total", 100, 1, "observed", "01");
  // 9.3e18 is above the int64 maximum of about 9.22e18, so SQLite cannot store it as an integer
  // and keeps a real.
  exec("UPDATE run SET in_tokens = 9.3e18 WHERE id = 1");
  EXPECT_FALSE(symbol_history(db_, "total", std::nullopt, 50));
  // Puts a valid integer back, so the next failure can come only from the payload.
  exec("UPDATE run SET in_tokens = 1 WHERE id = 1");
  // Span 'c' is run 1's tool moment. The ledger query now succeeds, and the error has to travel up
  // from `run_payloads`.
  exec("UPDATE moment SET payload = x'00' WHERE span_id = 'c'");
  auto h = symbol_history(db_, "total", std::nullopt, 50);
  ASSERT_FALSE(h);
  EXPECT_TRUE(h.error().text().starts_with("store error: "));
}

}  // namespace
}  // namespace gw::store
