// plan, emit and assign at the terminal, on a small committed project cut into
// three regions: the module core and the slices auth and billing.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "gw/cli/run_for_test.h"
#include "gw/core/fs.h"
#include "gw/core/test_command.h"
#include "gw/history/test_repo.h"

namespace gw::cli {
namespace {

namespace fs = std::filesystem;

// The two slices are not named in the spec. They come from the slice-isolation rule over
// src/features, while core is a declared module. In the raw string \r\n stays as written and TOML
// turns it into a line break, which lets a later test see that only the first line of the
// description is used.
constexpr std::string_view kSpec = R"([project]
name = "shop"
intent = "sell"
description = "A shop\r\nthat sells"

[[layer]]
name = "features"
paths = ["src/features/**"]

[[layer]]
name = "core"
paths = ["src/core/**"]

[[module]]
name = "core"
paths = ["src/core/**"]
public = ["src/core/index.ts"]

[[rule]]
kind = "slice-isolation"
scope = "src/features/**"
)";

// Core comes first because both slices import it, although the spec lists the features layer
// before it. The two slices do not depend on each other and share the second wave. The file in no
// share is src/main.ts.
constexpr std::string_view kPlanReport =
    "3 shares ・ 2 can run at the same time\n"
    "1 files belong to no share (nobody can be given them)\n"
    "\n"
    "Wave 1 (every pair inside is disjoint)\n"
    "  ・ core  (1 files)\n"
    "      may write src/core/\n"
    "\n"
    "Wave 2 (every pair inside is disjoint)\n"
    "  ・ auth  (2 files)\n"
    "      may write src/features/auth/\n"
    "  ・ billing  (1 files)\n"
    "      may write src/features/billing/\n";

// Each test gets a freshly committed project, so the ticket and decision numbers expected below
// start from 1.
class Planning : public ::testing::Test {
 protected:
  // Runs once before the first fixture object is built, so the git configuration is already
  // isolated when the repo_ member is created.
  static void SetUpTestSuite() { history::testing::isolate_git_config(); }

  void SetUp() override {
    repo_.write(".gitignore", ".gantrywell/*\n!.gantrywell/spec.toml\n");
    repo_.write(".gantrywell/spec.toml", kSpec);
    repo_.write("src/core/index.ts", "export function c(x: number): number { return x; }\n");
    // This import, and the one in pay.ts, create the dependency on core that puts the slices in a
    // later wave.
    repo_.write("src/features/auth/login.ts", "import { c } from '../../core/index';\nexport const a = c(1);\n");
    repo_.write("src/features/auth/form.ts", "export const f = 1;\n");
    repo_.write("src/features/billing/pay.ts", "import { c } from '../../core/index';\nexport const b = c(2);\n");
    // Lies outside both layers and belongs to no region, which gives the count of one unassigned
    // file.
    repo_.write("src/main.ts", "export const m = 0;\n");
    repo_.commit("shop");
  }

  // The folder goes last, so a global flag may come first: {"--json", "plan"} runs as --json,
  // plan, folder. The list is taken by value because it is extended here.
  RunResult gw(std::vector<std::string> args) {
    args.push_back(root_.string());
    return run(args);
  }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }
  // A file that cannot be read gives an empty string, so a missing file makes the comparison fail
  // instead of ending the test run.
  std::string read(const std::string& rel) const { return core::read_regular_file(root_ / rel).value_or(""); }

  history::testing::TestRepo repo_;
  // Refers into repo_, so it has to stay declared after it: members are initialised in the order
  // of declaration.
  const fs::path& root_ = repo_.dir();
};

