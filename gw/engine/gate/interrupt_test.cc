// Tests of the interrupt policy: path features, how a change is weighed, a missing memory.
#include "gw/engine/gate/interrupt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gw/core/test_tree.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

using Paths = std::vector<std::string>;
using look::ChangeKind;
using look::ItemChange;
using look::ItemKind;

// Throws on an unknown name, so a misspelt feature in a case fails the test instead of passing as
// "no match". The reference points into the static feature table and stays valid.
const PathFeature& feature(std::string_view name) {
  for (const PathFeature& f : path_features()) {
    if (f.name == name) return f;
  }
  throw std::logic_error("no such feature");
}

// Each row pins one edge of the matching: whole words against plain endings, pairing with a
// context word, and folding of case and backslashes. Rows that expect false guard against matching
// on parts of words, such as "author" for "auth".
TEST(PathFeatures, WordsEndingsAndPairs) {
  struct Case {
    std::string_view feature, path;
    bool matches;
  };
  const Case cases[] = {
      Case{"migration", "db/migrations/0001_init.sql", true},
      {"migration", "alembic/versions/abc.py", true},
      {"migration", "src/migrator.ts", false},
      {"schema", "db/migrations/0001_init.sql", true},  // the ending ".sql"
      {"schema", "app/models.py", true},
      {"schema", "mymodels.py", true},  // a plain ending, not a word
      {"schema", "src/schema/user.ts", false},
      {"schema", "src/db/schema.ts", true},  // paired word with its context
      {"schema", "prisma/schema.prisma", true},
      {"auth", "src/auth/Token.ts", true},
      {"auth", "src/reset/token.ts", true},
      {"auth", "src/api/token.ts", false},
      {"auth", "src/author.ts", false},
      {"auth", "lib/user-session.rs", true},
      {"billing", "services/Stripe_Client.py", true},
      {"serialization", "proto/user.PROTO", true},
      {"config", "CONFIG\\App.YAML", true},
      {"config", "deploy/.env.local", true},
      {"config", "src/configure.ts", false},
      {"config", "a//b", false},
  };
  // EXPECT_EQ lets the loop go on after a failure, so one run shows every row that is wrong.
  for (const Case& c : cases) {
    EXPECT_EQ(match_path_feature(feature(c.feature), c.path), c.matches) << c.feature << " " << c.path;
  }
}

// The defaults describe an exported function with no reach, which cannot be a candidate for
// wide-export. A test that wants that feature has to pass ItemKind::Type and, when ranked by
// reach, an impact above 0.
ItemChange item(std::string path, std::string name, ChangeKind change, ItemKind sym = ItemKind::Function,
                bool exported = true, uint32_t impact = 0) {
  return ItemChange{.path = std::move(path),
                    .name = std::move(name),
                    .change = change,
                    .sym = sym,
                    .exported = exported,
                    .impact = impact};
}

// Keeps the order of the verdict, highest weight first, so comparing the names checks the sorting
// as well.
std::vector<std::string> feature_names(const InterruptVerdict& v) {
  std::vector<std::string> out;
  for (const FiredFeature& f : v.fired) out.push_back(f.feature);
  return out;
}

// GoogleTest builds a new fixture for each test, so each has its own repository and no
// interruptions left over from another.
class InterruptPolicy : public ::testing::Test {
 protected:
  // Runs once, before the first fixture of the suite and so before its first repository is made.
  static void SetUpTestSuite() { history::testing::isolate_git_config(); }

  // The base is HEAD, so files written after the last commit are the change under test. Deciding
  // records no interruption, so a test can call this repeatedly without using up the session's
  // budget or starting the quiet period.
  InterruptVerdict decide(const Paths& changed, const std::vector<ItemChange>& items = {},
                          const history::ChangeCosts& cost = {}) {
    return decide_interrupt(repo_.dir(), changed, items, cost, "HEAD", kNow);
  }

