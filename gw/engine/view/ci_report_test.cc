// Tests of the CI check: governance rows, chain and findings against a base, GitHub annotations.
#include "gw/engine/view/ci_report.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "gw/core/test_command.h"
#include "gw/engine/answer/answer.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/testing/test_project.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// These tests pin how the CI report is gathered, how it is counted in the envelope and how it is
// printed as annotation lines. The classification test passes path lists straight to
// governance_changes. The branch fixture builds a real repository with an approved spec on main
// and an unapproved edit on a topic branch, then runs ci_op against several bases, once at the
// repository's top and once in a subfolder. The project fixture covers runs without a base, and
// the last test compares the printed lines with those of GitHub's toolkit. Expected sentences come
// from the message catalogue through this helper, so each test fixes the thread's language to
// English first.
std::string text(std::string_view key) { return std::string(i18n::lookup_message(key)); }

TEST(GovernanceChanges, ClassifiedByTheirPlaceBelowTheProjectsFolder) {
  i18n::ScopedThreadLanguage english{i18n::Language::En};
  const std::vector<std::string> changed = {
      ".gantrywell",  // folders are listed beside what changed inside them
      ".gantrywell/baseline.toml",
      ".gantrywell/board.toml",
      ".gantrywell/decided",
      ".gantrywell/decided/web.toml",
      ".gantrywell/decisions/0001-cache.md",
      ".gantrywell/guard.jsonl",
      ".gantrywell/handoff/web.toml",
      ".gantrywell/spec",
      ".gantrywell/spec.lock",
      ".gantrywell/spec.toml",
      ".gantrywell/spec/0001-split.toml",
      ".gantrywell/spec.toml.bak",
      ".gantrywell/specs/x.toml",
      "README.md",
      "src/.gantrywell/spec.toml",
  };
  // The rows keep the order of the input. The two bare folders that hold listed files are gone,
  // and so are paths that merely resemble a governed one, such as spec.toml.bak and specs/x.toml.
  // The board and guard.jsonl give no row although they lie in the right folder. Decided and
  // handoff files are reported without blocking.
  const std::vector<GovernanceChange> want = {
      {".gantrywell/baseline.toml", text("ci.gov-baseline"), true},
      {".gantrywell/decided/web.toml", text("ci.gov-decided"), false},
      {".gantrywell/decisions/0001-cache.md", text("ci.gov-decisions"), true},
      {".gantrywell/handoff/web.toml", text("ci.gov-handoff"), false},
      {".gantrywell/spec.lock", text("ci.gov-lock"), true},
      {".gantrywell/spec.toml", text("ci.gov-spec"), true},
      {".gantrywell/spec/0001-split.toml", text("ci.gov-spec"), true},
  };
  EXPECT_EQ(governance_changes(changed, std::nullopt), want);

  // A project below the repository's top: its place is taken off before the
  // path is classified, and the row keeps the repository path.
  const std::vector<std::string> in_sub = {
      ".gantrywell/spec.toml",  // the repository's own, not the project's
      "apps/web/.gantrywell/decided/a.toml",
      "apps/web/.gantrywell/spec.toml",
      "apps/webby/.gantrywell/spec.toml",
  };
  const std::vector<GovernanceChange> want_sub = {
      {"apps/web/.gantrywell/decided/a.toml", text("ci.gov-decided"), false},
      {"apps/web/.gantrywell/spec.toml", text("ci.gov-spec"), true},
  };
  // The prefix ends in a slash, which keeps "apps/webby/" from passing as part of "apps/web/". Two
  // of the four paths therefore remain.
  EXPECT_EQ(governance_changes(in_sub, "apps/web/"), want_sub);
}

// The ui layer comes before core, so ui may import core, while an import from core to ui breaks
// the design. The branch fixture relies on that order for its one breach.
constexpr const char* kSpec =
    "[project]\nname = \"t\"\n\n"
    "[[layer]]\nname = \"ui\"\npaths = [\"ui/**\"]\n\n"
    "[[layer]]\nname = \"core\"\npaths = [\"core/**\"]\n\n"
    "[[module]]\nname = \"ui\"\npaths = [\"ui/**\"]\n\n"
    "[[module]]\nname = \"core\"\npaths = [\"core/**\"]\n";

