// Tests of the decide operation: when it speaks, dismissals, session keys and the verdict's forms.
// They run on real repositories, with the clock in the test's hand.
#include "gw/engine/gate/decide.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gw/core/json.h"
#include "gw/engine/answer/answer.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"
#include "gw/store/interrupts.h"
#include "gw/store/tasks.h"

namespace gw::engine {
namespace {

using history::testing::TestRepo;
using Kind = InterruptReason::Kind;
using Rows = std::vector<store::InterruptRow>;

// The start of a four-hour block, with room before its end.
constexpr int64_t kBlock = 14400;
// One minute into block 121000: 121000 * 14400 + 60 = 1742400060. Offsets up to 14339 seconds stay
// in that block, so kT0 / kBlock gives the block number the session keys below expect.
constexpr int64_t kT0 = 121'000 * kBlock + 60;

// Each test gets a fresh repository with one commit. The ignored `.gantrywell/` folder keeps the
// database a verdict creates from counting as a change itself.
class Decide : public ::testing::Test {
 protected:
  // Runs once before the first fixture of the suite is built, and so before any `repo_` exists.
  static void SetUpTestSuite() { history::testing::isolate_git_config(); }
  void SetUp() override {
    repo_.write(".gitignore", ".gantrywell/\n");
    repo_.write("db/keep.txt", "");
    repo_.write("src/keep.ts", "export const k = 1;\n");
    // The dependency test is compared with this committed manifest, so react is already known and
    // only a package written later counts as added.
    repo_.write("package.json", R"({"dependencies":{"react":"18"}})");
    repo_.commit("start");
  }

  /// Leaves exactly `path` changed in the working tree (besides what stays).
  void only(const std::string& path) {
    // The earlier files were never committed, so removing them leaves no change behind. Without
    // this the previous cause would still fire beside the new one.
    for (const std::string& p : written_) repo_.remove(p);
    written_ = {path};
    repo_.write(path, "x\n");
  }
  // Runs the whole of decide at a chosen time. A failure is reported with EXPECT because ASSERT
  // cannot be used in a function that returns a value; the empty verdict returned then lets the
  // test go on to its own checks.
  InterruptVerdict at(int64_t now, const std::optional<std::string>& dismiss = std::nullopt,
                      const std::optional<std::string>& unmute = std::nullopt) {
    auto v = decide(repo_.dir(), dismiss, unmute, now);
    EXPECT_TRUE(v) << v.error().detail_text();
    return v ? *v : InterruptVerdict{};
  }
  // Reads the table itself, in the order of insertion, so the tests check what was stored and not
  // only what the verdict claims.
  Rows rows() {
    auto db = store::open_store(repo_.dir()).value();
    auto st = db.prepare("SELECT ts, session, cause, reversibility FROM interrupt ORDER BY id").value();
    Rows out;
    while (st.step().value()) {
      out.push_back({st.integer(0).value(), st.text(1).value(), st.text(2).value(), st.real(3).value()});
    }
    return out;
  }