  // A fixed time keeps the session block and the quiet period independent of the clock.
  static constexpr int64_t kNow = 1'750'000'000;
  // The line that counts unnamed items comes from the message catalogue and is compared as text,
  // so the language has to be fixed.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
  history::testing::TestRepo repo_;
};

TEST_F(InterruptPolicy, PathGroundsWeighedIntoReversibility) {
  InterruptVerdict v = decide({"db/migrations/0001_init.sql"});
  EXPECT_EQ(feature_names(v), (Paths{"migration", "schema"}));
  EXPECT_EQ(
      v.fired[0],
      (FiredFeature{.feature = "migration", .weight = 1.0, .paths = {"db/migrations/0001_init.sql"}, .count = 1}));
  // Migration and schema add up to 2.0, which is capped at 1. Both weigh the same, so migration is
  // the cause because its row comes first in the table.
  EXPECT_EQ(v.reversibility, 0.0);
  EXPECT_EQ(v.cause, "migration");
  EXPECT_EQ(v.action, InterruptAction::Interrupt);
  EXPECT_EQ(v.because, (InterruptReason{.kind = InterruptReason::Kind::Irreversible, .reversibility = 0.0}));

  struct Case {
    Paths changed;
    Paths fired;
    double reversibility;
  };
  // The comparison is exact, so the expected value is written as the same subtraction the policy
  // does; the literal 0.1 is a different double from 1.0 - 0.9. In the last row billing's path
  // comes first in the change, yet auth is listed first, because ties follow the feature table.
  const Case cases[] = {
      Case{{"src/auth/Token.ts"}, {"auth"}, 1.0 - 0.9},
      {{"src/reset/token.ts"}, {"auth"}, 1.0 - 0.9},
      {{"src/api/token.ts"}, {}, 1.0},
      {{"CONFIG\\App.YAML"}, {"config"}, 0.5},
      {{"README.md"}, {}, 1.0},
      {{"src/billing/plan.ts", "src/auth/login.ts", "api/user.proto"}, {"auth", "billing", "serialization"}, 0.0},
  };
  for (const Case& c : cases) {
    InterruptVerdict got = decide(c.changed);
    EXPECT_EQ(feature_names(got), c.fired) << c.changed[0];
    EXPECT_EQ(got.reversibility, c.reversibility) << c.changed[0];
  }

  // Nothing fired: reversible and silent, with no cause and no basis.
  InterruptVerdict readme = decide({"README.md"});
  EXPECT_EQ(readme.because, (InterruptReason{.kind = InterruptReason::Kind::Reversible, .reversibility = 1.0}));
  EXPECT_EQ(readme.action, InterruptAction::Silent);
  EXPECT_EQ(readme.cause, std::nullopt);
  EXPECT_EQ(readme.basis, InterruptBasis::None);
  // Config alone is reversible, and that says nothing either.
  InterruptVerdict config = decide({"config/app.yaml", "settings/local.yaml"});
  // Two matching files raise the count to 2 but not the weight: the reversibility stays at 0.5,
  // above the 0.35 where silence begins.
  EXPECT_EQ(config.fired.at(0).count, 2u);
  EXPECT_EQ(config.action, InterruptAction::Silent);
}