// A branch that leaves main: it edits the approved spec, records a decision,
// moves the board and makes core reach up into ui. The project lies at
// `place` in the repository ("" for its top).
class CiBranch : public ::testing::TestWithParam<std::string> {
 protected:
  // The order matters: the spec must exist before it is approved, and the approval must be
  // committed on main before the topic branch leaves it. The later spec edit is then a change
  // without a new approval, which is what the chain entry reports.
  void SetUp() override {
    history::testing::isolate_git_config();
    // Files whose names start with gantrywell.db stay out of the commits, and so out of the
    // compared changes.
    repo.write(".gitignore", "gantrywell.db*\n");
    put(".gantrywell/spec.toml", kSpec);
    put("ui/view.ts", "import { c } from '../core/c';\nexport const v = c;\n");
    put("core/c.ts", "export const c = 1;\n");
    ASSERT_TRUE(approve_spec(root()));
    // The tampered message quotes the approval time, which differs from run to run, so it is read
    // back from the lock to build the expected text.
    approved_at = read_lock_time();
    main_commit = repo.commit("start");
    // An annotated tag is a git object with an id of its own, so a base of "v1" gives main's
    // commit only if the tag is followed to the commit it points at.
    repo.git({"tag", "-a", "v1", "-m", "first release"});
    repo.git({"checkout", "-q", "-b", "topic"});
    // The lock is left as it was, so the spec no longer matches what was approved.
    put(".gantrywell/spec.toml", std::string(kSpec) + "\n[[module]]\nname = \"extra\"\npaths = [\"extra/**\"]\n");
    put(".gantrywell/decided/web.toml", "# a decision\n");
    put(".gantrywell/board.toml", "# the board\n");
    put("core/c.ts", "import { v } from '../ui/view';\nexport const c = 1;\n");
    repo.commit("branch work");
  }
  fs::path root() const { return repo.dir() / GetParam(); }
  // The parameter is either empty or ends in a slash, so joining the strings gives a valid
  // repository path in both cases.
  void put(const std::string& rel, std::string_view bytes) { repo.write(GetParam() + rel, bytes); }
  std::string read_lock_time() const {
    std::string lock = core::read_regular_file(root() / ".gantrywell/spec.lock").value();
    return parse_spec_lock(lock).value().approved_at;
  }

  i18n::ScopedThreadLanguage english{i18n::Language::En};
  history::testing::TestRepo repo;
  std::string approved_at;
  std::string main_commit;
};

TEST_P(CiBranch, GovernanceChainAndFindingsAgainstTheBase) {
  auto report = ci_op(root(), "main");
  ASSERT_TRUE(report) << report.error().detail;
  // Main has not moved since the branch left it, so the merge base is main's own commit.
  EXPECT_EQ(report->base, main_commit.substr(0, 12));
  // The branch also changed board.toml, which gives no row. Governance paths carry the project's
  // place, unlike the finding files checked below.
  const std::vector<GovernanceChange> governance = {
      {GetParam() + ".gantrywell/decided/web.toml", text("ci.gov-decided"), false},
      {GetParam() + ".gantrywell/spec.toml", text("ci.gov-spec"), true},
  };
  EXPECT_EQ(report->governance, governance);
  EXPECT_EQ(report->chain, std::vector<std::string>{i18n::message("ci.tampered", {{"at", approved_at}})});
  // The breach is there; the spec-changed finding is not repeated.
  ASSERT_EQ(report->violations.size(), 1u);
  EXPECT_TRUE(report->violations[0].blocking);
  EXPECT_EQ(report->violations[0].files, (std::vector<std::string>{"core/c.ts", "ui/view.ts"}));
  EXPECT_NE(report->violations[0].human.find("core/c.ts uses ui/view.ts"), std::string::npos);
  EXPECT_FALSE(report->ok);
  // Annotations name files by their repository path, as GitHub reads them.
  EXPECT_EQ(report->place, GetParam());
  std::vector<std::string> lines = github_annotations(*report);
  // Two governance rows, one chain entry and one finding make four lines, with nothing unguarded.
  // The finding is therefore at index 3.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[3].starts_with("::error file=" + GetParam() + "core/c.ts::core/c.ts uses ui/view.ts")) << lines[3];

  core::Envelope e = answer_op(root(), ops::Ci{"main"});
  ASSERT_TRUE(e.ok) << e.error.value_or("");
  EXPECT_EQ(e.op, "ci");
  EXPECT_EQ(e.blocking, 2u);  // the chain entry and the breach
  EXPECT_EQ(e.warnings, 2u);  // the two governance rows
  const json& data = *e.data;
  EXPECT_EQ(data["governance"][1],
            (json{{"blocking", true}, {"path", GetParam() + ".gantrywell/spec.toml"}, {"why", text("ci.gov-spec")}}));
  EXPECT_EQ(data["violations"][0]["files"], (json{"core/c.ts", "ui/view.ts"}));
  EXPECT_EQ(data["ok"], false);
  std::vector<std::string> keys;
  for (const auto& [key, value] : data.items()) keys.push_back(key);
  // The JSON object iterates its keys in sorted order, so the list can be compared directly. It
  // also proves that place and store_problem stay out of the answer.
  EXPECT_EQ(keys, (std::vector<std::string>{"base", "chain", "governance", "ok", "unguarded", "violations"}));
}

