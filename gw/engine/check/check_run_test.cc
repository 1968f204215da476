// Tests of the check pipeline: missing or broken files, drift, finding order, the recorded row.
#include "gw/engine/check/check_run.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/check/check_answer.h"
#include "gw/engine/check/record_check.h"
#include "gw/engine/testing/test_project.h"
#include "gw/history/test_repo.h"
#include "gw/store/db.h"
#include "gw/store/queries.h"

namespace gw::engine {
namespace {

// Both fixture files fall under a layer and under the module, whose `**` takes in every path, so
// the import from core to ui shows up as a layer breach.
constexpr const char* kSpec =
    "[project]\nname = \"t\"\n\n"
    "[[layer]]\nname = \"ui\"\npaths = [\"ui/**\"]\n\n"
    "[[layer]]\nname = \"core\"\npaths = [\"core/**\"]\n\n"
    "[[module]]\nname = \"all\"\npaths = [\"**\"]\n";

// Two source files that import each other, with no spec, baseline or approval written. Each test
// adds those itself, so it decides at which step the pipeline first sees them.
class CheckRunTest : public TestProject {
 protected:
  void SetUp() override {
    TestProject::SetUp();
    put("ui/view.ts", "import { c } from '../core/c';\nexport const v = c;\n");
    put("core/c.ts", "import { v } from '../ui/view';\nexport const c = 1;\n");  // core reaching out to ui
  }
};

// Walks load_spec through three states of the same path: nothing there, a malformed file, and a
// folder. Only the first may answer none; the other two must be errors of different kinds.
TEST_F(CheckRunTest, SpecAndBaselineAbsentOrBroken) {
  EXPECT_FALSE(load_spec(root_).value().has_value());
  EXPECT_FALSE(load_baseline(root_).value().has_value());
  // The table header is never closed, so the file is readable but not valid TOML, which gives the
  // Spec kind and not Io.
  put(".gantrywell/spec.toml", "[project\n");
  auto bad = load_spec(root_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, core::ErrorKind::Spec);
  // A folder where the spec belongs can be examined but not read: an error, never "no spec".
  std::filesystem::remove(root_ / ".gantrywell/spec.toml");
  // The malformed file has to go first, since a directory cannot be created over a regular file.
  // stat succeeds on the folder, so file_exists answers true and the failure comes from the
  // reader.
  std::filesystem::create_directories(root_ / ".gantrywell/spec.toml");
  auto folder = load_spec(root_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, core::ErrorKind::Io);
}

// The reader accepts CRLF line ends and an unknown key, and a missing `recorded_at` reads as an
// empty string.
TEST_F(CheckRunTest, BaselineReading) {
  put(".gantrywell/baseline.toml", "accepted = [\"a\"]\r\nextra = 1\r\n");
  auto b = load_baseline(root_);
  ASSERT_TRUE(b) << b.error().detail;
  EXPECT_EQ((*b)->accepted, (std::vector<std::string>{"a"}));
  EXPECT_EQ((*b)->recorded_at, "");
  // Valid TOML with the wrong type for the key: it must be an error, not an empty list of accepted
  // findings.
  put(".gantrywell/baseline.toml", "accepted = 3\n");
  auto wrong = load_baseline(root_);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, core::ErrorKind::Spec);
}

// The steps build on one another. The baseline written in the second step stays in place to the
// end, so in the drift step the edited spec is the one new finding.
TEST_F(CheckRunTest, FindingsBaselineAndDrift) {
  put(".gantrywell/spec.toml", kSpec);
  auto out = perform_check(root_);
  ASSERT_TRUE(out) << out.error().detail;
  ASSERT_TRUE(out->run);
  std::vector<std::string> kinds;
  for (const auto& v : out->run->findings) kinds.emplace_back(spec::violation_tag(v));
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "layer-breach"), kinds.end());
  EXPECT_EQ(out->status.signal, Signal::Stop);

  // Every current finding in the baseline: nothing new, all set aside.
  std::string accepted;
  // Built from `all`, the findings before the baseline filter. One finding can give several
  // fingerprints, so each is written as its own entry; TOML allows the comma left after the last.
  for (const auto& v : out->run->all) {
    for (const std::string& f : spec::violation_fingerprint(v)) accepted += "\"" + f + "\", ";
  }
  put(".gantrywell/baseline.toml", "recorded_at = \"x\"\naccepted = [" + accepted + "]\n");
  auto quiet = perform_check(root_);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->run->findings.empty());
  // The first check had no baseline, so its findings are the full number to set aside. The count
  // is of findings, not of fingerprints.
  EXPECT_EQ(quiet->run->accepted, out->run->findings.size());
  EXPECT_EQ(quiet->status.signal, Signal::Ok);

  // An approved spec edited by hand afterwards is a spec change.
  ASSERT_TRUE(approve_spec(root_));
  EXPECT_TRUE(perform_check(root_)->run->findings.empty());
  // The added module's paths match none of the fixture's files, so the edit itself is the only
  // thing left to report.
  put(".gantrywell/spec.toml", std::string(kSpec) + "\n[[module]]\nname = \"extra\"\npaths = [\"x/**\"]\n");
  auto drift = perform_check(root_);
  ASSERT_TRUE(drift);
  ASSERT_EQ(drift->run->findings.size(), 1u);
  EXPECT_EQ(spec::violation_tag(drift->run->findings[0]), "spec-changed");

  // Removed after its approval, the spec is still held: the code against the
  // approved revision, and the missing file as the one spec change.
  std::filesystem::remove(root_ / ".gantrywell/spec.toml");
  auto gone = perform_check(root_);
  ASSERT_TRUE(gone) << gone.error().detail_text();
  ASSERT_TRUE(gone->spec && gone->run);
  EXPECT_EQ(gone->spec->layers.size(), 2u);  // the approved spec, not an empty one
  std::vector<std::string> after;
  for (const auto& v : gone->run->findings) after.emplace_back(spec::violation_tag(v));
  EXPECT_EQ(std::count(after.begin(), after.end(), "spec-changed"), 1);
  EXPECT_EQ(gone->status.signal, Signal::Stop);
  EXPECT_NE(gone->status.cause.find(".gantrywell/spec.toml is gone"), std::string::npos) << gone->status.cause;
}

