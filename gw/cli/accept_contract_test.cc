/*
 * Runs the accept and contract commands in a throwaway project and checks exit status, both output
 * streams and the files left behind. The fixture writes sources that break the layer order twice
 * but no spec, so each test decides whether a design exists. Status 0 goes with an empty or unused
 * error stream, and status 2 with a refusal that prints nothing on standard output.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "gw/cli/run_for_test.h"
#include "gw/engine/testing/test_project.h"
#include "gw/spec/baseline.h"

namespace gw::cli {
namespace {

namespace fs = std::filesystem;

// ui stands above core, so an import from core into ui runs against the layer order. The two core
// files of the fixture each do that once, which gives the count of 2 in the expected texts.
constexpr const char* kSpec =
    "[project]\nname = \"t\"\n\n"
    "[[layer]]\nname = \"ui\"\npaths = [\"ui/**\"]\n\n"
    "[[layer]]\nname = \"core\"\npaths = [\"core/**\"]\n\n"
    "[[module]]\nname = \"all\"\npaths = [\"ui/**\", \"core/**\"]\n";

class AcceptAndContract : public engine::TestProject {
 protected:
  void SetUp() override {
    TestProject::SetUp();
    put("ui/view.ts", "export const v = 1;\n");
    put("core/c.ts", "import { v } from '../ui/view';\nexport const c = v;\n");
    put("core/d.ts", "import { v } from '../ui/view';\nexport const d = v;\n");
  }
};

TEST_F(AcceptAndContract, RecordsAndSaysHowManyWithOrWithoutJson) {
  put(".gantrywell/spec.toml", kSpec);
  fs::path baseline = root_ / ".gantrywell/baseline.toml";
  // The second round runs over the baseline written by the first and must still report 2: accept
  // counts the whole current state, not just what is new since the last time.
  for (bool json : {false, true}) {
    std::vector<std::string> argv{"accept", root_.string()};
    // The switch goes in front of the command name, so this also shows that a global option is
    // taken there.
    if (json) argv.insert(argv.begin(), "--json");
    RunResult r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The current state was recorded as the baseline: " + baseline.string() +
                         "\n2 problems set aside. From here on you hear only about what is added.\n");
    EXPECT_EQ(r.err, "");
  }
  auto read = spec::read_baseline(baseline);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->accepted,
            (std::vector<std::string>{"layer core/c.ts -> ui/view.ts", "layer core/d.ts -> ui/view.ts"}));

  // The same two imports are still in the sources; the check passes because the baseline sets them
  // aside, and it says so.
  RunResult check = run({"check", root_.string()});
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(check.out.find("(2 problems present at adoption are set aside."), std::string::npos) << check.out;
}

TEST_F(AcceptAndContract, NoSpecOrABrokenOneWritesNothing) {
  RunResult r = run({"accept", root_.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No design written down. Run `gantrywell init` first.\n");

  // A baseline with known content is put in place first, so the comparison below would show if a
  // failed accept had overwritten it.
  put(".gantrywell/baseline.toml", "accepted = [\"kept\"]\n");
  put(".gantrywell/spec.toml", "[project\n");
  r = run({"accept", root_.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // Only the start is compared, so the wording of the parse error is left open.
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  EXPECT_EQ(get(".gantrywell/baseline.toml"), "accepted = [\"kept\"]\n");
  EXPECT_FALSE(has(".gantrywell/guard.jsonl"));
}

TEST_F(AcceptAndContract, ContractPrintsTheMarkdownAsIs) {
  put(".gantrywell/spec.toml", kSpec);
  RunResult with_task = run({"contract", root_.string(), "--task", "fix login"});
  EXPECT_EQ(with_task.status, 0) << with_task.err;
  EXPECT_TRUE(with_task.out.starts_with("# Gantrywell work contract\n\n")) << with_task.out;
  EXPECT_NE(with_task.out.find("## Task\n\nfix login\n\n"), std::string::npos);
  EXPECT_NE(with_task.out.find("## To fix (no commit passes while these remain)\n\n1. "), std::string::npos);
  // The text is printed exactly: it ends with its own single line feed.
  EXPECT_TRUE(with_task.out.ends_with("has gone up.\n")) << with_task.out;
  EXPECT_FALSE(with_task.out.ends_with("\n\n"));

  // No task is given here, so the default sentence must appear, and the output must stay Markdown
  // in spite of --json.
  RunResult json = run({"--json", "contract", root_.string()});
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("## Task\n\nClose the gap against the spec of record.\n\n"), std::string::npos);
  EXPECT_FALSE(json.out.starts_with("{"));
  // The contract records nothing and leaves no baseline.
  EXPECT_FALSE(has(".gantrywell/baseline.toml"));
}

TEST_F(AcceptAndContract, ContractWithoutASpecRefuses) {
  RunResult r = run({"contract", root_.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No design written down. Run `gantrywell init` first.\n");
}

}  // namespace
}  // namespace gw::cli