// A base text reaches git only as a revision: one that looks like an option,
// or names nothing, leaves the governance part empty and changes nothing else.
TEST_P(CiBranch, BaseThatResolvesToNothing) {
  // The list mixes texts shaped like options, an unknown name, a range instead of a single
  // revision, and an empty string, which is a given base and not the same as std::nullopt. The
  // chain entry and the breach must survive each of them, since neither depends on the base.
  for (const char* base : {"--help", "-x", "--output=/tmp/x", "no-such-branch", "main..topic", ""}) {
    auto report = ci_op(root(), std::string(base));
    ASSERT_TRUE(report) << base;
    EXPECT_EQ(report->base, "") << base;
    EXPECT_TRUE(report->governance.empty()) << base;
    EXPECT_EQ(report->chain.size(), 1u) << base;
    EXPECT_EQ(report->violations.size(), 1u) << base;
  }
  auto tagged = ci_op(root(), "v1");  // an annotated tag stands for its commit
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->base, main_commit.substr(0, 12));
  EXPECT_EQ(tagged->governance.size(), 2u);
  auto without = ci_op(root(), std::nullopt);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->base, "");
  EXPECT_TRUE(without->governance.empty());
}

// Each CiBranch test runs twice, with the project at the repository's top and two folders down, so
// a mix-up of project and repository paths shows in the second run.
INSTANTIATE_TEST_SUITE_P(Place, CiBranch, ::testing::Values("", "apps/web/"));

class CiProject : public TestProject {
 protected:
  i18n::ScopedThreadLanguage english{i18n::Language::En};
};

TEST_F(CiProject, NoSpecIsAChainEntryNotAnError) {
  put("core/c.ts", "export const c = 1;\n");
  auto report = ci_op(root_, std::nullopt);
  ASSERT_TRUE(report) << report.error().detail;
  EXPECT_EQ(report->chain, std::vector<std::string>{text("rev.no-spec")});
  EXPECT_TRUE(report->violations.empty());
  EXPECT_TRUE(report->unguarded.empty());
  EXPECT_FALSE(report->ok);
  // The envelope's ok says that the operation ran, while the report's ok is the verdict on
  // merging. Here the first is true and the second false, with the missing spec counted as one
  // blocking entry.
  core::Envelope e = ci_envelope(*report);
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.blocking, 1u);
  EXPECT_EQ(e.warnings, 0u);
}

// The spec has no lock here, yet the chain stays empty: a spec that was never approved is not
// reported as tampered.
TEST_F(CiProject, WarningsAloneAreSafeToMerge) {
  put(".gantrywell/spec.toml", kSpec);
  put("core/c.ts", "export const c = 1;\n");
  put("tools/gen.ts", "export const g = 1;\n");  // in no module
  auto report = ci_op(root_, std::nullopt);
  ASSERT_TRUE(report) << report.error().detail;
  EXPECT_TRUE(report->chain.empty());
  ASSERT_FALSE(report->violations.empty());
  for (const CiFinding& f : report->violations) EXPECT_FALSE(f.blocking) << f.human;
  EXPECT_TRUE(report->ok);
  core::Envelope e = ci_envelope(*report);
  EXPECT_EQ(e.blocking, 0u);
  EXPECT_EQ(e.warnings, report->violations.size());
  // An empty chain is left out of the data altogether, so a reader of the answer must accept a
  // missing key.
  EXPECT_EQ(e.data->count("chain"), 0u);
}

// The unclosed table header makes the TOML unreadable. Unlike a missing spec, this is an error
// without a report, and its envelope counts zero blocking, so a caller has to look at ok before
// the counts.
TEST_F(CiProject, SpecThatCannotBeReadEndsTheOperation) {
  put(".gantrywell/spec.toml", "[project\n");
  auto report = ci_op(root_, std::nullopt);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().kind, core::ErrorKind::Spec);
  core::Envelope e = answer_op(root_, ops::Ci{});
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.blocking, 0u);
}