// An Unreachable finding names a single path, and that path is what violation_before looks up in
// the costs. Severity and path are thus all that decides the order.
spec::Violation finding(spec::Severity s, std::string path) {
  return {s, spec::ViolationKind{spec::Unreachable{std::move(path)}}};
}

// Blocking `none.ts` leads although it has no cost. Then `wide.ts` (9.0) goes before `mid.ts`
// (4.0), and the two findings without a key come last.
TEST(ViolationBefore, OrdersByBlockingThenCost) {
  history::ChangeCosts costs;
  costs.walked = 30;
  // The first value is the median width and the last the number of commits: 5 are enough to count,
  // 4 are not, whatever the width.
  costs.paths["wide.ts"] = {9.0, 0, 5};
  costs.paths["mid.ts"] = {4.0, 0, 5};
  costs.paths["few.ts"] = {50.0, 0, 4};  // too few commits: no key
  std::vector<spec::Violation> v = {finding(spec::Severity::Warning, "none.ts"),
                                    finding(spec::Severity::Warning, "mid.ts"),
                                    finding(spec::Severity::Info, "few.ts"),
                                    finding(spec::Severity::Warning, "wide.ts"),
                                    finding(spec::Severity::Blocking, "none.ts")};
  // The sort must be stable: violation_before treats Warning and Info alike, so the keyless
  // `none.ts` and `few.ts` compare equal and keep the order they had in the input.
  std::stable_sort(v.begin(), v.end(), [&](const auto& a, const auto& b) { return violation_before(costs, a, b); });
  std::vector<std::string> order;
  for (const auto& f : v) order.emplace_back(spec::violation_paths(f).front());
  EXPECT_EQ(order, (std::vector<std::string>{"none.ts", "wide.ts", "mid.ts", "none.ts", "few.ts"}));
  EXPECT_EQ(v[0].severity, spec::Severity::Blocking);
}

