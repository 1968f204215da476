// The working context at the terminal: the report's layout, the exit status
// against the open ticket's region, and the JSON envelope.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gw/cli/context_report.h"
#include "gw/cli/run_for_test.h"
#include "gw/core/paths.h"
#include "gw/engine/memory/decided.h"
#include "gw/engine/tasks/tickets.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {
namespace {

constexpr std::string_view kSpec = R"([project]
name = "t"

[[module]]
name = "web"
paths = ["src/web/**"]

[[module]]
name = "api"
paths = ["src/api/**"]
)";

// Runs the whole command on a small project with one file in each region. Neither file imports the
// other, so each reaches just itself.
class ContextReport : public engine::TestProject {
 protected:
  void SetUp() override {
    put(".gantrywell/spec.toml", std::string(kSpec));
    put("src/web/a.ts", "export const a = 1;\n");
    put("src/api/b.ts", "export const b = 2;\n");
  }
  RunResult context(std::vector<std::string> paths, bool json = false) {
    std::vector<std::string> args = {"context", "--path", root_.string()};
    // The flag goes in front of the command name, which also shows that it is accepted there. The
    // paths stay at the end.
    if (json) args.insert(args.begin(), "--json");
    args.insert(args.end(), paths.begin(), paths.end());
    return run(args);
  }
  // Writes the decision file straight into the region's directory, so the test picks the number,
  // time and author itself.
  void record(std::string_view region, engine::Decision d) {
    put(".gantrywell/decided/" + std::string(region) + "/" + engine::decision_file_stem(d) + ".toml",
        engine::decided_file_text(region, d));
  }
  /// The rule line of a module, and the reach of a file that nothing
  /// imports (it reaches itself).
  static std::string rule(std::string_view module) {
    // Gives two lines, the clause and the reach. Files that do not exist yet have no reach line,
    // so the test for them spells out the clause alone.
    return "  ・" + i18n::message("clause.module", {{"name", std::string(module)}, {"paths", "src/" + std::string(module) + "/**"}}) + "\n" + std::string(kAlone);
  }
  static constexpr std::string_view kAlone = "  A change here reaches 1 files (reachability — not a measurement)\n";
};

