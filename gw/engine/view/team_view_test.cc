// Tests of the team view: regions with their waves, tickets, runs, decisions and seats.
#include "gw/engine/view/team_view.h"

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"
#include "gw/engine/memory/board.h"
#include "gw/engine/memory/record_decision.h"
#include "gw/store/db.h"

namespace gw::engine {
namespace {

using Strings = std::vector<std::string>;

// Builds a module from just a name and its path patterns; all other fields keep their defaults.
spec::Module module(std::string name, Strings paths) {
  spec::Module m;
  m.name = std::move(name);
  m.paths = std::move(paths);
  return m;
}

// Sets up a three-module project whose imports form a chain, ui to svc to core, so that waves and
// dependencies have one predictable answer. The ledger helpers write raw SQL into the same tree
// that build_team_view later reads.
class TeamViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.write("ui/view.ts", "import { run } from '../svc/run';\nexport const v = run();\n");
    tree_.write("svc/run.ts", "import { k } from '../core/k';\nexport function run() { return k; }\n");
    tree_.write("core/k.ts", "export const k = 1;\n");
    spec_.modules = {module("ui", {"ui/**"}), module("svc", {"svc/**"}), module("core", {"core/**"})};
    // Runs after the source files are written, since the analysis reflects the tree at this
    // moment. The tests then add only ledger, decision and board data, which the view reads afresh
    // on each call.
    analysis_ = look::analyze_uncached(tree_.root());
  }
  // A failed ASSERT leaves only this helper, not the calling test, so the test goes on to its own
  // checks after the failure is recorded.
  void exec(const std::string& sql) {
    auto db = store::open_ledger(tree_.root());
    ASSERT_TRUE(db) << db.error().text();
    auto r = db->exec(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // The values are pasted into the SQL text unescaped, so region and state must not contain
  // quotes. The ticket's text is always "task" plus the id, which the expectations rely on.
  void ticket(int id, const std::string& region, const std::string& state, int64_t opened, int attempts = 0) {
    exec("INSERT INTO task(id, text, opened_ns, contract, known, state, attempts, region) VALUES (" +
         std::to_string(id) + ", 'task " + std::to_string(id) + "', " + std::to_string(opened) + ", '', '', '" +
         state + "', " + std::to_string(attempts) + ", '" + region + "')");
  }
  // Returns a reference into the given view, so the view must outlive it. It throws for an unknown
  // name because ASSERT macros cannot be used in a function that returns a value; GoogleTest
  // reports the exception as a failure.
  const TeamRegion& region(const TeamView& view, const std::string& name) {
    for (const TeamRegion& r : view.regions) {
      if (r.name == name) return r;
    }
    throw std::runtime_error("no region " + name);
  }

  core::testing::TestTree tree_;
  spec::Spec spec_;
  look::RepoAnalysis analysis_;
};

TEST_F(TeamViewTest, RegionsCarryTheirWavesTicketsRunsAndDecisions) {
  // ui: a failed ticket and a newer open one; svc: only a done ticket; core:
  // runs and no ticket. The agent name "coder" is no region.
  ticket(1, "ui", "failed", 10, 2);
  // Opened at 20, after the failed ticket at 10, so the expectation on ui shows that a failed
  // ticket comes before a newer open one.
  ticket(2, "ui", "open", 20);
  ticket(3, "svc", "done", 30);
  // The keys core and coder share a prefix, but only core is also a region name, so only its
  // totals can show up in the view.
  exec("INSERT INTO assignment(key, prefix) VALUES ('core', 'core/'), ('coder', 'core/'), ('svc', 'svc/')");
  // The two runs add up to 10 + 5 + 1 + 1 = 17 tokens and a cost of 700 + 1 = 701, the figures
  // expected for core below.
  exec("INSERT INTO run(id, trace_id, started_ns, ended_ns, in_tokens, out_tokens, cost_micro) VALUES "
       "(1, 't1', 1, 2, 10, 5, 700), (2, 't2', 1, 2, 1, 1, 1)");
  exec("INSERT INTO ledger(path, symbol, sig, body, change, exported, ts_ns, run_id, how, guarded, impact) VALUES "
       "('core/k.ts', 'k', x'00', x'01', 'body-changed', 1, 1, 1, 'exact', 0, 0), "
       "('core/k.ts', 'k', x'00', x'02', 'body-changed', 1, 1, 2, 'exact', 0, 0)");
  auto first = record_decision(tree_.root(), "ui", "use svc", "simpler", {}, {}, std::nullopt, "");
  ASSERT_TRUE(first);
  // The {1} names the first decision as superseded, so ui ends with two recorded decisions of
  // which one counts.
  ASSERT_TRUE(record_decision(tree_.root(), "ui", "use svc only", "even simpler", {}, {1}, std::nullopt, ""));

  TeamView view = build_team_view(tree_.root(), analysis_, &spec_);
  ASSERT_TRUE(view.available);
  EXPECT_FALSE(view.why);
  // Dependencies come first: core imports nothing, svc needs core, and ui needs svc. Each wave
  // holds a single region, hence a max_parallel of 1.
  EXPECT_EQ(view.waves, (std::vector<Strings>{{"core"}, {"svc"}, {"ui"}}));
  EXPECT_EQ(view.max_parallel, 1u);
  EXPECT_FALSE(view.arranged);

  const TeamRegion& ui = region(view, "ui");
  EXPECT_EQ(ui.wave, 2u);
  EXPECT_EQ(ui.uses, (Strings{"core", "svc"}));  // through svc too
  EXPECT_EQ(ui.prefixes, (Strings{"ui/"}));
  EXPECT_EQ(ui.files, 1u);
  ASSERT_TRUE(ui.live);
  EXPECT_EQ(*ui.live, (LiveWork{1, "task 1", true, 2, 0, 0, 0}));  // the failed ticket, no runs
  EXPECT_EQ(ui.decisions, 1u);

  EXPECT_FALSE(region(view, "svc").live);  // its only ticket is done, no run touched it

  const TeamRegion& core = region(view, "core");
  EXPECT_EQ(core.wave, 0u);
  EXPECT_TRUE(core.uses.empty());
  ASSERT_TRUE(core.live);
  // No ticket, so the id is absent and the text empty, while the two runs are still counted. This
  // is the runs-only branch of live_work.
  EXPECT_EQ(*core.live, (LiveWork{std::nullopt, "", false, 0, 2, 17, 701}));
  EXPECT_EQ(core.decisions, 0u);
}

// A single module covering everything gives no plan to divide, so the view must carry a reason and
// leave its lists empty.
TEST_F(TeamViewTest, WithoutAPlanNothingIsFormed) {
  spec::Spec one;
  one.modules = {module("all", {"**"})};
  TeamView view = build_team_view(tree_.root(), analysis_, &one);
  EXPECT_FALSE(view.available);
  ASSERT_TRUE(view.why);
  EXPECT_FALSE(view.why->empty());
  EXPECT_TRUE(view.regions.empty());
  EXPECT_TRUE(view.waves.empty());
  EXPECT_EQ(view.max_parallel, 0u);
}

TEST_F(TeamViewTest, ALedgerThatCannotOpenCostsOnlyTheLiveWork) {
  // A folder where the database file should be: the ledger does not open.
  tree_.mkdir(".gantrywell/gantrywell.db");
  TeamView view = build_team_view(tree_.root(), analysis_, &spec_);
  // The plan comes from the analysis and spec, not the ledger, so the regions must still be there
  // when the ledger is not.
  ASSERT_TRUE(view.available);
  for (const TeamRegion& r : view.regions) EXPECT_FALSE(r.live) << r.name;
}

}  // namespace
}  // namespace gw::engine