TEST_F(InterruptPolicy, ANewDependencyAloneIsHardToUndo) {
  // The committed manifests are the base side of the comparison; the edits after the commit stay
  // in the working tree.
  repo_.write("package.json", R"({"dependencies":{"react":"18"}})");
  repo_.write("requirements.txt", "flask\n");
  repo_.commit("base");
  repo_.write("package.json", R"({"dependencies":{"left-pad":"1","react":"18"}})");
  repo_.write("requirements.txt", "flask\nleft-pad\n");
  InterruptVerdict v = decide({"package.json", "README.md", "requirements.txt"});
  ASSERT_EQ(v.fired.size(), 1u);
  // The JSON reader puts the section before the name and the requirements reader gives the bare
  // name, so the same package counts as two identities. README.md is no manifest and does not
  // appear in the paths.
  EXPECT_EQ(v.fired[0], (FiredFeature{.feature = "dependency",
                                      .weight = 0.7,
                                      .paths = {"package.json", "requirements.txt"},
                                      .count = 2,
                                      .added = {"dependencies/left-pad", "left-pad"}}));
  // Exactly what 1.0 - 0.7 gives in doubles. It lies below 0.35, so this one feature is enough to
  // interrupt.
  EXPECT_EQ(v.reversibility, 0.30000000000000004);
  EXPECT_EQ(v.action, InterruptAction::Interrupt);
  // A manifest whose edit adds nothing is not kept.
  repo_.write("requirements.txt", "flask>=3\n");
  // "flask>=3" is cut at '>' and read as "flask", which the base already has. Rewriting the file
  // also took its "left-pad" line away, so only package.json still adds something.
  EXPECT_EQ(decide({"package.json", "requirements.txt"}).fired.at(0).paths, Paths{"package.json"});
}

TEST_F(InterruptPolicy, RemovedExportsNameSixAndCountTheRest) {
  std::vector<ItemChange> items;
  // Builds the names f1 to f7, one more than the number of items that are named.
  for (char n = '1'; n <= '7'; ++n) items.push_back(item("src/api.ts", std::string{'f', n}, ChangeKind::Removed));
  // Neither added nor unexported items nor body changes reshape the surface.
  items.push_back(item("src/api.ts", "g", ChangeKind::Added));
  // The signature did change, but the item is not exported, so it must not be counted.
  items.push_back(item("src/api.ts", "h", ChangeKind::SignatureChanged, ItemKind::Function, false));
  items.push_back(item("src/api.ts", "k", ChangeKind::BodyChanged));
  InterruptVerdict v = decide({}, items);
  ASSERT_EQ(feature_names(v), Paths{"public-api"});
  EXPECT_EQ(v.fired[0].count, 7u);
  // The first six items appear in the order given, and the last entry stands for f7.
  EXPECT_EQ(v.fired[0].paths, (Paths{"src/api.ts::f1", "src/api.ts::f2", "src/api.ts::f3", "src/api.ts::f4",
                                     "src/api.ts::f5", "src/api.ts::f6", "  … and 1 more"}));
  EXPECT_NEAR(v.reversibility, 0.2, 1e-12);

  // Six is the edge: all items are named and no counting line follows.
  items.erase(items.begin());
  v = decide({}, items);
  EXPECT_EQ(v.fired[0].count, 6u);
  EXPECT_EQ(v.fired[0].paths.size(), 6u);
}

