// Tests of the findings memory: records opened once, closed by outcome, and read back.
#include "gw/engine/check/stopped.h"

#include <atomic>
#include <fstream>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "gw/engine/check/check_answer.h"
#include "gw/engine/check/record_check.h"
#include "gw/engine/check/stopped_fingerprint.h"
#include "gw/engine/testing/test_project.h"
#include "gw/history/test_repo.h"
#include "gw/spec/texts.h"

namespace gw::engine {
namespace {

using namespace spec;
using Strings = std::vector<std::string>;

// Exercises the stored records of stopped findings from both ends. StoppedRecordTest pushes
// violations through record_findings or record_check and reads the resulting rows with rows(),
// while StoppedTalliesTest writes raw SQL rows and reads them through stopped_tallies. A blocking
// violation opens a record, and a later call that no longer blocks on it closes the record with an
// outcome, so the order of calls inside a test is part of what it checks. The helpers open the
// database anew, so the assertions see what was really stored.
Violation block(ViolationKind kind) { return Violation{Severity::Blocking, std::move(kind)}; }
Violation warn(ViolationKind kind) { return Violation{Severity::Warning, std::move(kind)}; }

// Copies of the stored columns, with the outcome turned into its word, so that tests can compare
// them with plain literals.
struct Row {
  std::string fingerprint, kind, certainty;
  std::optional<std::string> attempt, closed_how, outcome;
  std::optional<int64_t> closed_ts;
};

// The store lists newest first and this walks the list backwards, so r[0] is the first record a
// test opened. The limit is the largest possible, so no row is cut off.
std::vector<Row> rows(const std::filesystem::path& root) {
  auto db = store::open_store(root);
  auto list = store::stopped_list(*db, UINT64_MAX);
  EXPECT_TRUE(list) << list.error().text();
  std::vector<Row> out;
  for (auto it = list->rbegin(); it != list->rend(); ++it) {  // oldest first
    Row r{it->fingerprint, it->kind, it->certainty, it->attempt, it->closed_how, std::nullopt, it->closed_ts};
    // A record without an outcome keeps nullopt here, which is how the tests recognise one that is
    // still open.
    if (it->outcome) r.outcome = std::string(store::outcome_word(*it->outcome));
    out.push_back(std::move(r));
  }
  return out;
}

// The analysis carries only the project root, so its extraction stays at its defaults unless a
// test sets a field.
class StoppedRecordTest : public TestProject {
 protected:
  void SetUp() override {
    TestProject::SetUp();
    analysis_.root = root_;
  }
  // `findings` is what the check reports, `all` what it produced before anything was held back.
  // Leaving `all` out means nothing was held back, so record({}) stands for a check that found
  // nothing and closes every open record.
  store::StoreResult<void> record(std::vector<Violation> findings, std::vector<Violation> all = {}) {
    CheckRun run;
    run.findings = std::move(findings);
    // Falls back to run.findings, not to the parameter, because the line above has already moved
    // the parameter away.
    run.all = all.empty() ? run.findings : std::move(all);
    return record_findings(root_, analysis_, spec_, run);
  }
  look::RepoAnalysis analysis_;
  Spec spec_;
};

TEST_F(StoppedRecordTest, OpensOnceAndClosesByOutcome) {
  const Violation a = block(Unreachable{"src/a.ts"});
  const Violation b = block(Unspecified{{"x.ts"}});
  const Violation c = block(SilentChange{"src/c.ts", {"f"}, "HEAD", 2});
  // Five violations go in and three records come out: the warning opens none, and the
  // support-withdrawn finding names x.ts just as b does. The rows keep the order a, b, c.
  ASSERT_TRUE(record({a, warn(Unreachable{"w.ts"}), b, c, block(SupportWithdrawn{{"x.ts"}, {"1"}})}));
  auto r = rows(root_);
  // Warnings open nothing; a support-withdrawn over the same files as an
  // unspecified finding shares its record.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, "unreachable");
  EXPECT_EQ(r[0].certainty, "exact");
  EXPECT_EQ(r[0].fingerprint, finding_fingerprint(a.kind));
  EXPECT_EQ(r[1].kind, "unspecified");
  EXPECT_EQ(r[2].certainty, "unwatched");
  EXPECT_FALSE(r[0].attempt);  // no repository

  // The same findings again write nothing.
  ASSERT_TRUE(record({a, b, c}));
  EXPECT_EQ(rows(root_).size(), 3u);

  // a is now only a Warning: accepted. b is held by the baseline (still
  // produced): accepted. c is gone and had no attempt: vanished.
  Violation a_warning = warn(Unreachable{"src/a.ts"});
  // The first list holds only the warning, the second also holds b. That difference is what
  // separates b (produced but not reported) from c (not produced at all).
  ASSERT_TRUE(record({a_warning}, {a_warning, b}));
  r = rows(root_);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].outcome, "accepted");
  EXPECT_EQ(r[1].outcome, "accepted");
  EXPECT_EQ(r[2].outcome, "vanished");
  for (const Row& row : r) {
    EXPECT_TRUE(row.closed_ts);
    // Only a "fixed" outcome comes with evidence of how it was closed, so accepted and vanished
    // records have a closing time but no closed_how.
    EXPECT_FALSE(row.closed_how);
  }

