// `gantrywell check` on a real repository, check after check: what the
// findings memory keeps, and how each record ends.
#include <gtest/gtest.h>

#include "gw/cli/run_for_test.h"
#include "gw/engine/check/check_answer.h"
#include "gw/engine/check/stopped.h"
#include "gw/history/test_repo.h"
#include "gw/spec/baseline.h"
#include "gw/store/queries.h"

namespace gw::cli {
namespace {

using history::testing::TestRepo;
using Strings = std::vector<std::string>;

constexpr const char* kSpec =
    "[project]\nname = \"shop\"\n\n"
    "[[module]]\nname = \"all\"\npaths = [\"**\"]\n\n"
    "[[rule]]\nkind = \"forbid\"\nfrom = \"ui/**\"\nto = \"db/**\"\nreason = \"screens never touch storage\"\n";

constexpr const char* kImport = "import { s } from '../db/store';";

class CheckMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history::testing::isolate_git_config();
    repo_.write(".gitignore", ".gantrywell/gantrywell.db*\n");
    repo_.write(".gantrywell/spec.toml", kSpec);
    repo_.write("app/main.ts", "import { v } from '../ui/view';\nconsole.log(v);\n");
    repo_.write("ui/view.ts", "export const v = 1;\n");
    repo_.write("db/store.ts", "export const s = 2;\n");
    repo_.commit("start");
  }

  int check() {
    RunResult r = run({"check", repo_.dir().string()});
    EXPECT_EQ(r.err, "");
    return r.status;
  }
  engine::StoppedSummary memory() {
    auto s = engine::stopped_tallies(repo_.dir(), UINT64_MAX);
    EXPECT_TRUE(s) << s.error().text();
    return s ? *s : engine::StoppedSummary{};
  }
  void add_import() {
    repo_.write("ui/view.ts", std::string("export const v = 1;\nexport const w = 2;\n") + kImport +
                                  "\nexport const x = s;\n");
  }

  TestRepo repo_;
};

TEST_F(CheckMemoryTest, EachRecordEndsAsItsFindingDid) {
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(memory().total, 0);

  // Caught: one open record, the import line first among the added lines.
  add_import();
  EXPECT_EQ(check(), 1);
  engine::StoppedSummary s = memory();
  ASSERT_EQ(s.total, 1);
  EXPECT_EQ(s.open, 1);
  const engine::StoppedEntry& caught = s.entries[0];
  EXPECT_EQ(caught.kind, "forbidden");
  EXPECT_EQ(caught.opened_sha, repo_.rev("HEAD"));
  EXPECT_EQ(caught.certainty, engine::Certainty::Exact);
  EXPECT_EQ(caught.against.rule, "forbid");
  EXPECT_EQ(caught.against.name, "ui/view.ts \u2192 db/store.ts");
  EXPECT_EQ(caught.against.why, "screens never touch storage");
  ASSERT_TRUE(caught.attempt);
  EXPECT_EQ(caught.attempt->path, "ui/view.ts");
  EXPECT_EQ(caught.attempt->base, "HEAD");
  EXPECT_EQ(caught.attempt->added, (Strings{kImport, "export const w = 2;", "export const x = s;"}));
  EXPECT_EQ(caught.reach.from, "ui/view.ts");
  EXPECT_GE(caught.reach.files, 1u);
  EXPECT_EQ(caught.reach.names, (Strings{"app/main.ts"}));
  EXPECT_FALSE(caught.what.empty());

  // The same finding again: still one record.
  EXPECT_EQ(check(), 1);
  EXPECT_EQ(memory().total, 1);

  // The import line removed, the other added lines kept: fixed, with that line.
  repo_.write("ui/view.ts", "export const v = 1;\nexport const w = 2;\nexport const x = s;\n");
  EXPECT_EQ(check(), 0);
  s = memory();
  ASSERT_EQ(s.total, 1);
  EXPECT_EQ(s.entries[0].outcome, store::Outcome::Fixed);
  EXPECT_EQ(s.entries[0].removed, (Strings{kImport}));
  EXPECT_EQ(s.fixed, 1);

  // Caught again, then accepted into the baseline: a second record, accepted.
  add_import();
  EXPECT_EQ(check(), 1);
  EXPECT_EQ(memory().open, 1);
  auto outcome = engine::perform_check(repo_.dir());
  ASSERT_TRUE(outcome && outcome->run);
  spec::Baseline baseline{"2026-01-01T00:00:00Z", {}};
  for (const spec::Violation& v : outcome->run->all) {
    for (std::string& f : spec::violation_fingerprint(v)) baseline.accepted.push_back(std::move(f));
  }
  ASSERT_TRUE(spec::save_baseline(repo_.dir() / ".gantrywell/baseline.toml", baseline));
  EXPECT_EQ(check(), 0);
  s = memory();
  ASSERT_EQ(s.total, 2);
  EXPECT_EQ(s.accepted, 1);
  EXPECT_EQ(s.open, 0);
  EXPECT_TRUE(s.entries[0].removed.empty());

  // Caught a third time; then the imported file goes while the import line
  // stays: the finding disappears though nothing was fixed, so it vanished.
  std::filesystem::remove(repo_.dir() / ".gantrywell/baseline.toml");
  EXPECT_EQ(check(), 1);
  EXPECT_EQ(memory().open, 1);
  repo_.remove("db/store.ts");
  check();
  s = memory();
  ASSERT_EQ(s.total, 3);
  EXPECT_EQ(s.open, 0);
  EXPECT_EQ(s.vanished, 1);
  EXPECT_EQ(s.distinct, 1);
  EXPECT_EQ(s.entries[0].outcome, store::Outcome::Vanished);
  EXPECT_TRUE(s.entries[0].removed.empty());

  // Every check added one measurement.
  auto db = store::open_store(repo_.dir());
  EXPECT_EQ(store::count_snapshots(*db).value(), 8);
}

