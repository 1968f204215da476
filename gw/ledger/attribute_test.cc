/*
 * Checks the ledger by seeding real temporary databases and reading back what the calls wrote. One
 * fixture inserts runs, assignments and touches with plain SQL, passes hand-built analyses to
 * attribute_changes or record_evidence, and compares the stored rows. The other builds a small git
 * repository, records evidence with the digest of its current guarding tests, then edits those
 * tests and asks what has expired. The helpers open their own connections, so state passes between
 * steps only through the files on disk.
 */
#include "gw/ledger/attribute.h"

#include <fstream>

#include <gtest/gtest.h>

#include "gw/history/git.h"
#include "gw/history/test_repo.h"
#include "gw/look/guards.h"

namespace gw::ledger {
namespace {

using history::testing::TempDir;
using history::testing::TestRepo;
using Strings = std::vector<std::string>;

// Nanosecond bounds on either side of any real clock reading, so a run from kLongAgo to kFarAhead
// is still going whenever the test executes.
constexpr int64_t kLongAgo = 1'000;
constexpr int64_t kFarAhead = INT64_MAX - 1;

// Two calls with the same path, name and body describe the same state, because the signature is
// fixed at 7 in every byte. Only `body` makes a new state of the same item.
look::ItemChange change(std::string path, std::string name, uint8_t body = 1) {
  look::ItemChange c;
  c.path = std::move(path);
  c.name = std::move(name);
  c.change = look::ChangeKind::BodyChanged;
  c.exported = true;
  c.impact = 4;
  c.sig.fill(7);
  c.body.fill(body);
  return c;
}

// An analysis of uncommitted work against HEAD. Tests that need a committed or unavailable
// analysis flip the one field afterwards.
look::BehaviorAnalysis working(std::vector<look::ItemChange> changes) {
  look::BehaviorAnalysis b;
  b.available = true;
  b.working = true;
  b.base = "HEAD";
  b.changes = std::move(changes);
  return b;
}

class LedgerTest : public ::testing::Test {
 protected:
  // The ASSERT macros leave only this helper, not the calling test: a failed seed is reported as
  // fatal, but the test body runs on.
  void exec(const std::string& sql) {
    auto db = store::open_ledger(dir_.dir());
    ASSERT_TRUE(db) << db.error().text();
    auto r = db->exec(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // An agent run; started long ago and still going unless told otherwise.
  void run(const std::string& trace, const std::string& agent, int64_t started = kLongAgo, int64_t ended = kFarAhead) {
    // The values are pasted into the SQL text, so names passed here must not contain a single
    // quote.
    exec("INSERT INTO run(trace_id, started_ns, ended_ns, agent) VALUES ('" + trace + "', " +
         std::to_string(started) + ", " + std::to_string(ended) + ", '" + agent + "')");
  }
  struct LedgerRow {
    std::string path, symbol, how;
    std::optional<std::string> trace;
    std::optional<std::string> commit;
  };
  // The LEFT JOIN keeps rows without a run, whose trace is then nullopt; an inner join would drop
  // every "unknown" row. Ordering by id gives the order of writing, which the tests compare with
  // the order of the changes passed in.
  std::vector<LedgerRow> ledger() {
    auto db = store::open_ledger(dir_.dir());
    auto st = db->prepare(
        "SELECT l.path, l.symbol, l.how, r.trace_id, l.commit_sha FROM ledger l LEFT JOIN run r ON r.id = l.run_id "
        "ORDER BY l.id");
    std::vector<LedgerRow> out;
    while (st->step().value()) {
      out.push_back({st->text(0).value(), st->text(1).value(), st->text(2).value(), st->opt_text(3).value(),
                     st->opt_text(4).value()});
    }
    return out;
  }
  using Attributions = std::vector<std::pair<std::string, std::optional<std::string>>>;
  /// (how, trace id of the run) per ledger row, oldest first.
  Attributions attributions() {
    Attributions out;
    for (LedgerRow& r : ledger()) out.emplace_back(std::move(r.how), std::move(r.trace));
    return out;
  }
  std::optional<std::string> head_sha(const std::string& trace) {
    auto db = store::open_ledger(dir_.dir());
    auto st = db->prepare("SELECT head_sha FROM run WHERE trace_id = ?1");
    EXPECT_TRUE(st->bind(1, std::string_view(trace)));
    EXPECT_TRUE(st->step().value());
    return st->opt_text(0).value();
  }

  TempDir dir_;
};

TEST_F(LedgerTest, NothingChangedTouchesNothing) {
  EXPECT_EQ(attribute_changes(dir_.dir(), working({})).value(), 0u);
  EXPECT_EQ(record_evidence(dir_.dir(), working({})).value(), 0u);
  look::BehaviorAnalysis unavailable = working({change("a.ts", "f")});
  unavailable.available = false;
  EXPECT_EQ(attribute_changes(dir_.dir(), unavailable).value(), 0u);
  // The missing folder shows that neither call opened a ledger, which a returned 0 alone would not
  // prove.
  EXPECT_FALSE(std::filesystem::exists(dir_.dir() / ".gantrywell"));
}

TEST_F(LedgerTest, AttributionFallsFromAssignedToObservedToWindow) {
  run("t1", "web");
  run("t2", "api");
  run("t3", "late", kFarAhead - 1);  // starts after the call: never a candidate
  // A key may be an agent name ("web" is t1) or a trace id ("t2"). src/api/c.ts is covered by both
  // "src/" and "src/api/", and the longer prefix does not win: two assigned runs without a touch
  // stay unknown.
  exec("INSERT INTO assignment(key, prefix) VALUES ('web', 'src/'), ('t2', 'src/api/'), ('api', 'lib/')");
  exec("INSERT INTO touch(run_id, path) SELECT id, 'src/api/b.ts' FROM run WHERE trace_id = 't2'");
  auto written = attribute_changes(dir_.dir(), working({
                                                   change("src/ui/a.ts", "view"),   // assigned to web only
                                                   change("src/api/b.ts", "route"),  // two assigned; t2 touched it
                                                   change("src/api/c.ts", "other"),  // two assigned; no touch
                                                   change("docs/x.ts", "d"),         // nothing: two open runs
                                               }));
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(*written, 4u);
  EXPECT_EQ(attributions(), (Attributions{{"assigned", "t1"}, {"observed", "t2"}, {"unknown", {}}, {"unknown", {}}}));
  EXPECT_EQ(ledger()[0].commit, std::nullopt);  // uncommitted work

  // The same state again writes nothing; a new body is a new state.
  EXPECT_EQ(attribute_changes(dir_.dir(), working({change("src/ui/a.ts", "view")})).value(), 0u);
  // Body 2 adds the fifth row. Going back to body 1 on the next line finds the first row again,
  // since the key holds no time, and writes nothing.
  EXPECT_EQ(attribute_changes(dir_.dir(), working({change("src/ui/a.ts", "view", 2)})).value(), 1u);
  EXPECT_EQ(attribute_changes(dir_.dir(), working({change("src/ui/a.ts", "view")})).value(), 0u);
  EXPECT_EQ(ledger().size(), 5u);
}

TEST_F(LedgerTest, PrefixesMatchTheirExactBytes) {
  run("t1", "web");
  run("t2", "api");
  // Under SQL LIKE each of these would match too much: "SRC/" and "sr_/" would cover src/a.ts, and
  // "src/a_b/" would cover src/aXb/x.ts as well.
  exec("INSERT INTO assignment(key, prefix) VALUES ('web', 'SRC/'), ('web', 'sr_/'), ('web', 'src%'), "
       "('api', 'src/a_b/')");
  ASSERT_TRUE(attribute_changes(dir_.dir(), working({change("src/a.ts", "f"), change("src/a_b/x.ts", "g"),
                                                      change("src/aXb/x.ts", "h")})));
  // Neither another case nor '_' or '%' as wildcards: no assignment covers
  // src/a.ts, and with two open runs it stays unknown.
  EXPECT_EQ(attributions(), (Attributions{{"unknown", {}}, {"assigned", "t2"}, {"unknown", {}}}));
}

// An ended run stays a candidate until a call seals it. The first call therefore still gives it
// a.ts and seals it, and the second finds no run for b.ts.
TEST_F(LedgerTest, OneOpenRunTakesEverythingAndIsSealedWhenEnded) {
  run("t1", "solo", kLongAgo, kLongAgo + 5);  // ended before the call: still a candidate
  ASSERT_EQ(attribute_changes(dir_.dir(), working({change("a.ts", "f")})).value(), 1u);
  EXPECT_EQ(head_sha("t1"), "-");  // sealed; uncommitted work has no commit to give
  // A sealed run receives nothing more.
  ASSERT_EQ(attribute_changes(dir_.dir(), working({change("b.ts", "g")})).value(), 1u);
  EXPECT_EQ(attributions(), (Attributions{{"window", "t1"}, {"unknown", {}}}));
}

TEST_F(LedgerTest, CommittedChangesCarryTheHeadCommit) {
  history::testing::isolate_git_config();
  TestRepo repo;
  repo.write("a.ts", "export const a = 1;\n");
  std::string head = repo.commit("one");
  look::BehaviorAnalysis committed = working({change("a.ts", "a")});
  committed.working = false;
  auto db = store::open_ledger(repo.dir());
  // This run ended at 2 ns, so the same call attributes the change to it and seals it. Both the
  // ledger row and the run must then carry the head commit.
  ASSERT_TRUE(db->exec("INSERT INTO run(trace_id, started_ns, ended_ns) VALUES ('t', 1, 2)"));
  ASSERT_EQ(attribute_changes(repo.dir(), committed).value(), 1u);
  auto st = db->prepare("SELECT l.commit_sha, r.head_sha FROM ledger l JOIN run r ON r.id = l.run_id");
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->opt_text(0).value(), head);
  EXPECT_EQ(st->opt_text(1).value(), head);
}

TEST_F(LedgerTest, EvidenceKeyLeavesTheGradeOut) {
  look::BehaviorAnalysis b = working({change("a.ts", "f")});
  look::FileEvidence e;
  e.path = "a.ts";
  e.grade = look::EvidenceGrade::Independent;
  e.subject.fill(1);
  e.ground.fill(2);
  b.evidence = {e};
  EXPECT_EQ(record_evidence(dir_.dir(), b).value(), 1u);
  b.evidence[0].grade = look::EvidenceGrade::Entangled;
  EXPECT_EQ(record_evidence(dir_.dir(), b).value(), 0u);
  // A new subject is a new key, so this call writes the second row, and with the grade set above.
  // That is why "entangled" appears below although the call before wrote nothing.
  b.evidence[0].subject.fill(3);
  EXPECT_EQ(record_evidence(dir_.dir(), b).value(), 1u);
  auto db = store::open_ledger(dir_.dir());
  auto st = db->prepare("SELECT grade FROM evidence ORDER BY id");
  Strings grades;
  while (st->step().value()) grades.push_back(st->text(0).value());
  EXPECT_EQ(grades, (Strings{"independent", "entangled"}));
}

// src/a.ts is guarded by the one test that imports it, while src/b.ts has no guard at all.
class ExpiredTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history::testing::isolate_git_config();
    repo_.write("src/a.ts", "export const a = 1;\n");
    repo_.write("src/b.ts", "export const b = 1;\n");
    repo_.write("tests/a.test.ts", "import { a } from '../src/a';\ntest(a);\n");
    repo_.commit("start");
  }
  // Evidence for `path` as a check would have recorded it now.
  void record(const std::string& path, look::EvidenceGrade grade) {
    look::RepoAnalysis analysis = look::analyze_uncached(repo_.dir());
    history::Repository repo = history::open_repository(repo_.dir());
    look::TestGuards guards = look::find_test_guards(analysis, repo.get(), std::nullopt);
    look::BehaviorAnalysis b;
    b.available = true;
    b.working = true;
    look::FileEvidence e;
    e.path = path;
    e.grade = grade;
    // A fresh subject for each call keeps the evidence key new; otherwise recording a path again
    // with unchanged tests would write no row and fail the assertion below.
    e.subject.fill(static_cast<uint8_t>(++subjects_));
    // The digest must come from the real guards: a filler value would differ from the current one
    // and make the evidence look expired at once.
    e.ground = look::guards_digest(guards, path).digest;
    b.evidence = {e};
    ASSERT_EQ(record_evidence(repo_.dir(), b).value(), 1u);
  }
  // Analyzes without the cache, so that files rewritten a moment ago are seen.
  std::vector<ExpiredEvidence> expired() { return expired_evidence(look::analyze_uncached(repo_.dir())); }