TEST_F(Planning, PlanReportsRecordsAndWritesTheTeamFile) {
  RunResult report = gw({"plan"});
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out, kPlanReport);

  RunResult recorded = gw({"plan", "--record"});
  EXPECT_EQ(recorded.status, 0) << recorded.err;
  EXPECT_EQ(recorded.out, kPlanReport);
  int status = 0;
  // The rows are read with the sqlite3 tool, not through the program under test. Sending its error
  // output to the same place lets the assertion below show why it failed.
  std::string rows = core::testing::command_output(
      "sqlite3 '" + at(".gantrywell/gantrywell.db") + "' 'SELECT key, prefix FROM assignment ORDER BY rowid' 2>&1",
      &status);
  ASSERT_EQ(status, 0) << "sqlite3 is needed for this test (scripts/setup --test): " << rows;
  // The key is the full region name, such as src/features/auth, and not the short label that the
  // report prints.
  EXPECT_EQ(rows, "core|src/core/\nsrc/features/auth|src/features/auth/\nsrc/features/billing|src/features/billing/\n");

  // Recording again replaces the rows.
  ASSERT_EQ(gw({"plan", "--record"}).status, 0);
  // Three runs with --record would leave more than three rows if they added to the table instead
  // of replacing it.
  EXPECT_EQ(core::testing::command_output("sqlite3 '" + at(".gantrywell/gantrywell.db") +
                                          "' 'SELECT count(*) FROM assignment'"),
            "3\n");

  // Waves count from 1, and 0 gives the same text as 1. The second call also shows that --json and
  // --record do not alter what an emit prints.
  RunResult wave0 = gw({"plan", "--emit", "docker-agent", "--wave", "0"});
  RunResult wave1 = gw({"plan", "--emit", "docker-agent", "--wave", "1", "--json", "--record"});
  EXPECT_EQ(wave0.status, 0);
  EXPECT_EQ(wave1.status, 0);
  EXPECT_EQ(wave0.out, wave1.out);
  EXPECT_TRUE(wave0.out.starts_with("# gantrywell plan --emit docker-agent\n# Wave 1. ")) << wave0.out;
  EXPECT_TRUE(wave0.out.ends_with("      - type: shell\n\n")) << wave0.out;
  EXPECT_NE(wave0.out.find("    sub_agents: [\"core\"]\n"), std::string::npos) << wave0.out;
  // Slashes in region names become underscores in the agent names. The model contains a colon and
  // a space, which YAML would read as a nested key if the value were not quoted.
  RunResult wave2 = gw({"plan", "--emit", "docker-agent", "--wave", "2", "--model", "m: 1"});
  EXPECT_NE(wave2.out.find("    sub_agents: [\"src_features_auth\", \"src_features_billing\"]\n"), std::string::npos)
      << wave2.out;
  EXPECT_NE(wave2.out.find("    model: \"m: 1\"\n"), std::string::npos) << wave2.out;

  // Targets are matched exactly, including upper and lower case. The refusal goes to standard
  // output with status 2.
  RunResult yaml = gw({"plan", "--emit", "yaml", "--record"});
  EXPECT_EQ(yaml.status, 2);
  EXPECT_EQ(yaml.out, "Unknown emit target: yaml\n");
  RunResult cased = gw({"plan", "--emit", "Docker-Agent"});
  EXPECT_EQ(cased.status, 2);
  EXPECT_EQ(cased.out, "Unknown emit target: Docker-Agent\n");

  // One agent at a time splits the wave of two slices, so the waves go from two to three. The
  // dependencies stay the same; only the grouping changes.
  RunResult json = gw({"--json", "plan", "--agents", "1"});
  EXPECT_EQ(json.status, 0);
  auto envelope = nlohmann::json::parse(json.out);
  EXPECT_EQ(envelope["ok"], true);
  EXPECT_EQ(envelope["data"]["waves"], nlohmann::json::parse(R"([["core"],["src/features/auth"],["src/features/billing"]])"));
  EXPECT_EQ(envelope["data"]["depends"],
            nlohmann::json::parse(R"([["src/features/auth",["core"]],["src/features/billing",["core"]]])"));
  EXPECT_EQ(envelope["data"]["regions"][1],
            nlohmann::json::parse(R"({"files":2,"label":"auth","name":"src/features/auth",
                                      "prefixes":["src/features/auth/"],"source":"slice"})"));
  EXPECT_EQ(envelope["data"]["max_parallel"], 1);
  EXPECT_EQ(envelope["data"]["unassigned"], 1);
  EXPECT_FALSE(envelope["data"].contains("why"));
}

TEST_F(Planning, WithoutASpecNothingIsPlanned) {
  fs::remove(root_ / ".gantrywell/spec.toml");
  const std::string no_spec = "There is no design yet. Run init or adopt first. Shares are not decided on your behalf.\n";
  // All four forms refuse in the same words, including assign with an empty part, which asks for
  // the list. Assign with a named part is checked separately below because its wording differs.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"plan"}, {"plan", "--emit", "docker-agent"}, {"plan", "--record"}, {"assign", ""}}) {
    RunResult r = gw(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, no_spec) << args[0];
  }

  RunResult json = gw({"--json", "plan"});
  // In JSON form the failure is carried by "ok", not by the status, which stays 0.
  EXPECT_EQ(json.status, 0);
  auto envelope = nlohmann::json::parse(json.out);
  EXPECT_EQ(envelope["ok"], false);
  // The message in the envelope has no final newline, so the last character is cut from the
  // expected text.
  EXPECT_EQ(envelope["error"], no_spec.substr(0, no_spec.size() - 1));
  EXPECT_FALSE(envelope.contains("data") && !envelope["data"].is_null());

  // emit cannot do its job: the reason on standard error, status 2.
  RunResult emit = gw({"emit"});
  EXPECT_EQ(emit.status, 2);
  EXPECT_EQ(emit.out, "");
  EXPECT_EQ(emit.err, "There is no spec yet. Run `gantrywell init` or `gantrywell adopt` first.\n");
  // Shares its wording with emit, but prints it on standard output where emit uses standard error.
  RunResult assign = gw({"assign", "core"});
  EXPECT_EQ(assign.status, 2);
  EXPECT_EQ(assign.out, "There is no spec yet. Run `gantrywell init` or `gantrywell adopt` first.\n");
}