namespace gw::engine {
namespace {

TEST(TeamViewSeats, SeatsByNameElseByLabelAndOnlyWholePlacesArrange) {
  core::testing::TestTree tree;
  tree.write("features/cart/a.ts", "export const a = 1;\n");
  tree.write("features/user/b.ts", "export const b = 1;\n");
  spec::Spec spec;
  // No modules are declared here: the regions come from the slice rule, one per folder under
  // features, and their names differ from their labels. That difference is what the seat lookup
  // needs to be tested.
  spec.rules = {spec::SliceIsolation{"features/**", ""}};
  look::RepoAnalysis analysis = look::analyze_uncached(tree.root());

  auto seat = [](std::string region, std::string name, std::optional<double> x, std::optional<double> y) {
    Seat s;
    s.region = std::move(region);
    s.name = std::move(name);
    s.agent = "coder";
    s.x = x;
    s.y = y;
    return s;
  };
  // "cart" names the first region's label; the second region's seat has only x.
  ASSERT_TRUE(write_board(tree.root(), {seat("cart", "by label", std::nullopt, std::nullopt),
                                        seat("features/user", "half placed", 4, std::nullopt)}));
  TeamView view = build_team_view(tree.root(), analysis, &spec);
  ASSERT_TRUE(view.available);
  ASSERT_EQ(view.regions.size(), 2u);
  EXPECT_EQ(view.regions[0].name, "features/cart");
  EXPECT_EQ(view.regions[0].label, "cart");
  EXPECT_EQ(view.regions[0].seat, (TeamSeat{"by label", "coder", "", "", std::nullopt, std::nullopt}));
  // The lone x of 4 is dropped instead of being shown as half a place.
  EXPECT_EQ(view.regions[1].seat, (TeamSeat{"half placed", "coder", "", "", std::nullopt, std::nullopt}));
  EXPECT_FALSE(view.arranged);

  // Both seats now match the first region, one by name and one by label. The name must win, and
  // features/user is left without any seat because this board replaces the earlier one.
  ASSERT_TRUE(write_board(tree.root(), {seat("features/cart", "by name", 1, 2), seat("cart", "by label", 5, 6)}));
  view = build_team_view(tree.root(), analysis, &spec);
  EXPECT_EQ(view.regions[0].seat, (TeamSeat{"by name", "coder", "", "", 1.0, 2.0}));
  EXPECT_EQ(view.regions[1].seat, TeamSeat{});
  EXPECT_TRUE(view.arranged);
}

}  // namespace
}  // namespace gw::engine