TEST_F(CheckRunTest, RecordingAddsOneSnapshotPerCheck) {
  auto plain = perform_check(root_);
  ASSERT_TRUE(plain);
  // Null run and spec stand for a check made without a spec, which is still recorded as an
  // observation.
  auto first = record_check(root_, plain->analysis, nullptr, nullptr);
  ASSERT_TRUE(first) << first.error().detail;
  EXPECT_EQ(first->observations, 1);
  put(".gantrywell/spec.toml", kSpec);
  auto checked = perform_check(root_);
  auto second = record_check(root_, checked->analysis, &*checked->run, &*checked->spec);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->observations, 2);
  auto db = store::open_store(root_);
  auto rows = store::recent_snapshots(*db, 10).value();
  ASSERT_EQ(rows.size(), 2u);
  // The lower id is the row recorded first. Telling the rows apart by id keeps the test
  // independent of the order in which the query returns them.
  const store::Snapshot& without = rows[1].id < rows[0].id ? rows[1] : rows[0];
  const store::Snapshot& with = rows[1].id < rows[0].id ? rows[0] : rows[1];
  EXPECT_EQ(without.blocking, 0);
  // Without a spec, coverage and orphans are absent and not zero, so a row can tell "not measured"
  // from a measured value.
  EXPECT_FALSE(without.spec_coverage.has_value());
  EXPECT_FALSE(without.orphans.has_value());
  EXPECT_FALSE(without.commit_sha.has_value());  // no repository
  EXPECT_GT(with.blocking, 0);
  EXPECT_TRUE(with.spec_coverage.has_value());
  EXPECT_EQ(with.expired, 0);
}

// The snapshot's commit is HEAD when HEAD changed a source file. The answer is
// kept per commit; a kept value that is not one of the two answers is ignored.
TEST(RecordCheckHead, HeadThatChangedSourcesAndOneThatDidNot) {
  history::testing::TestRepo repo;
  // Recording writes its database into the project, so the folder is ignored to keep it out of the
  // commits made below.
  repo.write(".gitignore", ".gantrywell/\n");
  repo.write("a.ts", "export const a = 1;\n");
  repo.commit("start");
  repo.write("a.ts", "export const a = 2;\n");
  std::string source_commit = repo.commit("source");
  // Takes the front of the result without a check, so record() must have run at least once before.
  auto newest_commit = [&] {
    auto db = store::open_store(repo.dir());
    return store::recent_snapshots(*db, 1).value().front().commit_sha;
  };
  // An ASSERT inside a lambda returns from the lambda only; the test itself goes on to its next
  // expectation.
  auto record = [&] {
    auto outcome = perform_check(repo.dir());
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(record_check(repo.dir(), outcome->analysis, nullptr, nullptr, &outcome->costs));
  };
  record();
  EXPECT_EQ(newest_commit(), source_commit);
  record();  // from the kept answer
  EXPECT_EQ(newest_commit(), source_commit);
  {
    // Spoils every kept answer, whatever follows the prefix in its kind. The block closes this
    // connection before record() opens the store again.
    auto db = store::open_store(repo.dir());
    ASSERT_TRUE(db->exec("UPDATE memo SET value = x'ff' WHERE kind LIKE 'source-head/%'"));
  }
  record();
  EXPECT_EQ(newest_commit(), source_commit);

  repo.write("notes.md", "words\n");
  repo.commit("docs");
  // The first round has to work the answer out for the new commit and the second finds it kept;
  // both must leave the commit empty, as HEAD touched only `notes.md`.
  for (int i = 0; i < 2; ++i) {
    record();
    EXPECT_EQ(newest_commit(), std::nullopt);
  }
}

}  // namespace
}  // namespace gw::engine