TEST_F(Planning, EmitWritesOnceAndLeavesPeoplesFilesAndLinksAlone) {
  // The order is that of the regions: core, auth, billing. The outputs below list the full paths
  // in this order.
  const std::vector<std::string> all = {at("src/core/AGENTS.md"), at("src/features/auth/AGENTS.md"),
                                        at("src/features/billing/AGENTS.md")};
  // With --check the missing files are reported with status 1 and not written, which the loop
  // below confirms.
  RunResult check = gw({"emit", "--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "3 constraint file(s) are out of date.\n  " + all[0] + "\n  " + all[1] + "\n  " + all[2] +
                           "\nRun `gantrywell emit` to rewrite them.\n");
  for (const std::string& f : all) EXPECT_FALSE(fs::exists(f));

  RunResult first = gw({"--json", "emit"});
  EXPECT_EQ(first.status, 0);
  auto envelope = nlohmann::json::parse(first.out);
  EXPECT_EQ(envelope["data"]["written"], nlohmann::json(all));
  EXPECT_EQ(envelope["data"]["stale"], nlohmann::json::array());
  EXPECT_EQ(envelope["data"]["kept"], nlohmann::json::array());
  EXPECT_EQ(envelope["warnings"], 0);
  // The content is already up to date, so a second run rewrites nothing.
  RunResult again = gw({"emit"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "Rewrote 0 constraint file(s).\n");

  // A person's file and a committed link to a file outside the project.
  history::testing::TempDir outside;
  const fs::path theirs = outside.dir() / "theirs.md";
  // The outside file starts with the marker of a generated file, so its content alone would not
  // mark it as someone else's. Only the link sets it apart.
  ASSERT_TRUE(core::write_file_atomic(theirs, "<!-- gantrywell:generated -->\nsomeone else's\n"));
  repo_.write("src/features/auth/AGENTS.md", "# Auth notes\n");
  // The generated file has to go first, because create_symlink fails when the path already exists.
  fs::remove(root_ / "src/core/AGENTS.md");
  fs::create_symlink(theirs, root_ / "src/core/AGENTS.md");
  repo_.commit("notes and a link");
  // Removing this file after the commit leaves exactly one place that emit may fill.
  fs::remove(root_ / "src/features/billing/AGENTS.md");

  RunResult stale = gw({"emit", "--check"});
  EXPECT_EQ(stale.status, 1);
  // Only the missing file counts as out of date; the person's file and the link do not.
  EXPECT_EQ(stale.out, "1 constraint file(s) are out of date.\n  " + all[2] + "\nRun `gantrywell emit` to rewrite them.\n");
  EXPECT_FALSE(fs::exists(all[2]));

  RunResult kept = gw({"emit"});
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(kept.out, "Rewrote 1 constraint file(s).\n"
                      "2 places already hold an AGENTS.md you wrote. **They were not touched.**\n  " +
                          all[0] + "\n  " + all[1] +
                          "\n  To replace one with Gantrywell's constraints, delete that file and run `gantrywell emit` "
                          "again.\n");
  EXPECT_EQ(read("src/features/auth/AGENTS.md"), "# Auth notes\n");
  // Checks both ends: the link was not replaced by a regular file, and the next line shows that
  // nothing was written through it.
  EXPECT_TRUE(fs::is_symlink(root_ / "src/core/AGENTS.md"));
  EXPECT_EQ(core::read_regular_file(theirs).value(), "<!-- gantrywell:generated -->\nsomeone else's\n");

  // Places that were left alone do not make the check fail, so the status is 0 once nothing is out
  // of date.
  RunResult checked = gw({"emit", "--check"});
  EXPECT_EQ(checked.status, 0);
  EXPECT_TRUE(checked.out.starts_with("Rewrote 0 constraint file(s).\n2 places already hold")) << checked.out;
}

// Follows one ticket from start to end: hand out core, change its public function, fail to finish,
// record the decision, then finish. Each step needs the state left by the one before.
TEST_F(Planning, AssignListsHandsOutAndHoldsTheTicketToItsPromises) {
  // An empty part asks for the list, which stays plain text here even with --json.
  RunResult list = gw({"assign", "", "--json"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out,
            "Parts you can hand out (3; at most 2 can run at once)\n"
            "\n"
            "  Wave 1 — these 1 may run together\n"
            "      gantrywell assign core --ticket --task \"...\"\n"
            "  Wave 2 — these 2 may run together\n"
            "      gantrywell assign src/features/auth --ticket --task \"...\"\n"
            "      gantrywell assign src/features/billing --ticket --task \"...\"\n");

  RunResult unknown = gw({"assign", "nope"});
  EXPECT_EQ(unknown.status, 2);
  // The message offers the short labels, while the list above uses the full region names. The next
  // call shows that a label is accepted and resolved to its full name.
  EXPECT_EQ(unknown.out, "There is no part called \"nope\". There is: core, auth, billing\n");

  RunResult by_label = gw({"assign", "auth"});
  EXPECT_EQ(by_label.status, 0) << by_label.out;
  EXPECT_TRUE(by_label.out.starts_with("# Assignment: src/features/auth\n")) << by_label.out;
  EXPECT_NE(by_label.out.find("## What this project is for\n\nA shop\n\n"), std::string::npos) << by_label.out;
  EXPECT_NE(by_label.out.find("- **core** — `src/core/index.ts`\n"), std::string::npos) << by_label.out;
  EXPECT_NE(by_label.out.find("**2 people** are working"), std::string::npos) << by_label.out;

  // This is the first ticket in a new store, so it gets number 1, which the finish calls below
  // rely on.
  RunResult assigned = gw({"assign", "core", "--ticket", "--task", "c takes two numbers"});
  EXPECT_EQ(assigned.status, 0) << assigned.out << assigned.err;
  EXPECT_NE(assigned.out.find("## What you promise to the outside\n\n- `src/core/index.ts`\n"), std::string::npos)
      << assigned.out;
  EXPECT_TRUE(assigned.out.ends_with("Run `gantrywell finish 1`. If it does not pass, you get back **only the "
                                     "violations your work added**. The ticket stays open until those are fixed.\n\n"))
      << assigned.out;

  // The default value keeps existing calls valid, but the signature still differs, so it counts as
  // a changed promise.
  repo_.write("src/core/index.ts", "export function c(x: number, y = 0): number { return x + y; }\n");
  RunResult failed = gw({"finish", "1"});
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_NE(failed.out.find("You changed 1 outward promise(s) but did not record why (src/core/index.ts::c)."),
            std::string::npos)
      << failed.out;

  // The --about name ties the decision to the changed function, and the decision is filed under
  // the region core.
  RunResult decided = gw({"decided", "c takes an optional second number", "--why", "sums", "--about", "c"});
  EXPECT_EQ(decided.status, 0) << decided.out;
  EXPECT_NE(decided.out.find(".gantrywell/decided/core/0001-"), std::string::npos) << decided.out;
  // The code is the same as in the failed attempt; the recorded decision alone makes the ticket
  // pass.
  RunResult passed = gw({"finish", "1"});
  EXPECT_EQ(passed.status, 0) << passed.out;

  // The decision now shows in the region's assignment and its AGENTS.md.
  RunResult later = gw({"assign", "core"});
  EXPECT_NE(later.out.find("- c takes an optional second number\n  （sums）\n"), std::string::npos) << later.out;
  // The decision reaches AGENTS.md only when emit runs again, and there the reason stands on the
  // same line, not on its own as in the assignment.
  EXPECT_EQ(gw({"emit"}).status, 0);
  EXPECT_NE(read("src/core/AGENTS.md").find("- c takes an optional second number — sums\n"), std::string::npos);

  RunResult json = gw({"--json", "assign", "core", "--ticket"});
  auto envelope = nlohmann::json::parse(json.out);
  EXPECT_EQ(envelope["ok"], true);
  // The first ticket took number 1, so this one gets 2, although the first is already finished.
  EXPECT_EQ(envelope["data"]["ticket"], 2);
  RunResult no_ticket = gw({"--json", "assign", "billing"});
  EXPECT_TRUE(nlohmann::json::parse(no_ticket.out)["data"]["ticket"].is_null());
}

}  // namespace
}  // namespace gw::cli