TEST_F(ContextReport, NoTicketOnePathInItsRegion) {
  RunResult r = context({"src/web/a.ts"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "src/web/a.ts\n  part: web\n" + rule("web") + "\n");
  EXPECT_EQ(r.err, "");
}

// With a ticket open for web, the api file is outside. It still lists its own rules and reach, but
// the warning stands where its region would be, and the status becomes 1. The ticket text carries
// an escape sequence, which must arrive in its escaped form.
TEST_F(ContextReport, APathOfAnotherRegionThanTheTicketsBlocks) {
  ASSERT_TRUE(engine::start_ticket(root_, "fix the login\x1b[2J form", "web"));
  RunResult r = context({"src/web/a.ts", "src/api/b.ts"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "open ticket 1 — " + core::terminal_text("fix the login\x1b[2J form") + " (part: web)\n\n"
                   "src/web/a.ts\n  part: web\n" + rule("web") + "\n"
                   "src/api/b.ts\n  ⛔ This is not your part. Do not write here.\n" + rule("api") + "\n");

  RunResult json = context({"src/web/a.ts", "src/api/b.ts"}, true);
  // The status is 0 here although the same paths gave 1 as text; the block shows up as a count in
  // the envelope. Index 1 is the api file because places keep the order of the arguments.
  EXPECT_EQ(json.status, 0);
  nlohmann::json envelope = nlohmann::json::parse(json.out);
  EXPECT_EQ(envelope["op"], "context");
  EXPECT_EQ(envelope["ok"], true);
  EXPECT_EQ(envelope["blocking"], 1);
  EXPECT_EQ(envelope["data"]["places"][1]["outside"], true);
  EXPECT_EQ(envelope["data"]["ticket"]["region"], "web");
}

// The first path leaves the project and the second is not written yet. No ticket is open, and
// having no region gives a warning without changing the status.
TEST_F(ContextReport, PathsOfNoRegionAndNewFiles) {
  RunResult r = context({"../elsewhere.ts", "src/web/new.ts"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "../elsewhere.ts\n  ⚠ This belongs to no part. Nobody is allowed to touch it.\n"
                   "  This file does not exist yet (you are about to create it)\n\n"
                   "src/web/new.ts\n  part: web\n  This file does not exist yet (you are about to create it)\n  ・" +
                       i18n::message("clause.module", {{"name", "web"}, {"paths", "src/web/**"}}) + "\n\n");
}

TEST_F(ContextReport, DecisionsWithDeadEndsAndTheirReasons) {
  record("web", {.id = 1, .what = "Keep the form\x07 small", .why = "users", .at = "2026-01-01T00:00:00.000000Z", .by = "ai"});
  record("web", {.id = 3, .what = "A second form", .why = "too slow", .at = "2026-01-02T00:00:00.000000Z", .by = "ai",
                 .kind = std::string(engine::kDeadEnd)});
  RunResult r = context({"src/web/a.ts"});
  EXPECT_EQ(r.status, 0);
  // Decision 3 is listed before decision 1, so the newer one comes first. The numbers are those of
  // the records, not positions: 3 stays 3 although there is no 2.
  EXPECT_EQ(r.out, "src/web/a.ts\n  part: web\n" + rule("web") + "\n"
                   "What has already been decided here\n"
                   "  ⊘ #3  Dead end: A second form\n"
                   "       why: too slow\n"
                   "  #1  " + core::terminal_text("Keep the form\x07 small") + "\n"
                   "       why: users\n"
                   "\n");
}

// Without a spec there are no regions or rules, but the reach is still known. The reason line
// stands directly above the first path, with no blank line between them.
TEST_F(ContextReport, WithoutASpecTheReasonComesFirst) {
  std::filesystem::remove(root_ / ".gantrywell/spec.toml");
  RunResult r = context({"src/web/a.ts"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(i18n::lookup_message("cli.no-spec-yet")) + "\nsrc/web/a.ts\n  ⚠ This belongs to no part. Nobody is allowed to touch it.\n" +
                       std::string(kAlone) + "\n");
}

// Lays out a report built by hand, without run() or a project, so tests can set values that a tiny
// project would not produce. Text sent to the error stream is not returned.
std::string printed(const engine::ContextReport& report) {
  std::ostringstream out, err;
  Output o{out, err};
  print_context_report(o, report);
  return out.str();
}

TEST(ContextLayout, PlacesShowWhatMattersMostFirstAndCapped) {
  // The expected lines are English, and these tests do not go through run(), so the language is
  // pinned for this thread until the scope ends.
  i18n::ScopedThreadLanguage english{i18n::Language::En};
  // The impact of 40 must not appear in the output, because theta is set further down and takes
  // precedence.
  engine::ContextPlace place{.path = "src/a.ts", .region = "web", .impact = 40};
  // Six rules and five findings exceed the limits of four and three, so the expected text stops at
  // "rule 4" and "what 3".
  for (int i = 1; i <= 6; ++i) place.rules.push_back("rule " + std::to_string(i));
  for (int i = 1; i <= 5; ++i) place.open.push_back({"what " + std::to_string(i), "fix " + std::to_string(i)});
  place.may_use = {{.label = "core", .entries = {"src/core/c.ts"}}, {.label = "lib\x1b", .entries = {}}};
  // Rounded to the nearest whole number, 2.6 is printed as 3 files.
  place.theta = 2.6;
  place.guarded = false;
  // Reaches nothing and is guarded, so its block is no more than path, region and blank line.
  engine::ContextPlace quiet{.path = "src/b.ts", .region = "web", .impact = 0, .guarded = true};
  EXPECT_EQ(printed({.places = {place, quiet}}),
            "src/a.ts\n  part: web\n"
            "  ・rule 1\n  ・rule 2\n  ・rule 3\n  ・rule 4\n"
            "  you may use from here: core, " + core::terminal_text("lib\x1b") + "\n"
            "  Touching this has historically dragged 3 files along (measured)\n"
            "  No test reaches this. If the body changes, nobody notices.\n"
            "  ✗ what 1\n    → fix 1\n  ✗ what 2\n    → fix 2\n  ✗ what 3\n    → fix 3\n"
            "\n"
            "src/b.ts\n  part: web\n\n");
}

TEST(ContextLayout, AShakenDecisionIsListedOnlyThereWithThreeShakers) {
  i18n::ScopedThreadLanguage english{i18n::Language::En};
  // The reason is derived from the number, so two decisions with the same number also share their
  // "because" line.
  auto decision = [](uint32_t id, std::string what) {
    return engine::Decision{.id = id, .what = std::move(what), .why = "because " + std::to_string(id)};
  };
  engine::ContextReport report;
  engine::ShakenDecision shaken{.decision = decision(2, "Cache totals"), .region = "web"};
  // Four shakers against a limit of three: "change 4" must be missing from the output.
  for (uint32_t id = 1; id <= 4; ++id) {
    shaken.by.push_back({.decision = decision(id, "change " + std::to_string(id)), .region = "api",
                         .from = "src/web/a.ts", .to = "src/api/b.ts"});
  }
  report.shaken = {shaken};
  // Decision 2 of another region has the same number and stays listed.
  report.decided = {decision(2, "Cache totals"), decision(2, "Keep the api small"), decision(1, "Short names")};
  report.recent = {{.version = 4, .title = "Split\x07", .why = "size", .by_ai = true}};
  // Two blocks end in a blank line, while the recent list, being last, does not. The by_ai flag of
  // the revision leaves no trace in the text.
  EXPECT_EQ(printed(report),
            "⚠ The ground this decision stood on has moved since\n"
            "  #2  Cache totals\n"
            "       why: because 2\n"
            "  → later decided in \"api\": change 1\n"
            "     reaches via: src/web/a.ts → src/api/b.ts\n"
            "  → later decided in \"api\": change 2\n"
            "     reaches via: src/web/a.ts → src/api/b.ts\n"
            "  → later decided in \"api\": change 3\n"
            "     reaches via: src/web/a.ts → src/api/b.ts\n"
            "\n"
            "What has already been decided here\n"
            "  #2  Keep the api small\n"
            "       why: because 2\n"
            "  #1  Short names\n"
            "       why: because 1\n"
            "\n"
            "Recent decisions\n"
            "  revision 4 " + core::terminal_text("Split\x07") + " — size\n");
}

}  // namespace
}  // namespace gw::cli
