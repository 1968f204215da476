// Tests of accepting the baseline: the fingerprints written, the note, what later checks report.
#include "gw/engine/check/accept_baseline.h"

#include <regex>

#include <gtest/gtest.h>

#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/check/check_answer.h"
#include "gw/engine/files/guard_log.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/baseline.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using spec::Severity;
using spec::Violation;

// Exercises acceptance at three depths: the fingerprint list alone, the write and its note on
// hand-made findings, and the whole path over a small TypeScript project. The project tests call
// perform_check around accept_current_findings, so they see the baseline as later checks apply it.
// The file-based tests work under root_, and several plant an earlier baseline or a blocking file
// first to show what acceptance replaces or leaves alone.
Violation unreachable(std::string path) { return {Severity::Warning, spec::Unreachable{std::move(path)}}; }

TEST(AcceptedFingerprints, SortedOncePerFileAndNeverTheUnacceptable) {
  // The first three findings give five fingerprints, and the repeated one collapses to leave four;
  // the last three kinds add none. src/z.ts stays twice because the kind is part of the
  // fingerprint.
  std::vector<Violation> findings = {
      unreachable("src/z.ts"),
      {Severity::Blocking, spec::Unspecified{{"tools/b.ts", "tools/a.ts", "src/z.ts"}}},
      unreachable("src/z.ts"),  // the same fingerprint again
      {Severity::Blocking, spec::SpecChanged{"2026-01-01T00:00:00Z"}},
      {Severity::Blocking, spec::DecisionsDisagree{"auth", {"0001 = a", "0002 = b"}}},
      {Severity::Warning, spec::SilentChange{"src/x.ts", {"f"}, "HEAD", 1}},
  };
  EXPECT_EQ(accepted_fingerprints(findings),
            (std::vector<std::string>{"unreachable src/z.ts", "unspecified src/z.ts", "unspecified tools/a.ts",
                                      "unspecified tools/b.ts"}));
}

class Accept : public TestProject {
 protected:
  // The note's text is compared word for word, so the language is fixed for this thread.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
};

TEST_F(Accept, WritesEveryFingerprintAndLeavesANote) {
  // This old entry matches none of the findings below, so it would survive only if the write
  // merged instead of replacing.
  put(".gantrywell/baseline.toml", "recorded_at = \"2020-01-01T00:00:00Z\"\naccepted = [\"unreachable fixed.ts\"]\n");
  // Texts TOML must escape: they read back whole.
  std::vector<Violation> findings = {unreachable("src/a\\b.ts"), unreachable("src/\"q\".ts"),
                                     {Severity::Blocking, spec::Unspecified{{"x.ts", "y.ts"}}}};
  auto accepted = accept_baseline(root_, findings);
  ASSERT_TRUE(accepted) << accepted.error().detail;
  EXPECT_EQ(accepted->file, root_ / ".gantrywell/baseline.toml");
  // Three findings, four entries: one for each unreachable file and two for the files of the
  // Unspecified finding.
  EXPECT_EQ(accepted->accepted, 4u);

  auto back = spec::read_baseline(accepted->file);
  ASSERT_TRUE(back) << back.error().detail;
  EXPECT_EQ(back->accepted, accepted_fingerprints(findings));  // the fixed problem's entry is gone
  EXPECT_TRUE(std::regex_match(back->recorded_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << back->recorded_at;

  // n counts entries, not findings.
  Note note{back->recorded_at, When::Aside, GuardAnswer::Deny, "accept", "",
            "4 violations were set aside as known. From now on those 4 will not show red", {}, ""};
  std::string line;
  // The expected line takes its time from the baseline read back, so the comparison also proves
  // that both files share one timestamp.
  write_note_json(note, line);
  EXPECT_EQ(get(".gantrywell/guard.jsonl"), line + "\n");
}

TEST_F(Accept, NothingToAcceptRewritesTheFileWithoutANote) {
  // Seeded without recorded_at, so finding one afterwards shows that the file was rewritten even
  // with nothing to accept.
  put(".gantrywell/baseline.toml", "accepted = [\"unreachable fixed.ts\"]\n");
  auto accepted = accept_baseline(root_, {});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->accepted, 0u);
  auto back = spec::read_baseline(accepted->file);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->accepted.empty());
  EXPECT_FALSE(back->recorded_at.empty());
  EXPECT_FALSE(has(".gantrywell/guard.jsonl"));
}