  TestRepo repo_;
  int subjects_ = 0;
};

TEST_F(ExpiredTest, TestsRewrittenWhileTheSubjectStayed) {
  record("src/a.ts", look::EvidenceGrade::Independent);
  record("src/b.ts", look::EvidenceGrade::Independent);  // no test reaches it
  EXPECT_TRUE(expired().empty());

  // The import stays, so the test still guards src/a.ts, but its text and with it the recorded
  // ground no longer match. src/b.ts stays out of the result because nothing guards it.
  repo_.write("tests/a.test.ts", "import { a } from '../src/a';\ntest(a, 'now checks something else');\n");
  auto out = expired();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].path, "src/a.ts");
  EXPECT_EQ(out[0].grade, "independent");
  EXPECT_EQ(out[0].tests, (Strings{"tests/a.test.ts"}));
  EXPECT_GT(out[0].ts_ns, 0);

  // A newer entangled row hides the older independent one.
  record("src/a.ts", look::EvidenceGrade::Entangled);
  repo_.write("tests/a.test.ts", "import { a } from '../src/a';\ntest(a, 'and again');\n");
  EXPECT_TRUE(expired().empty());
}

// Removing the only test also changes the guards, yet expiry needs a test that still guards the
// file.
TEST_F(ExpiredTest, NoGuardLeftMeansNothingExpired) {
  record("src/a.ts", look::EvidenceGrade::Independent);
  repo_.remove("tests/a.test.ts");
  EXPECT_TRUE(expired().empty());
}

TEST(Expired, WithoutRepositoryOrDatabaseItIsEmpty) {
  TempDir dir;
  // A source file is present, so the empty answer comes from the missing repository and ledger,
  // not from an empty folder.
  std::ofstream(dir.dir() / "a.ts") << "export const a = 1;\n";
  EXPECT_TRUE(expired_evidence(look::analyze_uncached(dir.dir())).empty());
}

}  // namespace
}  // namespace gw::ledger
