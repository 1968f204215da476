// Tests of silent changes: which body changes count, and their warnings in check and behavior.
#include "gw/engine/check/silent_changes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gw/engine/answer/answer.h"
#include "gw/engine/check/check_answer.h"
#include "gw/engine/check/check_run.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

// Tests the silent-change rules on a hand-built analysis, where change() makes one item per case,
// and on a git project with one tested and one untested file. The project fixture commits a first
// state and then edits both files without committing, so both bodies differ from HEAD. The check
// and the behavior operation read that same tree and must both single out the untested file. A
// last test asks for behavior where there is no repository.
look::ItemChange change(std::string path, std::string name, look::ChangeKind kind, look::ItemKind sym, bool guarded,
                        uint32_t impact = 0) {
  look::ItemChange c;
  c.path = std::move(path);
  c.name = std::move(name);
  c.change = kind;
  c.sym = sym;
  c.guarded = guarded;
  c.impact = impact;
  return c;
}

TEST(SilentChanges, BodyChangedFunctionsAndConstantsNoTestGuards) {
  using look::ChangeKind;
  using look::ItemKind;
  look::BehaviorAnalysis b;
  b.available = true;
  b.has_tests = true;
  b.base = "1234567";
  // Each item but f, z and k fails one condition: g is guarded, h changed its signature, T is a
  // type and n was added.
  b.changes = {
      change("src/a.ts", "f", ChangeKind::BodyChanged, ItemKind::Function, false, 4),
      change("src/a.ts", "g", ChangeKind::BodyChanged, ItemKind::Function, true),
      change("src/a.ts", "h", ChangeKind::SignatureChanged, ItemKind::Function, false),
      change("src/a.ts", "T", ChangeKind::BodyChanged, ItemKind::Type, false),
      change("src/a.ts", "z", ChangeKind::BodyChanged, ItemKind::Const, false, 9),
      change("src/b.ts", "k", ChangeKind::BodyChanged, ItemKind::Const, false, 2),
      change("src/c.ts", "n", ChangeKind::Added, ItemKind::Function, false),
  };
  std::vector<std::string> names;
  for (const look::ItemChange* c : silent_changes(b)) names.push_back(c->name);
  EXPECT_EQ(names, (std::vector<std::string>{"f", "z", "k"}));

  // f and z share src/a.ts and merge into one warning, which keeps the impact 4 of f, the first
  // item, although z has 9. The item k opens a second warning for src/b.ts.
  std::vector<spec::Violation> want = {
      {spec::Severity::Warning, spec::SilentChange{"src/a.ts", {"f", "z"}, "1234567", 4}},
      {spec::Severity::Warning, spec::SilentChange{"src/b.ts", {"k"}, "1234567", 2}},
  };
  EXPECT_EQ(silent_change_warnings(b), want);

  // Without tests nobody could have watched anything: no warnings.
  b.has_tests = false;
  EXPECT_TRUE(silent_changes(b).empty());
  EXPECT_TRUE(silent_change_warnings(b).empty());
}

// A project under git with one tested and one untested file.
class SilentChangesInAProject : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the project's database files from showing up as untracked files in the tree under
    // test.
    repo.write(".gitignore", ".gantrywell/gantrywell.db*\n");
    // One layer and one module take in every path, so no import here can cross a boundary and add
    // a finding of that sort.
    repo.write(".gantrywell/spec.toml",
               "[project]\nname = \"t\"\n\n[[layer]]\nname = \"all\"\npaths = [\"**\"]\n\n"
               "[[module]]\nname = \"all\"\npaths = [\"**\"]\n");
    repo.write("src/kept.ts", "export function kept() {\n  return 1;\n}\n");
    repo.write("src/loose.ts", "export function loose() {\n  return 1;\n}\n");
    // This import is what guards src/kept.ts. It also gives the project a test, without which no
    // silent change would be reported at all.
    repo.write("tests/kept.test.ts", "import { kept } from '../src/kept';\ntest('k', kept);\n");
    repo.commit("start");
    // Only the returned value changes, so the signature stays and the edit counts as a body
    // change.
    repo.write("src/kept.ts", "export function kept() {\n  return 2;\n}\n");
    repo.write("src/loose.ts", "export function loose() {\n  return 2;\n}\n");
  }
  i18n::ScopedThreadLanguage english{i18n::Language::En};
  history::testing::TestRepo repo;
};

TEST_F(SilentChangesInAProject, CheckAndBehaviorOperationWarnOfTheUnguardedBody) {
  auto outcome = perform_check(repo.dir());
  ASSERT_TRUE(outcome) << outcome.error().detail;
  ASSERT_TRUE(outcome->run.has_value());
  const CheckRun& run = *outcome->run;
  EXPECT_TRUE(run.behavior.available);
  ASSERT_FALSE(run.findings.empty());
  // Taken from the end because the silent change is expected after the other findings.
  const spec::Violation& last = run.findings.back();
  ASSERT_TRUE(std::holds_alternative<spec::SilentChange>(last.kind));
  EXPECT_EQ(std::get<spec::SilentChange>(last.kind), (spec::SilentChange{"src/loose.ts", {"loose"}, "HEAD", 1}));
  // The warning belongs to findings only; run.all must stay free of it.
  for (const spec::Violation& v : run.all) EXPECT_FALSE(std::holds_alternative<spec::SilentChange>(v.kind));

  core::Envelope check = check_envelope(*outcome);
  ASSERT_TRUE(check.data.has_value());
  // Both edited functions are listed as changes: the guard decides about the warning, not about
  // the listing.
  EXPECT_EQ((*check.data)["changes"]["changes"].size(), 2u);
  EXPECT_EQ((*check.data)["changes"]["working"], true);

  core::Envelope behavior = answer_op(repo.dir(), ops::Behavior{});
  ASSERT_TRUE(behavior.ok) << behavior.error.value_or("");
  EXPECT_EQ(behavior.op, "behavior");
  EXPECT_EQ(behavior.blocking, 0u);
  EXPECT_EQ(behavior.warnings, 1u);
  ASSERT_TRUE(behavior.data.has_value());
  EXPECT_EQ((*behavior.data)["available"], true);
  EXPECT_EQ((*behavior.data)["changes"].size(), 2u);
  // An empty guards list goes with the grade "unwatched"; index 1 is the second of the two edited
  // files.
  EXPECT_EQ((*behavior.data)["evidence"][1], (nlohmann::json{{"grade", "unwatched"},
                                                               {"guards", nlohmann::json::array()},
                                                               {"moved", nlohmann::json::array()},
                                                               {"path", "src/loose.ts"}}));
}

TEST(BehaviorOperation, OutsideARepositoryAnswersUnavailable) {
  history::testing::TempDir dir;
  core::Envelope e = answer_op(dir.dir(), ops::Behavior{});
  // A missing repository is an answer and not a failure: ok stays true and "available" carries the
  // news.
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.warnings, 0u);
  ASSERT_TRUE(e.data.has_value());
  EXPECT_EQ((*e.data)["available"], false);
  EXPECT_EQ((*e.data)["files"], 0);
}

}  // namespace
}  // namespace gw::engine