TEST_F(Accept, MakesTheDataFolderOrFailsWithoutANote) {
  std::vector<Violation> findings = {unreachable("a.ts")};
  // The test never creates new/project, so the write itself has to make the missing folders, the
  // project root included.
  ASSERT_TRUE(accept_baseline(root_ / "new/project", findings));
  EXPECT_TRUE(has("new/project/.gantrywell/baseline.toml"));

  // A plain file holding the folder's name makes creation fail whatever the user's permissions.
  put("blocked/.gantrywell", "a file where the folder belongs");
  auto failed = accept_baseline(root_ / "blocked", findings);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, core::ErrorKind::Io);
  EXPECT_EQ(get("blocked/.gantrywell"), "a file where the folder belongs");
}

// A project with two layer breaches, one cycle and a module nobody claims.
class AcceptProject : public TestProject {
 protected:
  void SetUp() override {
    TestProject::SetUp();
    put(".gantrywell/spec.toml",
        "[project]\nname = \"t\"\n\n"
        "[[layer]]\nname = \"ui\"\npaths = [\"ui/**\"]\n\n"
        "[[layer]]\nname = \"core\"\npaths = [\"core/**\"]\n\n"
        "[[module]]\nname = \"all\"\npaths = [\"ui/**\", \"core/**\"]\n");
    // view.ts and c.ts import each other, which closes the cycle; c.ts and d.ts both import from
    // ui, which gives the two layer breaches.
    put("ui/view.ts", "import { c } from '../core/c';\nexport const v = c;\n");
    put("core/c.ts", "import { v } from '../ui/view';\nexport const c = 1;\n");
    put("core/d.ts", "import { v } from '../ui/view';\nexport const d = v;\n");
  }
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
};

TEST_F(AcceptProject, ThenOnlyWhatIsAddedReports) {
  auto before = perform_check(root_);
  ASSERT_TRUE(before) << before.error().detail;
  // Without findings to begin with, the silence checked after accepting would prove nothing.
  ASSERT_GE(before->run->findings.size(), 2u);

  auto accepted = accept_current_findings(root_);
  ASSERT_TRUE(accepted) << accepted.error().detail;
  ASSERT_TRUE(accepted->has_value());
  EXPECT_EQ((*accepted)->accepted, accepted_fingerprints(before->run->all).size());

  auto quiet = perform_check(root_);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->run->findings.empty());
  // This count is in findings, unlike AcceptedBaseline::accepted, which counts fingerprints.
  EXPECT_EQ(quiet->run->accepted, before->run->findings.size());
  EXPECT_NE(quiet->status.signal, Signal::Stop);

  // Accepting again keeps what was accepted before.
  auto again = accept_current_findings(root_);
  ASSERT_TRUE(again);
  // By now a check reports no findings, so an equal count shows that the second acceptance started
  // from the unfiltered list.
  EXPECT_EQ((*again)->accepted, (*accepted)->accepted);

  // One new breach is the one finding.
  put("core/e.ts", "import { v } from '../ui/view';\nexport const e = v;\n");
  auto added = perform_check(root_);
  ASSERT_TRUE(added);
  ASSERT_EQ(added->run->findings.size(), 1u);
  // The fingerprint names both ends of the import, so the accepted breaches from c.ts and d.ts
  // into the same ui file do not cover this one.
  EXPECT_EQ(spec::violation_fingerprint(added->run->findings[0]),
            (std::vector<std::string>{"layer core/e.ts -> ui/view.ts"}));
}

TEST_F(AcceptProject, AHandEditedSpecIsNeverSetAside) {
  // The approval has to come before the edit: it records the text that the edited spec then
  // differs from.
  ASSERT_TRUE(approve_spec(root_));
  put(".gantrywell/spec.toml", get(".gantrywell/spec.toml") + "\n[policy]\nmin_coverage = 0.5\n");
  ASSERT_TRUE(accept_current_findings(root_));
  auto after = perform_check(root_);
  ASSERT_TRUE(after);
  // The layer breaches were accepted and stay quiet, so the changed spec is the one finding left.
  ASSERT_EQ(after->run->findings.size(), 1u);
  EXPECT_EQ(spec::violation_tag(after->run->findings[0]), "spec-changed");
}

TEST_F(AcceptProject, NoSpecNothingWritten) {
  fs::remove(root_ / ".gantrywell/spec.toml");
  auto accepted = accept_current_findings(root_);
  ASSERT_TRUE(accepted);
  // Success holding an empty optional, so the missing spec is not reported as an error.
  EXPECT_FALSE(accepted->has_value());
  EXPECT_FALSE(has(".gantrywell/baseline.toml"));
}

}  // namespace
}  // namespace gw::engine