TEST_F(InterruptPolicy, WideExportsRankedByReachOrByObservedChangeCost) {
  // Reach: the threshold is the 95th position of every item's impact.
  std::vector<ItemChange> items;
  // Nineteen functions with impacts 0 to 18 fill the ranking without being candidates, since they
  // are not types.
  for (uint32_t i = 0; i < 19; ++i)
    items.push_back(
        item("src/f" + std::to_string(i) + ".ts", "x", ChangeKind::BodyChanged, ItemKind::Function, true, i));
  // Together there are 23 items, so the threshold is at position 21 of the sorted impacts, which
  // holds 18. Wide with 40 passes it and Narrow with 3 does not.
  items.push_back(item("src/wide.ts", "Wide", ChangeKind::BodyChanged, ItemKind::Type, true, 40));
  items.push_back(item("src/narrow.ts", "Narrow", ChangeKind::SignatureChanged, ItemKind::Type, true, 3));
  // Not candidates: an added type and an unexported one.
  items.push_back(item("src/new.ts", "New", ChangeKind::Added, ItemKind::Type, true, 0));
  items.push_back(item("src/hidden.ts", "Hidden", ChangeKind::Removed, ItemKind::Type, false, 0));
  InterruptVerdict v = decide({}, items);
  EXPECT_EQ(v.basis, InterruptBasis::Reach);
  // Narrow still fires public-api through its changed signature. Hidden was removed but is not
  // exported, so it adds nothing.
  ASSERT_EQ(feature_names(v), (Paths{"public-api", "wide-export"}));
  EXPECT_EQ(v.fired[1].paths, Paths{"src/wide.ts::Wide"});

  // One candidate alone is its own threshold; an impact of 0 never fires.
  EXPECT_EQ(decide({}, {item("a.ts", "T", ChangeKind::BodyChanged, ItemKind::Type, true, 1)}).basis,
            InterruptBasis::Reach);
  // Both impacts are 0 and so is the threshold; only the demand for an impact above 0 keeps these
  // types from firing.
  InterruptVerdict none = decide({}, {item("a.ts", "T", ChangeKind::BodyChanged, ItemKind::Type),
                                      item("b.ts", "U", ChangeKind::BodyChanged, ItemKind::Type)});
  EXPECT_EQ(none.basis, InterruptBasis::None);
  EXPECT_TRUE(none.fired.empty());

  // Observed: with 30 commits walked, the median widths of items whose path
  // has at least 5 commits; the impact no longer matters.
  history::ChangeCosts cost;
  // The counted widths are 2 and 9, and the 95th position of two values is the higher one. Narrow
  // now passes and Wide, first by reach, drops out. Were the 50 of src/new.ts counted, the
  // threshold would be 50 and neither would pass.
  cost.walked = 30;
  cost.paths["src/wide.ts"] = {.median_width = 2, .commits = 5};
  cost.paths["src/narrow.ts"] = {.median_width = 9, .commits = 5};
  cost.paths["src/new.ts"] = {.median_width = 50, .commits = 4};  // too few commits to count
  v = decide({}, items, cost);
  EXPECT_EQ(v.basis, InterruptBasis::Observed);
  EXPECT_EQ(v.fired.back().paths, Paths{"src/narrow.ts::Narrow"});
  // Too short a history falls back to reach.
  cost.walked = 29;
  EXPECT_EQ(decide({}, items, cost).basis, InterruptBasis::Reach);
  // Wide export alone is reversible.
  InterruptVerdict alone = decide({}, {item("a.ts", "T", ChangeKind::BodyChanged, ItemKind::Type, true, 4)});
  // A weight of 0.6 leaves about 0.4, just inside the quiet range.
  EXPECT_NEAR(alone.reversibility, 0.4, 1e-12);
  EXPECT_EQ(alone.action, InterruptAction::Silent);
}

TEST(InterruptMemoryMissing, AFolderThatCannotHoldTheDatabaseGivesNoMemory) {
  core::testing::TestTree tree;
  // A file where the database's folder would go.
  tree.write(".gantrywell", "not a folder");
  // A migration alone brings the reversibility to 0, so the decision gets as far as the database,
  // which cannot be opened here.
  InterruptVerdict v = decide_interrupt(tree.root(), Paths{"db/migrations/1.sql"}, {}, {}, "", 1000);
  EXPECT_EQ(v.because.kind, InterruptReason::Kind::NoMemory);
  EXPECT_EQ(v.action, InterruptAction::Notify);
  // The session is told even without a database: there is no last interruption, so the present
  // moment counts, and 1000 / 14400 is 0.
  EXPECT_EQ(v.session, "idle:0");
  // The same folder with a harmless change: reversibility is judged before the database is missed,
  // so the reason is not no-memory.
  InterruptVerdict quiet = decide_interrupt(tree.root(), Paths{"README.md"}, {}, {}, "", 1000);
  EXPECT_EQ(quiet.because.kind, InterruptReason::Kind::Reversible);
  EXPECT_EQ(quiet.action, InterruptAction::Silent);
}

}  // namespace
}  // namespace gw::engine