  // Caught again later: a second record; the closed one stays as it was.
  ASSERT_TRUE(record({a}));
  r = rows(root_);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].outcome, "accepted");
  EXPECT_FALSE(r[3].outcome);
  // A fingerprint is therefore not unique in the table: it identifies the finding, and one finding
  // may own several closed records beside an open one.
  EXPECT_EQ(r[3].fingerprint, r[0].fingerprint);
}

TEST_F(StoppedRecordTest, UnresolvedImportsMakeTheReachAFloor) {
  // An import that could not be resolved may hide a dependent, so a count of reached files is only
  // a lower bound: "exact" becomes "floor". The silent change stays "unwatched" either way.
  analysis_.extraction.unresolved = 1;
  ASSERT_TRUE(record({block(Unreachable{"a.ts"}), block(SilentChange{"b.ts", {}, "HEAD", 0})}));
  auto r = rows(root_);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].certainty, "floor");
  EXPECT_EQ(r[1].certainty, "unwatched");
}

// Inserts an open record with the given attempt text as a crafted database would hold it.
void insert_open(const std::filesystem::path& root, const std::string& fingerprint,
                 const std::optional<std::string>& attempt) {
  // Goes around record_findings on purpose, so the attempt can be text that the recorder itself
  // would not write. Every row gets opening time 1, which leaves the id as the only thing that
  // orders them.
  auto db = store::open_store(root);
  auto st = db->prepare(
      "INSERT INTO stopped (fingerprint, opened_ts, kind, detected, against, attempt, reach, certainty) "
      "VALUES (?1, 1, 'unreachable', '{}', '{}', ?2, '{}', 'exact')");
  ASSERT_TRUE(st->bind(1, std::string_view(fingerprint)));
  ASSERT_TRUE(st->bind(2, attempt));
  ASSERT_TRUE(st->run());
}