  i18n::ScopedThreadLanguage english_{i18n::Language::En};
  TestRepo repo_;
  std::vector<std::string> written_;
};

// One session seen at 0, 10, 899, 900 and 5000 seconds. The table holds 1, 1, 1, 2 and 2 rows
// after these calls, since only a verdict to interrupt is stored.
TEST_F(Decide, OneSessionSpeaksOncePerCauseTwiceAtMostAndNeverTooSoon) {
  const std::string session = "idle:" + std::to_string(kT0 / kBlock);
  only("db/migrations/0001_init.sql");
  InterruptVerdict first = at(kT0);
  EXPECT_EQ(first.action, InterruptAction::Interrupt);
  EXPECT_EQ(first.cause, "migration");
  EXPECT_EQ(first.session, session);
  EXPECT_EQ(rows(), (Rows{{kT0, session, "migration", 0.0}}));

  // Ten seconds is also too soon, yet the reason given is the repeated cause: that check comes
  // before the one on time.
  InterruptVerdict again = at(kT0 + 10);
  EXPECT_EQ(again.because, (InterruptReason{.kind = Kind::AlreadySaid, .cause = "migration"}));
  EXPECT_EQ(again.action, InterruptAction::Notify);

  only("src/auth/login.ts");
  // One second short of the 15-minute gap. The minutes are whole ones: 899 / 60 gives 14.
  InterruptVerdict soon = at(kT0 + 899);
  EXPECT_EQ(soon.because, (InterruptReason{.kind = Kind::TooSoon, .minutes = 14}));
  EXPECT_EQ(soon.action, InterruptAction::Notify);
  EXPECT_EQ(rows().size(), 1u);
  // Exactly 900 seconds is enough, so the gap's lower bound is included.
  InterruptVerdict later = at(kT0 + 900);
  EXPECT_EQ(later.action, InterruptAction::Interrupt);
  EXPECT_EQ(later.cause, "auth");
  EXPECT_EQ(rows().size(), 2u);

  only("src/billing/invoice.ts");
  // 5000 seconds is well past the gap and still inside block 121000, and billing is a new cause,
  // so only the limit of two interruptions in a session can stop it.
  InterruptVerdict third = at(kT0 + 5000);
  EXPECT_EQ(third.because, (InterruptReason{.kind = Kind::Budget, .limit = 2}));
  EXPECT_EQ(third.session, session);
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(Decide, AClockSetBackBeforeTheLastInterruptionIsTooSoon) {
  auto db = store::open_store(repo_.dir()).value();
  // Another session and another cause, so neither the repeated cause nor the session's budget can
  // apply. What remains is the gap, which holds across sessions.
  ASSERT_TRUE(store::insert_interrupt(db, kT0 + 300, "elsewhere", "auth", 0.1));
  only("db/migrations/0001_init.sql");
  InterruptVerdict v = at(kT0);
  // The last interruption lies 300 seconds ahead of now, so the gap is -300 / 60 = -5 minutes. A
  // negative gap counts as below 15 minutes and is reported as it is.
  EXPECT_EQ(v.because, (InterruptReason{.kind = Kind::TooSoon, .minutes = -5}));
  // The key is worked out from times and not copied from the row, whose session is "elsewhere".
  // Both times fall in block 121000.
  EXPECT_EQ(v.session, "idle:" + std::to_string((kT0 + 300) / kBlock));
}

TEST_F(Decide, ThreeDismissalsDemoteACauseUntilItIsUnmuted) {
  // A dismissal on a change that has no ground still answers the verdict.
  InterruptVerdict quiet = at(kT0, "auth");
  // The tree is unchanged here, so the verdict is silent although a dismissal was given.
  EXPECT_EQ(quiet.because.kind, Kind::Reversible);
  EXPECT_EQ(quiet.action, InterruptAction::Silent);

  // A count of 2 shows that the dismissal given with the silent verdict above was stored as the
  // first.
  EXPECT_EQ(dismiss_cause(repo_.dir(), "auth", kT0).value(), 2u);
  EXPECT_EQ(dismiss_cause(repo_.dir(), "auth", kT0).value(), 3u);
  only("src/auth/login.ts");
  InterruptVerdict demoted = at(kT0 + 1);
  EXPECT_EQ(demoted.because, (InterruptReason{.kind = Kind::Demoted, .cause = "auth"}));
  EXPECT_EQ(demoted.action, InterruptAction::Notify);
  // A demoted cause is only notified and leaves no row, so the row checked at the end of this test
  // is the first one.
  EXPECT_TRUE(rows().empty());
  // Even in another session.
  EXPECT_EQ(at(kT0 + 10 * kBlock).because.kind, Kind::Demoted);

  // Dismissed and unmuted in one request: counted first, then forgotten.
  InterruptVerdict unmuted = at(kT0 + 20 * kBlock, "auth", "auth");
  // The request takes the count from 3 to 4 and then clears it, so auth may interrupt again at
  // once.
  EXPECT_EQ(unmuted.action, InterruptAction::Interrupt);
  EXPECT_EQ(rows(),
            (Rows{{kT0 + 20 * kBlock, "idle:" + std::to_string(kT0 / kBlock + 20), "auth", unmuted.reversibility}}));
  // The row above is compared with the verdict's own number, which proves only that the two agree.
  // The value itself is checked here, with a tolerance because 0.1 has no exact double.
  EXPECT_NEAR(unmuted.reversibility, 0.1, 1e-12);
  // An unknown cause is stored and never matches; unmuting one never dismissed is fine.
  EXPECT_EQ(dismiss_cause(repo_.dir(), "no-such-feature", kT0).value(), 1u);
  EXPECT_TRUE(unmute_cause(repo_.dir(), "never-dismissed"));
}

TEST_F(Decide, SessionKeysFollowFourHourBlocksAndOpenTickets) {
  only("db/migrations/0001_init.sql");
  // No earlier interruption: the block of now.
  const int64_t near_end = kT0 - 60 + kBlock - 100;
  // kT0 - 60 is the start of block 121000, so `near_end` lies 100 seconds before its end. This
  // call interrupts, and its row is what the next call measures from.
  EXPECT_EQ(at(near_end).session, "idle:" + std::to_string(kT0 / kBlock));
  // The last interruption at most four hours ago, in the previous block: its block.
  only("src/auth/login.ts");
  // This is 900 seconds into block 121001, but the interruption was only 1000 seconds ago, so the
  // key stays with block 121000.
  EXPECT_EQ(at(near_end + 1000).session, "idle:" + std::to_string(kT0 / kBlock));
  // More than four hours after it: the block of now again.
  EXPECT_EQ(at(near_end + kBlock + 1).session, "idle:" + std::to_string((near_end + kBlock + 1) / kBlock));

  // An open ticket names the session: failed tickets first, then the newest.
  auto ledger = store::open_ledger(repo_.dir()).value();
  int64_t older = store::insert_task(ledger, "older", 1, std::nullopt, "", {}, std::nullopt).value();
  int64_t newer = store::insert_task(ledger, "newer", 2, std::nullopt, "", {}, std::nullopt).value();
  // By time alone the key would be that of block 121100; an open ticket takes precedence over the
  // blocks.
  EXPECT_EQ(at(kT0 + 100 * kBlock).session, "task:" + std::to_string(newer));
  ASSERT_TRUE(store::fail_task(ledger, older, "red"));
  // The clock and the change are the same as in the call before. Only the failed check moves the
  // key from the newer ticket to the older one.
  EXPECT_EQ(at(kT0 + 100 * kBlock).session, "task:" + std::to_string(older));
}

TEST_F(Decide, AnAddedPackageFiresTheDependencyGroundAtTheTopAndInASubProject) {
  // The tracked manifest is overwritten directly because only() is for extra files: it would
  // remove the manifest on its next call.
  repo_.write("package.json", R"({"dependencies":{"left-pad":"1","react":"18"}})");
  InterruptVerdict top = at(kT0);
  ASSERT_EQ(top.fired.size(), 1u);
  EXPECT_EQ(top.fired[0].feature, "dependency");
  // An added package is named with its section of the manifest, and react, present in both
  // versions, is not listed.
  EXPECT_EQ(top.fired[0].added, std::vector<std::string>{"dependencies/left-pad"});
  EXPECT_EQ(top.action, InterruptAction::Interrupt);
  // In doubles, 1 - 0.7 gives exactly this value and not 0.3, so a comparison with 0.3 would fail.
  EXPECT_EQ(top.reversibility, 0.30000000000000004);

  TestRepo mono;
  // A pattern with no slash before its end matches at any depth, so a data folder under apps/web
  // is ignored as well.
  mono.write(".gitignore", ".gantrywell/\n");
  mono.write("apps/web/package.json", R"({"dependencies":{"react":"18"}})");
  mono.write("apps/web/src/main.ts", "export const m = 1;\n");
  mono.commit("start");
  mono.write("apps/web/package.json", R"({"dependencies":{"left-pad":"1","react":"18"}})");
  // The project root is a subfolder of the git repository here. The at() helper is bound to
  // `repo_`, so the operation is called directly.
  auto sub = record_interrupt(mono.dir() / "apps/web", kT0);
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->fired.size(), 1u);
  // The paths start at the top of the repository and not at the project root, yet the added
  // package must still be found in that manifest.
  EXPECT_EQ(sub->fired[0].paths, std::vector<std::string>{"apps/web/package.json"});
  EXPECT_EQ(sub->fired[0].added, std::vector<std::string>{"dependencies/left-pad"});
}

// answer_op is given no time, so this test does not set the clock. It relies on the two calls
// about the migration following closely enough to share a session.
TEST_F(Decide, TheOperationAnswersTheVerdictWithItsCounts) {
  Op op = ops::Decide{};
  core::Envelope silent = answer_op(repo_.dir(), op);
  EXPECT_TRUE(silent.ok);
  EXPECT_EQ(silent.blocking, 0u);
  EXPECT_EQ(silent.warnings, 0u);
  const nlohmann::json& data = *silent.data;
  EXPECT_EQ(data["action"], "silent");
  EXPECT_EQ(data["cause"], nullptr);
  EXPECT_EQ(data["basis"], nullptr);
  EXPECT_EQ(data["fired"], nlohmann::json::array());
  EXPECT_EQ(data["because"], (nlohmann::json{{"kind", "reversible"}, {"reversibility", 1.0}}));

  only("db/migrations/0001_init.sql");
  core::Envelope stop = answer_op(repo_.dir(), op);
  // An interrupt counts as one blocking item, a notification as one warning and silence as
  // neither, so a caller can act on the counts without reading the data.
  EXPECT_EQ(stop.blocking, 1u);
  EXPECT_EQ(stop.warnings, 0u);
  core::Envelope told = answer_op(repo_.dir(), op);
  EXPECT_EQ(told.blocking, 0u);
  EXPECT_EQ(told.warnings, 1u);
  EXPECT_EQ((*told.data)["because"], (nlohmann::json{{"kind", "already-said"}, {"cause", "migration"}}));

  // A database that cannot take the dismissal fails the operation.
  TestRepo broken;
  broken.write(".gantrywell", "a file, not a folder");
  broken.commit("start");
  // With a dismissal given, decide opens the store before any analysis, so the error comes from
  // that first step.
  core::Envelope failed = answer_op(broken.dir(), Op{ops::Decide{.dismiss = "auth"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error->find("store error"), std::string::npos) << *failed.error;
}

TEST(DecideVerdict, JsonShapeOfTheFiredFeatures) {
  InterruptVerdict v;
  v.reversibility = 0.30000000000000004;
  // The features keep the order given here, while the keys inside each are sorted. `count` is
  // written as it stands and not derived from `paths`: 7 goes with a list of two entries. Only the
  // first feature has `added`, so the key is missing from the others.
  v.fired = {FiredFeature{.feature = "dependency",
                          .weight = 0.7,
                          .paths = {"package.json"},
                          .count = 1,
                          .added = {"dependencies/left-pad"}},
             FiredFeature{.feature = "public-api", .weight = 0.8, .paths = {"a.ts::f", "  … and 1 more"}, .count = 7},
             FiredFeature{.feature = "config", .weight = 0.5, .paths = {".env"}, .count = 1}};
  v.cause = "dependency";
  v.action = InterruptAction::Interrupt;
  v.because = {.kind = Kind::Irreversible, .reversibility = 0.30000000000000004};
  v.session = "task:4";
  v.basis = InterruptBasis::Reach;
  EXPECT_EQ(
      core::json_compact(write_decide_verdict(v)),
      R"({"action":"interrupt","basis":"reach","because":{"kind":"irreversible","reversibility":0.30000000000000004},)"
      R"("cause":"dependency","fired":[{"added":["dependencies/left-pad"],"count":1,"feature":"dependency",)"
      R"("paths":["package.json"],"weight":0.7},{"count":7,"feature":"public-api","paths":["a.ts::f","  … and 1 more"],)"
      R"("weight":0.8},{"count":1,"feature":"config","paths":[".env"],"weight":0.5}],)"
      R"("reversibility":0.30000000000000004,"session":"task:4"})");
}

// Each reason as the answer's JSON and as the sentence at the terminal.
TEST(DecideVerdict, ReasonsAsJsonAndInWords) {
  i18n::ScopedThreadLanguage english(i18n::Language::En);
  struct Case {
    Kind kind;
    double reversibility = 0;
    std::string_view cause;
    uint64_t limit = 0;
    int64_t minutes = 0;
    std::string_view json, text;
  };
  // Every kind has a row, and a new kind needs one too. The demoted row expects "3 times" although
  // the reason carries no count.
  const Case cases[] = {
      {.kind = Kind::Reversible,
       .reversibility = 0.5,
       .json = R"({"kind":"reversible","reversibility":0.5})",
       .text = "This change can be undone (reversibility 0.50). Saying nothing."},
      {.kind = Kind::NoGround, .json = R"({"kind":"no-ground"})", .text = "No grounds."},
      {.kind = Kind::NoMemory,
       .json = R"({"kind":"no-memory"})",
       .text = "Could not open the memory. Recording only."},
      {.kind = Kind::Demoted,
       .cause = "auth",
       .json = R"({"cause":"auth","kind":"demoted"})",
       .text = "This kind (auth) has been waved through 3 times. Recording only."},
      {.kind = Kind::AlreadySaid,
       .cause = "migration",
       .json = R"({"cause":"migration","kind":"already-said"})",
       .text = "I already said this (migration) in this session."},
      {.kind = Kind::Budget,
       .limit = 2,
       .json = R"({"kind":"budget","limit":2})",
       .text = "I have already spoken 2 times this session."},
      {.kind = Kind::TooSoon,
       .minutes = -2,
       .json = R"({"kind":"too-soon","minutes":-2})",
       .text = "I spoke to you -2 minutes ago."},
      {.kind = Kind::Irreversible,
       .reversibility = 0.30000000000000004,
       .json = R"({"kind":"irreversible","reversibility":0.30000000000000004})",
       .text = "This change is hard to undo (reversibility 0.30)."},
      {.kind = Kind::Irreversible,
       .reversibility = 0.125,
       .json = R"({"kind":"irreversible","reversibility":0.125})",
       .text = "This change is hard to undo (reversibility 0.12)."},
  };
  for (const Case& c : cases) {
    InterruptVerdict v;
    // All fields are copied whatever the kind, and the JSON is compared as a whole string, so a
    // field that does not belong to the kind would fail the test.
    v.because = InterruptReason{.kind = c.kind,
                                .reversibility = c.reversibility,
                                .cause = std::string(c.cause),
                                .limit = c.limit,
                                .minutes = c.minutes};
    EXPECT_EQ(core::json_compact(write_decide_verdict(v)["because"]), c.json);
    EXPECT_EQ(decide_reason_text(v.because), c.text);
  }
}

TEST(DecideTexts, OutcomesInWords) {
  i18n::ScopedThreadLanguage english(i18n::Language::En);
  // Once there are added names the count of 2 is not mentioned, and each name is printed as given,
  // with or without a section.
  EXPECT_EQ(decide_outcome_text({.feature = "dependency", .count = 2, .added = {"dependencies/a", "left-pad"}}),
            "A dependency was added: dependencies/a, left-pad");
  EXPECT_EQ(decide_outcome_text({.feature = "migration", .count = 3}), "This touches a database migration (3 file(s))");
  // Every feature has its words in every language.
  for (std::string_view feature : {"migration", "schema", "auth", "billing", "serialization", "config", "dependency",
                                   "public-api", "wide-export"}) {
    for (const i18n::LanguageRow& row : i18n::languages()) {
      i18n::ScopedThreadLanguage lang(*i18n::language_index(row.code));
      // The test takes this bracket as the mark of a text the catalog lacks. The feature list
      // above is kept by hand: a new feature is not checked until it is added there.
      EXPECT_EQ(decide_outcome_text({.feature = std::string(feature), .count = 1}).find("⟪"), std::string::npos)
          << feature << " " << row.code;
    }
  }
}

}  // namespace
}  // namespace gw::engine
