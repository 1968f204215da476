// Tests of the view model: figures, problems, history, gate stops, changes, copies, language.
#include "gw/engine/view/view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gw/core/test_tree.h"
#include "gw/i18n/catalog.h"
#include "gw/store/db.h"

namespace gw::engine {
namespace {

using Strings = std::vector<std::string>;

// Checks the view model from two ends. Tests that call view_op go the whole way from source files,
// spec and store on disk to the finished model, while the others hand build_view, change_set or
// copy_pairs inputs made in the test, so that order, limits and thresholds can be set exactly.
// GoogleTest makes a new fixture for each test, so trees and stored rows do not carry over. What a
// test needs on disk has to be written before the call that reads it: snapshots() before
// load_view_history, guard notes before recent_gate_stops.
class ViewTest : public ::testing::Test {
 protected:
  // Row i gets ts = i * 10 and files = i, so a row can be recognised by its time: with n = 8 the
  // newest is ts 80 with 8 files. A failed ASSERT leaves this helper, not the test that called it.
  void snapshots(int n) {
    auto db = store::open_store(tree_.root());
    ASSERT_TRUE(db) << db.error().text();
    for (int i = 1; i <= n; ++i) {
      auto r = db->exec("INSERT INTO snapshot(ts, files, edges, coverage, propagation, largest_scc, cyclic_ratio, "
                        "blocking, warnings, accepted) VALUES (" +
                        std::to_string(i * 10) + ", " + std::to_string(i) + ", 0, 1.0, 0.5, 0, 0.0, 0, 0, 0)");
      ASSERT_TRUE(r) << r.error().text();
    }
  }
  core::testing::TestTree tree_;
};

TEST_F(ViewTest, WithoutASpecTheDesignIsEmptyAndEveryFigureIsThere) {
  for (int i = 0; i < 12; ++i) tree_.write("src/f" + std::to_string(i) + ".ts", "export const x = 1;\n");
  auto view = view_op(tree_.root());
  ASSERT_TRUE(view) << view.error().detail;
  // No spec file was written, so what comes from the design stays empty, while the signal and the
  // headline are still filled in.
  EXPECT_FALSE(view->ready);
  EXPECT_EQ(view->project, ViewProject{});
  EXPECT_TRUE(view->problems.empty());
  EXPECT_TRUE(view->terraces.empty());
  EXPECT_TRUE(view->unplaced.empty());
  EXPECT_TRUE(view->orphans.empty());
  EXPECT_TRUE(view->flows.empty());
  EXPECT_FALSE(view->signal.empty());
  EXPECT_FALSE(view->headline.empty());
  // No imports: all resolved, trusted; 12 files give 144 pairs.
  EXPECT_EQ(view->measurement.files, 12u);
  // 12 * 12: the pairs are ordered, and a file paired with itself counts too.
  EXPECT_EQ(view->measurement.total_pairs, 144u);
  EXPECT_DOUBLE_EQ(view->measurement.coverage, 1.0);
  EXPECT_TRUE(view->measurement.trustworthy);
  // No rows stored yet.
  EXPECT_TRUE(view->history.empty());
  // Rows stored, rows needed, and whether that is enough: 0 of 8 is not.
  EXPECT_EQ(view->observations, (Observations{0, 8, false}));
  EXPECT_TRUE(view->stopped.empty());
  EXPECT_EQ(view->stopped_tally.total, 0);
  EXPECT_TRUE(view->stopped_tally.entries.empty());
  EXPECT_EQ(view->gate, GateTally{});
  EXPECT_FALSE(view->seen);
  EXPECT_EQ(view->langs.size(), i18n::kLanguageCount);
  EXPECT_FALSE(view->i18n.empty());
}

TEST_F(ViewTest, ProblemsNameTheirModulesAndShapes) {
  tree_.write("src/ui/a.ts", "import { d } from '../infra/d';\nexport const a = d;\n");
  tree_.write("src/infra/d.ts", "export const d = 1;\n");
  // The rule forbids the very import that a.ts makes. Layers are listed ui first and modules infra
  // first, so the two orders can be told apart in the results.
  tree_.write(".gantrywell/spec.toml", R"([project]
name = "shop"
description = "sells"

[[layer]]
name = "ui"
paths = ["src/ui/**"]

[[layer]]
name = "infra"
paths = ["src/infra/**"]

[[module]]
name = "infra"
paths = ["src/infra/**"]

[[module]]
name = "ui"
paths = ["src/ui/**"]

[[rule]]
kind = "forbid"
from = "src/ui/**"
to = "src/infra/**"
)");
  auto view = view_op(tree_.root());
  ASSERT_TRUE(view) << view.error().detail;
  EXPECT_TRUE(view->ready);
  EXPECT_EQ(view->project, (ViewProject{"shop", "sells"}));
  // An ASSERT, because front() on an empty vector is undefined behaviour.
  ASSERT_FALSE(view->problems.empty());
  const Problem& p = view->problems.front();
  EXPECT_EQ(p.severity, "stop");
  EXPECT_EQ(p.shape, "blocked");
  EXPECT_EQ(p.modules, (Strings{"infra", "ui"}));
  // Importer first, then the imported file. Sorting by path would put src/infra/d.ts in front.
  EXPECT_EQ(p.files, (Strings{"src/ui/a.ts", "src/infra/d.ts"}));
  EXPECT_FALSE(p.title.empty());
  ASSERT_EQ(view->terraces.size(), 2u);
  EXPECT_TRUE(view->terraces[0].modules.at(0).trouble);
  ASSERT_EQ(view->flows.size(), 1u);
  // The direction follows the order of the layers, ui above infra. That a rule forbids the import
  // does not change it.
  EXPECT_EQ(view->flows[0].kind, FlowKind::Down);
}

TEST_F(ViewTest, HistoryShowsTheNewestOldestFirstAndEightRowsEstablish) {
  snapshots(8);
  auto history = load_view_history(tree_.root(), 3);
  ASSERT_TRUE(history) << history.error().text();
  // The limit cuts the rows to ts 80, 70 and 60, but the count beside them still covers all 8
  // stored rows.
  ASSERT_EQ(history->first.size(), 3u);
  EXPECT_EQ(history->first.front().ts, 80);  // newest first
  EXPECT_EQ(history->second, 8u);

  look::RepoAnalysis analysis = look::analyze_uncached(tree_.root());
  // Rows go in newest first and come out oldest first, as a chart reads from left to right: 80,
  // 70, 60 becomes 60, 70, 80.
  ViewModel view = build_view(analysis, nullptr, nullptr, history->first, history->second);
  // The first 8 is the total passed in, not the 3 rows handed over with it.
  EXPECT_EQ(view.observations, (Observations{8, 8, true}));
  ASSERT_EQ(view.history.size(), 3u);
  EXPECT_EQ(view.history.front().ts, 60);  // oldest of those shown first
  // The 0.5 is the row's propagation; its coverage was stored as 1.0.
  EXPECT_EQ(view.history.back(), (HistoryPoint{80, 8, 0.5, 0, 0}));

  // One row short of the 8 needed. The row list is empty here, so the verdict can rest on the
  // count alone.
  ViewModel seven = build_view(analysis, nullptr, nullptr, {}, 7);
  EXPECT_FALSE(seven.observations.established);
}

TEST_F(ViewTest, GateStopsAreTheNewestRefusalsOnly) {
  tree_.mkdir(".gantrywell");
  for (int i = 0; i < 45; ++i) {
    Note n;
    n.at = "t" + std::to_string(i);
    // Notes 9, 19, 29 and 39 are allowed, which leaves 41 refusals among the 45, one more than the
    // 40 expected back.
    n.answer = i % 10 == 9 ? GuardAnswer::Allow : GuardAnswer::Deny;
    // Before and After alternate, so a full list of 40 also shows that refusals of both kinds are
    // kept.
    n.when = i % 2 == 0 ? When::Before : When::After;
    n.tool = "Write";
    append_guard_note(tree_.root(), n);
  }
  std::vector<Note> stops = recent_gate_stops(tree_.root(), kViewGateStops);
  ASSERT_EQ(stops.size(), 40u);
  EXPECT_EQ(stops.front().at, "t44");
  EXPECT_EQ(stops[4].at, "t40");  // t39 was let through
  EXPECT_EQ(stops[5].at, "t38");
  EXPECT_EQ(stops.back().at, "t1");  // 41 refusals in all: the oldest is not shown
  for (const Note& n : stops) EXPECT_EQ(n.answer, GuardAnswer::Deny);
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(recent_gate_stops(tree_.root() / "nowhere", 5).empty());
}

// Leaves guarded at its default, so a BodyChanged item made here counts as silent until the test
// sets guarded itself.
look::ItemChange change(std::string path, std::string name, look::ChangeKind kind, uint32_t impact) {
  look::ItemChange c;
  c.path = std::move(path);
  c.name = std::move(name);
  c.change = kind;
  c.impact = impact;
  c.exported = true;
  return c;
}

TEST(ViewChanges, SilentRowsFirstThenImpactThenPathAndAtMostForty) {
  look::BehaviorAnalysis b;
  b.available = true;
  b.has_tests = true;
  b.base = "HEAD";
  b.changes.push_back(change("b.ts", "big", look::ChangeKind::SignatureChanged, 100));
  b.changes.push_back(change("z.ts", "quiet", look::ChangeKind::BodyChanged, 0));  // silent: unguarded body change
  look::ItemChange guarded = change("a.ts", "watched", look::ChangeKind::BodyChanged, 100);
  guarded.guarded = true;
  b.changes.push_back(guarded);
  // With the three above this makes 50 changes, enough to reach the row limit. Their impact of 1
  // sorts them behind the two rows of impact 100.
  for (int i = 0; i < 47; ++i) b.changes.push_back(change("m" + std::to_string(i) + ".ts", "n", look::ChangeKind::Added, 1));
  ChangeSet set = change_set(b);
  ASSERT_EQ(set.rows.size(), kViewChangeRows);
  // Silence outranks impact: this row has impact 0 and still stands before those with 100.
  EXPECT_EQ(set.rows[0], (ChangeRow{"z.ts", "quiet", "◆", false, true, 0}));
  // b.ts was pushed before a.ts, so this order cannot come from the order of insertion.
  EXPECT_EQ(set.rows[1].path, "a.ts");  // equal impact: by path
  EXPECT_EQ(set.rows[1].mark, "◆");
  EXPECT_EQ(set.rows[2], (ChangeRow{"b.ts", "big", "≠", false, false, 100}));
  EXPECT_EQ(set.rows[3].mark, "＋");
  EXPECT_EQ(set.base, "HEAD");
  EXPECT_TRUE(set.available);
}

TEST(ViewCopies, GuardsAndBranchesOnlyWhenTheSidesDiffer) {
  DivergenceReport report;
  for (uint32_t i = 0; i < 25; ++i) {
    DivergencePair p;
    // Sides: path, name, line, size, branches, null checks.
    p.more = PairSide{"a.ts", "f", i, 10, 3, 2};
    // Pair 0 has 3 branches on both sides; from pair 1 on it is 3 against 2. The lines differ by
    // one, so a mix-up of the sides would show.
    p.less = PairSide{"b.ts", "g", i + 1, 10, i == 0 ? 3u : 2u, 2};
    p.same = 0.9;
    report.found.push_back(p);
  }
  std::vector<CopyPair> pairs = copy_pairs(report);
  ASSERT_EQ(pairs.size(), kViewCopies);
  // Both members are optional pairs, left unset when the two sides have equal counts, so a reader
  // sees differences alone.
  EXPECT_FALSE(pairs[0].guards);
  EXPECT_FALSE(pairs[0].branches);
  // The second pair: the same null checks, one branch more on the more side.
  EXPECT_FALSE(pairs[1].guards);
  EXPECT_EQ(pairs[1].branches, std::pair(3u, 2u));
  EXPECT_EQ(pairs[1].more_line, 1u);
  EXPECT_EQ(pairs[1].less_path, "b.ts");
}

// A Python function whose body repeats one branch `units` times.
std::string branches(const std::string& name, int units) {
  std::string out = "def " + name + "(a, b, c):\n";
  for (int i = 0; i < units; ++i) out += "    a if b else c\n";
  return out;
}

TEST_F(ViewTest, CopiesAreComparedAgainOnlyWhenAFileChanged) {
  // The bodies differ by one repeated line, close enough to count as copies. g has 16 branches
  // against 15, which makes it the "more" side.
  tree_.write("x.py", branches("f", 15) + "\n" + branches("g", 16));
  auto first = view_op(tree_.root());
  ASSERT_TRUE(first) << first.error().detail;
  ASSERT_EQ(first->copies.size(), 1u);
  EXPECT_EQ(first->copies[0].more_name, "g");
  EXPECT_EQ(first->copies[0].branches, std::pair(16u, 15u));
  EXPECT_FALSE(first->copies[0].guards);

  auto kept = view_op(tree_.root());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->copies, first->copies);

  // Without g there is nothing left to compare f with. A result kept from the earlier calls would
  // still list the pair and fail the check below.
  tree_.write("x.py", branches("f", 15) + "\n");
  auto changed = view_op(tree_.root());
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->copies.empty());
}

TEST_F(ViewTest, TextsAndLanguageFollowTheThreadsLanguage) {
  // Set before the view is built, because the texts are looked up during the build. The named
  // variable keeps the language in force to the end of the test.
  i18n::ScopedThreadLanguage japanese(i18n::Language::Ja);
  look::RepoAnalysis analysis = look::analyze_uncached(tree_.root());
  ViewModel view = build_view(analysis, nullptr, nullptr, {}, 0);
  EXPECT_EQ(view.lang, "ja");
  Strings ids;
  for (const ViewLanguage& l : view.langs) ids.push_back(l.id);
  EXPECT_EQ(ids, (Strings{"en", "ja", "zh", "de", "ko"}));
  // Index 1 is "ja" by the order checked above. A language is listed under its own name for
  // itself.
  EXPECT_EQ(view.langs[1].name, "日本語");
}

}  // namespace
}  // namespace gw::engine