TEST_F(StoppedRecordTest, FixedOnlyWhenRecordedLinesAreGone) {
  // The second line is indented while the attempts record "kept();" without the indent, so the
  // lines must match regardless of leading space.
  put("src/a.ts", "import x from './b';\n  kept();\n");
  struct Case {
    std::string fingerprint;
    std::optional<std::string> attempt;
    std::string_view outcome;
    std::optional<std::string> how;
  };
  // In the first case "kept();" is still in the file while "gone();" and "also gone" are not, so
  // the outcome is "fixed" and only those two are listed as removed. One missing line is enough. A
  // deleted file counts as having lost every recorded line, but with no recorded lines there is
  // nothing to show, hence "vanished".
  const Case cases[] = {
      {"one-gone", R"({"path":"src/a.ts","base":"HEAD","added":["gone();","kept();","also gone"],"clipped":false})",
       "fixed", R"({"path":"src/a.ts","removed":["gone();","also gone"]})"},
      {"all-kept", R"({"path":"src/a.ts","base":"HEAD","added":["kept();","import x from './b';"]})", "vanished",
       std::nullopt},
      {"file-deleted", R"({"path":"src/deleted.ts","base":"HEAD","added":["a","b"]})", "fixed",
       R"({"path":"src/deleted.ts","removed":["a","b"]})"},
      {"no-lines", R"({"path":"src/deleted.ts","base":"HEAD","added":[]})", "vanished", std::nullopt},
      {"no-attempt", std::nullopt, "vanished", std::nullopt},
      {"bad-attempt", R"({"path":"src/a.ts"})", "vanished", std::nullopt},
      // Paths that would leave the project are never read, so never "fixed".
      {"absolute", R"({"path":"/etc/hostname","base":"HEAD","added":["nothing there"]})", "vanished", std::nullopt},
      {"climbing", R"({"path":"src/../../x","base":"HEAD","added":["x"]})", "vanished", std::nullopt},
  };
  for (const Case& c : cases) insert_open(root_, c.fingerprint, c.attempt);
  // An empty check closes all eight records in one call, so one unreadable attempt must not stop
  // the others from being closed.
  ASSERT_TRUE(record({}));
  auto r = rows(root_);
  ASSERT_EQ(r.size(), std::size(cases));
  // Equal opening times are ordered by id, so row i is the record inserted for case i.
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].outcome, std::string(cases[i].outcome)) << cases[i].fingerprint;
    // Compared as text, so the order of the keys and of the removed lines matters too.
    EXPECT_EQ(r[i].closed_how, cases[i].how) << cases[i].fingerprint;
  }
}

TEST_F(StoppedRecordTest, LinkedFileOutsideTheProjectIsNotRead) {
  history::testing::TempDir outside;
  std::ofstream(outside.dir() / "secret.ts") << "line\n";
  std::filesystem::create_symlink(outside.dir() / "secret.ts", root_ / "link.ts");
  // The recorded line does exist in the file behind the link. Had the link been followed, the line
  // would have been found and the outcome would be "vanished".
  insert_open(root_, "linked", R"({"path":"link.ts","base":"HEAD","added":["line"]})");
  ASSERT_TRUE(record({}));
  // The link counts as unreadable: its recorded line is gone.
  EXPECT_EQ(rows(root_)[0].outcome, "fixed");
}

TEST_F(StoppedRecordTest, ConcurrentChecksOpenOneRecordPerFinding) {
  const std::vector<Violation> findings = {block(Unreachable{"a.ts"}), block(Unreachable{"b.ts"}),
                                           block(Cycle{"**", {"c.ts", "d.ts"}})};
  CheckRun run;
  run.findings = findings;
  run.all = findings;
  ASSERT_TRUE(store::open_store(root_));  // the schema, as every earlier check leaves it
  constexpr int kChecks = 8;
  // Holds the threads until all eight have arrived, so that the checks really overlap instead of
  // running one after the other.
  std::latch start(kChecks);
  std::vector<std::thread> threads;
  std::atomic<int> recorded{0};
  for (int i = 0; i < kChecks; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      // Successes are counted here and asserted after the join, which keeps the assertions on the
      // main thread.
      if (record_check(root_, analysis_, &run, &spec_)) ++recorded;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(recorded.load(), kChecks);
  auto db = store::open_store(root_);
  EXPECT_EQ(store::count_open_stopped(*db).value(), 3);
  // Counting all rows as well as the open ones catches a duplicate that one thread opened and
  // another closed again.
  EXPECT_EQ(store::single_integer(*db, "SELECT COUNT(*) FROM stopped").value(), 3);
  // The findings are shared between the checks but the snapshots are not: each of the eight checks
  // leaves its own.
  EXPECT_EQ(store::count_snapshots(*db).value(), kChecks);
}

TEST_F(StoppedRecordTest, UnopenableDatabaseIsTheError) {
  // The database lives inside .gantrywell, so a plain file of that name makes it impossible to
  // create or open.
  put(".gantrywell", "a file where the folder belongs");
  auto r = record({block(Unreachable{"a.ts"})});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().form, store::StoreError::Form::Io);
}