int64_t rows_of(const std::filesystem::path& root, std::string_view table) {
  auto db = store::open_ledger(root);
  return store::single_integer(*db, "SELECT COUNT(*) FROM " + std::string(table)).value();
}

// States, not events: a state seen before writes no second ledger or evidence
// row, while every check still adds its measurement.
TEST(CheckLedger, StatesAreWrittenOnceAndExpiredEvidenceIsListed) {
  history::testing::isolate_git_config();
  TestRepo repo;
  auto body = [&](int n) {
    repo.write("src/a.ts", "export function f() {\n  return " + std::to_string(n) + ";\n}\n");
  };
  repo.write(".gitignore", ".gantrywell/gantrywell.db*\n");
  body(1);
  repo.write("tests/a.test.ts", "import { f } from '../src/a';\nf();\n");
  repo.commit("start");

  body(2);
  EXPECT_EQ(run({"check", repo.dir().string()}).status, 0);
  EXPECT_EQ(rows_of(repo.dir(), "ledger"), 1);
  EXPECT_EQ(rows_of(repo.dir(), "evidence"), 1);
  body(3);
  run({"check", repo.dir().string()});
  body(2);
  run({"check", repo.dir().string()});
  EXPECT_EQ(rows_of(repo.dir(), "ledger"), 2);
  EXPECT_EQ(rows_of(repo.dir(), "evidence"), 2);
  {
    auto db = store::open_ledger(repo.dir());
    auto st = db->prepare("SELECT grade, commit_sha FROM evidence ORDER BY id");
    ASSERT_TRUE(st->step().value());
    EXPECT_EQ(st->text(0).value(), "independent");
    EXPECT_FALSE(st->opt_text(1).value());  // uncommitted work
  }

  // Committed, the same state still writes nothing.
  repo.commit("two");
  run({"check", repo.dir().string()});
  EXPECT_EQ(rows_of(repo.dir(), "ledger"), 2);
  EXPECT_EQ(rows_of(repo.dir(), "evidence"), 2);

  // The test rewritten, its subject untouched: the evidence has expired.
  repo.write("tests/a.test.ts", "import { f } from '../src/a';\nexpect(f()).toBe(2);\n");
  RunResult r = run({"check", repo.dir().string()});
  EXPECT_NE(r.out.find(i18n::message("cli.check.expired", {{"n", "1"}})), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  \u30fbsrc/a.ts\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(i18n::lookup_message("cli.check.expired-note")), std::string::npos);

  auto db = store::open_store(repo.dir());
  auto snapshots = store::recent_snapshots(*db, 10).value();
  ASSERT_EQ(snapshots.size(), 5u);
  EXPECT_EQ(snapshots[0].expired, 1);
  EXPECT_EQ(snapshots[1].expired, 0);
}

}  // namespace
}  // namespace gw::cli