// Every body change that no test guards is named, types included.
TEST(CiUnguarded, BodyChangesOfAnyKindWithNoTest) {
  i18n::ScopedThreadLanguage english{i18n::Language::En};
  history::testing::isolate_git_config();
  history::testing::TestRepo repo;
  repo.write(".gitignore", "gantrywell.db*\n");
  repo.write(".gantrywell/spec.toml", "[project]\nname = \"t\"\n\n[[module]]\nname = \"all\"\npaths = [\"**\"]\n");
  repo.write("src/shape.ts",
             "export class Shape {\n  area() {\n    return 1;\n  }\n}\n"
             "export function grow() {\n  return 1;\n}\n"
             "export function keep() {\n  return 1;\n}\n");
  repo.commit("start");
  // This edit is not committed and no base is given, so the body changes are found between the
  // last commit and the working files.
  repo.write("src/shape.ts",
             "export class Shape {\n  area() {\n    return 2;\n  }\n}\n"
             "export function grow() {\n  return 2;\n}\n"
             "export function keep() {\n  return 1;\n}\n");
  auto report = ci_op(repo.dir(), std::nullopt);
  ASSERT_TRUE(report) << report.error().detail;
  // Changing area also changes the body of Shape around it, so both are named. The function keep
  // has the same body before and after and is absent.
  const std::vector<std::string> want = {"src/shape.ts::Shape", "src/shape.ts::Shape::area", "src/shape.ts::grow"};
  EXPECT_EQ(report->unguarded, want);
  EXPECT_TRUE(report->ok);
  EXPECT_EQ(ci_envelope(*report).warnings, report->violations.size() + want.size());
}

// The annotation lines against GitHub's own toolkit: npm @actions/core, run by
// node as an ES module, prints the same message through error, warning and
// notice. Texts that could end a line or start a command of their own must
// come out as one harmless line each.
TEST(GithubAnnotations, EqualToWhatActionsCorePrints) {
  i18n::ScopedThreadLanguage english{i18n::Language::En};
  // The text holds a line feed, a carriage return, a percent sign, colons and a comma, the
  // characters that carry meaning in a workflow command or its properties.
  const std::string evil = "src/a\nb\rc::error::d%e:f,g.ts";
  CiReport report;
  report.governance = {{".gantrywell/decided/" + evil, text("ci.gov-decided"), false},
                       {".gantrywell/spec.toml", "100% sure\n::error::planted", true}};
  report.chain = {"first line\nsecond line", "50% \r\n::warning file=x::y"};
  // The findings cover a file list of which the first alone is named, a path that needs escaping
  // as a property ("w,x:y.ts" becomes "w%2Cx%3Ay.ts"), and no file at all. The literal "%0A" must
  // print as "%250A", or it would be read back as a line end.
  report.violations = {{"two\nlines of " + evil, {evil, "other.ts"}, true},
                       {"a warning, with: marks", {"w,x:y.ts"}, false},
                       {"no file at all %0A", {}, true}};
  report.unguarded = {evil + "::name"};
  std::vector<std::string> lines = github_annotations(report);

  // What the toolkit is asked to print, one call per entry, in report order.
  json calls = json::array();
  // A governance row is a warning even when its blocking flag is set, as the second row's is.
  for (const GovernanceChange& g : report.governance) calls.push_back({"warning", g.why, g.path});
  for (const std::string& c : report.chain) calls.push_back({"error", c, nullptr});
  for (const CiFinding& f : report.violations) {
    calls.push_back({f.blocking ? "error" : "warning", f.human, f.files.empty() ? json(nullptr) : json(f.files[0])});
  }
  for (const std::string& u : report.unguarded) {
    calls.push_back({"notice", i18n::message("ci.unguarded", {{"name", u}}), nullptr});
  }
  ASSERT_EQ(lines.size(), calls.size());

  history::testing::TempDir scratch;
  fs::path input = scratch.dir() / "calls.json";
  // The temporary stream closes at the end of this statement, so the file is complete before node
  // reads it. JSON also spares the texts from shell quoting.
  std::ofstream(input) << calls.dump();
  const char* top = std::getenv("GW_SOURCE_DIR");
  fs::path script = fs::path(top ? top : ".") / "tests" / "peers" / "github_annotations.mjs";
  int status = 0;
  std::string printed =
      core::testing::command_output("node '" + script.string() + "' '" + input.string() + "'", &status);
  // The status is checked first, so a peer that could not run is not mistaken for a difference in
  // escaping.
  ASSERT_EQ(status, 0) << "node could not run " << script << " (scripts/setup --test installs the peers)";
  std::string ours;
  // The toolkit ends each command with a line end, which our lines leave out, so it is added
  // before comparing.
  for (const std::string& line : lines) ours += line + "\n";
  EXPECT_EQ(ours, printed);
  // The joined texts alone would not show a raw line end inside one entry, so each line is also
  // checked by itself.
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace gw::engine