// Rows are written as SQL so that a test can set times, outcomes and damaged texts freely. The id
// is not among the columns, so rows are numbered from 1 in the order they are inserted.
class StoppedTalliesTest : public TestProject {
 protected:
  void insert(std::string_view values) {
    auto db = store::open_store(root_);
    ASSERT_TRUE(db->exec(
        "INSERT INTO stopped (fingerprint, opened_ts, opened_sha, kind, detected, against, attempt, reach, certainty, "
        "closed_ts, closed_sha, closed_how, outcome) VALUES " +
        std::string(values)));
  }
};

TEST_F(StoppedTalliesTest, EmptyAndMissingDatabase) {
  auto s = stopped_tallies(root_, 50);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_TRUE(s->entries.empty());
  EXPECT_EQ(s->total + s->distinct + s->fixed + s->accepted + s->vanished + s->open, 0);
  // Asking for tallies on a fresh project is not an error and leaves a database file behind.
  EXPECT_TRUE(has(".gantrywell/gantrywell.db"));
}

TEST_F(StoppedTalliesTest, CountsCoverEveryRowAndTheLimitOnlyEntries) {
  insert(
      "('f', 10, NULL, 'unreachable', '{}', '{}', NULL, '{}', 'exact', NULL, NULL, NULL, NULL),"
      "('f', 11, NULL, 'unreachable', '{}', '{}', NULL, '{}', 'exact', 12, NULL, NULL, 'fixed'),"
      "('f', 11, NULL, 'unreachable', '{}', '{}', NULL, '{}', 'exact', 12, NULL, NULL, 'vanished'),"
      "('g', 9, NULL, 'cycle', '{}', '{}', NULL, '{}', 'exact', 12, NULL, NULL, 'accepted'),"
      "('h', 9, NULL, 'cycle', '{}', '{}', NULL, '{}', 'exact', 12, NULL, NULL, NULL)");
  // The rows have ids 1 to 5 and opening times 10, 11, 11, 9, 9, which lists them as 3, 2, 1, 5,
  // 4. A limit of 3 keeps the first three, while the counts still cover all five.
  auto s = stopped_tallies(root_, 3);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->total, 5);
  EXPECT_EQ(s->distinct, 3);
  EXPECT_EQ(s->open, 1);
  EXPECT_EQ(s->fixed, 1);
  EXPECT_EQ(s->vanished, 1);
  EXPECT_EQ(s->accepted, 1);  // the row closed without outcome counts only in total
  std::vector<int64_t> ids;
  for (const StoppedEntry& e : s->entries) {
    ids.push_back(e.id);
    EXPECT_EQ(e.certainty, Certainty::Exact);
  }
  EXPECT_EQ(ids, (std::vector<int64_t>{3, 2, 1}));  // newest first, equal times by larger id
  EXPECT_TRUE(stopped_tallies(root_, 0)->entries.empty());
  // This limit is one more than the largest int64_t. It must not turn negative on its way to the
  // query, and all five rows come back.
  EXPECT_EQ(stopped_tallies(root_, uint64_t{1} << 63)->entries.size(), 5u);
}

TEST_F(StoppedTalliesTest, StoredTextsReadBackFieldByField) {
  Violation v = block(Unreachable{"src/old.ts"});
  // Uses the real encoder, so the comparison with violation_text below checks a full round trip of
  // the finding.
  std::string detected = detected_json(v);
  insert("('f', 1, 'abc', 'unreachable', '" + detected +
         R"(', '{"rule":"reachable","name":"src/old.ts","why":"w","decisions":[{"id":2,"what":"a","why":"b"}]}', )"
         R"('{"path":"src/a.ts","base":"HEAD","added":["x"],"clipped":true}', )"
         R"('{"from":"src/old.ts","files":2,"names":["m.ts"],"together":1.5}', 'unwatched', 5, 'def', )"
         R"('{"path":"src/a.ts","removed":["x",3,"y"]}', 'fixed'))");
  // Each column is broken in its own way: text that is not JSON, a negative file count, a
  // certainty in the wrong case, and an array where an object is expected.
  insert(R"(('g', 0, NULL, 'cycle', 'not json', '{}', 'not json', '{"from":"a","files":-1,"names":[]}', 'Exact', NULL, NULL, '[]', NULL))");
  insert(R"(('h', 0, NULL, 'cycle', '{}', '{"rule":"layer"}', NULL, '{}', 'floor', NULL, NULL, 'nonsense', NULL))");
  auto s = stopped_tallies(root_, 10);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->entries.size(), 3u);
  const StoppedEntry& full = s->entries[0];
  EXPECT_EQ(full.kind, "unreachable");
  EXPECT_EQ(full.opened_sha, "abc");
  EXPECT_EQ(full.closed_ts, 5);
  EXPECT_EQ(full.outcome, store::Outcome::Fixed);
  EXPECT_EQ(full.certainty, Certainty::Unwatched);
  EXPECT_EQ(full.what, violation_text(v));
  EXPECT_FALSE(full.what.empty());
  EXPECT_EQ(full.against, (Against{"reachable", "src/old.ts", "w", {{2, "a", "b"}}}));
  EXPECT_EQ(full.attempt, (Attempt{"src/a.ts", "HEAD", {"x"}, true}));
  EXPECT_EQ(full.reach, (Reach{"src/old.ts", 2, {"m.ts"}, 1.5}));
  // The stored list also holds the number 3. It is dropped and the two strings around it are kept.
  EXPECT_EQ(full.removed, (Strings{"x", "y"}));

  // Unreadable texts give empty fields; the entry is still listed.
  const StoppedEntry& broken = s->entries[2];  // 'g' (id 2) comes after 'h' (id 3) at the same time
  EXPECT_EQ(broken.what, "");
  EXPECT_EQ(broken.attempt, std::nullopt);
  // The stored text has a usable "from", but the negative count rejects the reach as a whole, so
  // no half-filled value comes back.
  EXPECT_EQ(broken.reach, Reach{});
  EXPECT_EQ(broken.certainty, Certainty::Floor);  // "Exact" is not "exact"
  EXPECT_TRUE(broken.removed.empty());
  EXPECT_EQ(broken.against, Against{});
  // In contrast to the reach, a decision text with only its rule is accepted, and the absent
  // fields stay empty.
  EXPECT_EQ(s->entries[1].against, (Against{"layer", "", "", {}}));
  EXPECT_TRUE(s->entries[1].removed.empty());
}

TEST_F(StoppedTalliesTest, DatabaseFailureFailsTheWholeCall) {
  insert("('f', 1, NULL, 'unreachable', '{}', '{}', NULL, '{}', 'exact', NULL, NULL, NULL, NULL)");
  {
    auto db = store::open_store(root_);
    // Puts a word where a time belongs. Damaged JSON only empties a field, but a column of the
    // wrong type makes the whole read fail.
    ASSERT_TRUE(db->exec("UPDATE stopped SET opened_ts = 'soon'"));
  }
  auto s = stopped_tallies(root_, 10);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().text().starts_with("store error: "));
}

}  // namespace
}  // namespace gw::engine
