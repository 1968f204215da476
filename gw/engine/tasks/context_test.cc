// Tests of the working context on small git projects.
// Paths looked up as written, the ticket's region against each path, change cost
// and guards from history and the change under way, the decisions of the regions
// involved and the spec revisions that changed promises.
#include "gw/engine/tasks/context.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/engine/answer/answer.h"
#include "gw/engine/chain/spec_history.h"
#include "gw/engine/chain/spec_revisions.h"
#include "gw/engine/tasks/tickets.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The tests lean on the differences between the three modules. app and core each have a layer of
// the same name, while billing lies in none, so what it may use has to come from the plan. Of
// core's files only c.ts is declared public.
constexpr std::string_view kSpec = R"([project]
name = "context"
intent = "Bill customers"

[[layer]]
name = "app"
paths = ["src/app/**"]

[[layer]]
name = "core"
paths = ["src/core/**"]

[[module]]
name = "app"
paths = ["src/app/**"]

[[module]]
name = "billing"
paths = ["src/billing/**"]

[[module]]
name = "core"
paths = ["src/core/**"]
public = ["src/core/c.ts"]
)";

class Context : public ::testing::Test {
 protected:
  // Runs once, before the first fixture and its repository are built, so it is in force for each
  // of them.
  static void SetUpTestSuite() { history::testing::isolate_git_config(); }

  /// The app and billing use the core; committed with the spec.
  void project() {
    // Keeps the project database, and any file whose name begins the same way, out of the commits
    // made here.
    repo_.write(".gitignore", ".gantrywell/gantrywell.db*\n");
    repo_.write(".gantrywell/spec.toml", std::string(kSpec));
    repo_.write("src/app/a.ts", "import { c } from '../core/c';\nexport const a = c(1);\n");
    repo_.write("src/billing/b.ts", "import { c } from '../core/c';\nexport function bill() { return c(2); }\n");
    repo_.write("src/core/c.ts", "export function c(x: number): number { return x; }\n");
    // This is exactly one commit, and the test on the change width counts it towards its
    // threshold.
    repo_.commit("start");
  }

  ContextReport context(const std::vector<std::string>& paths) {
    auto report = context_for_paths(root_, paths);
    EXPECT_TRUE(report) << (report ? "" : i18n::describe_core_error(report.error()));
    // An EXPECT lets this helper go on and return a value, which an ASSERT would not allow. After
    // a failure the empty report makes the size checks in the tests fail, instead of a missing
    // result being read.
    return report ? std::move(*report) : ContextReport{};
  }

  void record(std::string_view region, uint32_t id, std::vector<std::string> about) {
    // The time's last digit is the id modulo 10, so ids 1 to 9 get rising times and a higher id is
    // the newer decision. From id 10 on the digit starts over and that order no longer holds.
    Decision d{.id = id, .what = "what " + std::to_string(id), .why = "why", .about = std::move(about),
               .at = "2026-01-01T00:00:0" + std::to_string(id % 10) + ".000000Z", .by = "ai"};
    repo_.write(".gantrywell/decided/" + std::string(region) + "/" + decision_file_stem(d) + ".toml",
                decided_file_text(region, d));
  }

  // Pins this thread's language for the length of a test, so that messages looked up in a test and
  // those in the report come from the same catalog language.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
  history::testing::TestRepo repo_;
  // A reference into repo_, so it must stay declared after it: members are initialised in the
  // order of declaration.
  const fs::path& root_ = repo_.dir();
};

TEST_F(Context, AskedPathsAreOnlyNormalisedAndLookedUp) {
  project();
  struct Want {
    std::string asked;
    std::string path;
    std::optional<std::string> region;
    bool is_new;
    uint32_t impact;
  };
  // An impact counts the file itself: core/c.ts has 3 from itself, app/a.ts and billing/b.ts, and
  // app/a.ts has 1 because nothing imports it. The last rows stay exactly as written, so they
  // match neither a region nor an analysed file, although some of them name c.ts on disk.
  const std::vector<Want> wants = {
      {".\\src\\core\\c.ts", "src/core/c.ts", "core", false, 3},
      {"./././src/core/c.ts", "src/core/c.ts", "core", false, 3},
      {"src/app/a.ts", "src/app/a.ts", "app", false, 1},
      {"src/app/new.ts", "src/app/new.ts", "app", true, 0},
      {"src/app", "src/app", std::nullopt, true, 0},  // a prefix without its '/'
      {"../src/core/c.ts", "../src/core/c.ts", std::nullopt, true, 0},
      {(root_ / "src/core/c.ts").string(), (root_ / "src/core/c.ts").string(), std::nullopt, true, 0},
      {"src/./core/c.ts", "src/./core/c.ts", std::nullopt, true, 0},
  };
  std::vector<std::string> asked;
  for (const Want& w : wants) asked.push_back(w.asked);
  ContextReport report = context(asked);
  ASSERT_EQ(report.places.size(), wants.size());
  for (size_t i = 0; i < wants.size(); ++i) {
    const ContextPlace& p = report.places[i];
    EXPECT_EQ(p.path, wants[i].path) << wants[i].asked;
    EXPECT_EQ(p.region, wants[i].region) << wants[i].asked;
    EXPECT_EQ(p.is_new, wants[i].is_new) << wants[i].asked;
    EXPECT_EQ(p.impact, wants[i].impact) << wants[i].asked;
    // No ticket is open here, so even the paths without a region are not outside.
    EXPECT_FALSE(p.outside) << wants[i].asked;
  }
  EXPECT_FALSE(report.why);
  EXPECT_FALSE(report.ticket);
}

TEST_F(Context, RulesMayUseAndOpenFindings) {
  project();
  // The core reaching out to the app: a layer breach naming both files.
  repo_.write("src/core/d.ts", "import { a } from '../app/a';\nexport const d = a;\n");
  // The new file is not committed: the analysis and the check read the working tree.
  ContextReport report = context({"src/core/d.ts", "src/app/a.ts", "src/billing/b.ts", "src/core/c.ts"});
  ASSERT_EQ(report.places.size(), 4u);
  const ContextPlace& d = report.places[0];
  // core is both a layer and a module with the same paths, so two clauses cover the file, the
  // layer's first.
  EXPECT_EQ(d.rules, (std::vector<std::string>{i18n::message("clause.layer", {{"name", "core"}, {"paths", "src/core/**"}}),
                                               i18n::message("clause.module", {{"name", "core"}, {"paths", "src/core/**"}})}));
  EXPECT_TRUE(d.may_use.empty());  // the innermost layer uses no one
  ASSERT_EQ(d.open.size(), 1u);
  EXPECT_FALSE(d.open[0].what.empty());
  EXPECT_FALSE(d.open[0].fix.empty());
  const ContextPlace& a = report.places[1];
  EXPECT_EQ(a.open.size(), 1u);  // the breach names the app's file too
  // The entries hold only core's declared public file; the new d.ts belongs to core as well but is
  // not offered.
  EXPECT_EQ(a.may_use, (std::vector<MayUse>{{.label = "core", .entries = {"src/core/c.ts"}}}));
  const ContextPlace& b = report.places[2];
  EXPECT_TRUE(b.open.empty());
  // billing lies in no layer: what it depends on in the plan.
  EXPECT_EQ(b.may_use, (std::vector<MayUse>{{.label = "core", .entries = {"src/core/c.ts"}}}));
  // c.ts shares its region with the file in breach yet has no finding, because findings are
  // matched by file and not by region.
  EXPECT_TRUE(report.places[3].open.empty());
}

TEST_F(Context, OutsideTheTicketsRegion) {
  project();
  // One path in the region of the later ticket, one in another region and one in no region at all.
  const std::vector<std::string> asked = {"src/billing/b.ts", "src/app/a.ts", "docs/x.md"};
  auto outside = [&] {
    ContextReport report = context(asked);
    std::vector<bool> out;
    for (const ContextPlace& p : report.places) out.push_back(p.outside);
    return out;
  };
  // Asks through answer_op, because the blocking count belongs to the envelope and not to the
  // report.
  auto blocking = [&] {
    core::Envelope e = answer_op(root_, ops::Context{.paths = asked});
    EXPECT_TRUE(e.ok) << e.error.value_or("");
    return e.blocking;
  };
  EXPECT_EQ(outside(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(blocking(), 0u);

  // A ticket without a region restricts nothing, so the results are the same as with no ticket.
  ASSERT_TRUE(start_ticket(root_, "anywhere", std::nullopt));
  EXPECT_EQ(outside(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(blocking(), 0u);

  ASSERT_TRUE(start_ticket(root_, "bill", "billing"));  // the newest open ticket counts
  ContextReport report = context(asked);
  ASSERT_TRUE(report.ticket);
  EXPECT_EQ(report.ticket->text, "bill");
  EXPECT_EQ(report.ticket->region, "billing");
  EXPECT_EQ(outside(), (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(report.places[1].may_use.empty());  // outside, still told what app may use
  EXPECT_TRUE(report.places[2].may_use.empty());
  // Two places are outside, yet the count is 1: straying blocks the answer once, not once per
  // path.
  EXPECT_EQ(blocking(), 1u);

  // With no paths asked the ticket is still reported, but there is no place that could be outside,
  // so nothing blocks.
  ContextReport none = context({});
  EXPECT_TRUE(none.places.empty());
  EXPECT_TRUE(none.ticket);
  EXPECT_EQ(answer_op(root_, ops::Context{}).blocking, 0u);
}

TEST_F(Context, ThetaOnlyFromThirtyCommitsWalked) {
  project();  // one commit
  // With the commit made by project() this comes to 29, one short of the threshold. Each round
  // writes new text into both files, so no commit is empty and each changes exactly these two.
  for (int i = 0; i < 28; ++i) {
    repo_.write("src/core/c.ts", "export function c(x: number): number { return x + " + std::to_string(i) + "; }\n");
    repo_.write("src/app/a.ts", "import { c } from '../core/c';\nexport const a = c(" + std::to_string(i) + ");\n");
    repo_.commit("step");
  }
  ContextReport at29 = context({"src/core/c.ts"});
  EXPECT_FALSE(at29.places.at(0).theta);
  EXPECT_EQ(encode_ticket(at29)["places"][0]["basis"], "reach");
  // Both lines differ from what the last round wrote, so the thirtieth commit again changes the
  // two files together.
  repo_.write("src/core/c.ts", "export function c(x: number): number { return x * 2; }\n");
  repo_.write("src/app/a.ts", "import { c } from '../core/c';\nexport const a = c(30);\n");
  repo_.commit("thirtieth");
  ContextReport at30 = context({"src/core/c.ts", "src/billing/b.ts"});
  ASSERT_TRUE(at30.places.at(0).theta);
  // The first commit touched more files, but the median is 1 with or without it, as the other 29
  // widths are all 1.
  EXPECT_EQ(*at30.places[0].theta, 1.0);  // each commit changed one other file
  EXPECT_EQ(encode_ticket(at30)["places"][0]["basis"], "observed");
  EXPECT_FALSE(at30.places[1].theta);  // billing's file was touched once
}

TEST_F(Context, GuardedFromTheFilesChangedItems) {
  project();
  // The test file is committed before the edits below, so that it is there as a guard and is not
  // itself part of the change under way.
  repo_.write("src/core/c.test.ts", "import { c } from './c';\nc(1);\n");
  repo_.commit("test");
  // Two public items change in this file and the test calls only c. The place still carries a
  // single answer, that of the first change listed for the file.
  repo_.write("src/core/c.ts", "export function c(x: number): number { return x + 1; }\n"
                               "export function b(): number { return 0; }\n");
  repo_.write("src/billing/b.ts", "import { c } from '../core/c';\nexport function bill() { return c(3); }\n");
  // A change to an item that is not exported says nothing.
  repo_.write("src/app/a.ts", "import { c } from '../core/c';\nfunction inner() { return 2; }\nexport const a = c(1);\n");
  ContextReport report = context({"src/core/c.ts", "src/billing/b.ts", "src/app/a.ts"});
  EXPECT_EQ(report.places.at(0).guarded, true);
  // bill is exported and changed, but no test calls it, so the answer is a definite false.
  EXPECT_EQ(report.places.at(1).guarded, false);
  // inner is new but not exported, and a itself is the same as before, so there is no public
  // change to judge and the value stays unset.
  EXPECT_EQ(report.places.at(2).guarded, std::nullopt);
}

TEST_F(Context, DecidedAboutWhatChangedThenTheLatestFive) {
  project();
  // Left uncommitted, so that c counts as a changed public item and decisions about "c" are looked
  // for.
  repo_.write("src/core/c.ts", "export function c(x: number): number { return x + 1; }\n");
  struct Case {
    std::vector<uint32_t> about_c;
    std::vector<uint32_t> want;
  };
  // The three cases cover how the two lists can overlap. With 2 and 7 about c, 7 is also among the
  // latest five (8 to 4) and comes only once, giving six. With 7 and 8 both overlap, giving five.
  // With 1 and 2 neither does, giving seven.
  const std::vector<Case> cases = {
      {{2, 7}, {7, 2, 8, 6, 5, 4}},
      {{7, 8}, {8, 7, 6, 5, 4}},
      {{1, 2}, {2, 1, 8, 7, 6, 5, 4}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder, otherwise the records of the case before would mix
    // with its own.
    fs::remove_all(root_ / ".gantrywell/decided");
    for (uint32_t id = 1; id <= 8; ++id) {
      bool about = std::ranges::find(c.about_c, id) != c.about_c.end();
      // No changed item is called "other", so these records can get in only by being among the
      // latest.
      record("core", id, about ? std::vector<std::string>{"c"} : std::vector<std::string>{"other"});
    }
    // Two paths of one region: its decisions come once.
    ContextReport report = context({"src/core/c.ts", "src/core/c.ts", "src/app/a.ts"});
    std::vector<uint32_t> ids;
    for (const Decision& d : report.decided) ids.push_back(d.id);
    // The comparison includes the order: those about the change first, then the rest of the
    // latest, each newest first. app/a.ts adds nothing, as no decision is recorded for its region.
    EXPECT_EQ(ids, c.want);
  }
}

TEST_F(Context, RecentRevisionsSkipThoseThatChangedNoPromise) {
  project();
  auto stack = [&](auto change, std::string title) {
    // The head is read anew on every call, since each draft must be based on the digest of the
    // revision stacked just before it.
    auto head = head_revision(root_);
    ASSERT_TRUE(head && *head);
    RevisionDraft draft{.spec = (*head)->spec, .title = std::move(title), .why = "because",
                        .based_on = (*head)->digest};
    change(draft.spec);
    auto outcome = record_revision(root_, std::move(draft));
    ASSERT_TRUE(outcome) << i18n::describe_core_error(outcome.error());
    // A successful call may still end in another outcome, so the test insists that the revision
    // was really stacked; the version numbers expected below depend on it.
    ASSERT_TRUE(std::holds_alternative<Stacked>(*outcome));
  };
  // Makes the spec on disk the origin, version 0, on which the three revisions below are stacked
  // as 1, 2 and 3.
  ASSERT_TRUE(approve_current_spec(root_));
  EXPECT_TRUE(context({}).recent.empty());  // the origin alone
  stack([](spec::Spec& s) { s.modules.push_back({.name = "ui", .paths = {"src/ui/**"}}); }, "Add ui");
  // Only the project's description changes, which is no clause, so version 2 has to be missing
  // from the result.
  stack([](spec::Spec& s) { s.project.description = "Words only"; }, "Describe");
  stack([](spec::Spec& s) { s.rules.push_back(spec::Acyclic{.scope = "src/**"}); }, "No cycles");
  ContextReport report = context({});
  std::vector<std::pair<uint32_t, std::string>> got;
  for (const RecentRevision& r : report.recent) got.emplace_back(r.version, r.title);
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, std::string>>{{3, "No cycles"}, {1, "Add ui"}}));
  // The drafts name no origin, and a revision recorded that way must not be shown as the AI's.
  EXPECT_FALSE(report.recent[0].by_ai);
}

// project() is deliberately not called here: there is no spec and no commit, and the analysis
// still has to find the two files in the working tree.
TEST_F(Context, WithoutASpec) {
  repo_.write("src/a.ts", "export const a = 1;\n");
  repo_.write("src/b.ts", "import { a } from './a';\nexport const b = a;\n");
  ContextReport report = context({"src/a.ts", "src/z.ts"});
  EXPECT_EQ(report.why, std::string(i18n::lookup_message("cli.no-spec-yet")));
  ASSERT_EQ(report.places.size(), 2u);
  EXPECT_EQ(report.places[0].impact, 2u);  // b and the file itself
  EXPECT_FALSE(report.places[0].is_new);
  EXPECT_TRUE(report.places[1].is_new);
  for (const ContextPlace& p : report.places) {
    EXPECT_FALSE(p.region);
    EXPECT_TRUE(p.rules.empty());
    EXPECT_FALSE(p.guarded);
  }
  EXPECT_TRUE(report.recent.empty() && report.decided.empty() && report.shaken.empty());
}

// Needs no repository: the report is filled by hand and only its encoding is tested.
TEST(ContextAnswer, ShapeLeavesOutWhatIsAbsent) {
  ContextReport report;
  report.places.push_back({.path = "src/x.ts", .may_use = {{.label = "core", .entries = {"src/core/a.ts", "src/core/b.ts"}}},
                           .impact = 2, .is_new = false});
  report.recent.push_back({.version = 2, .title = "t", .why = "w", .by_ai = true});
  json answer = encode_ticket(report);
  // The whole object is compared, so a key written for an unset field, such as region, guarded,
  // theta, ticket or why, would fail the test.
  EXPECT_EQ(answer, json::parse(R"({
    "decided": [],
    "places": [{"basis": "reach", "impact": 2, "may_use": [["core", ["src/core/a.ts", "src/core/b.ts"]]],
                "new": false, "open": [], "outside": false, "path": "src/x.ts", "rules": []}],
    "recent": [{"by_ai": true, "title": "t", "version": 2, "why": "w"}],
    "shaken": []
  })"));
  report.ticket = ContextTicket{.id = 7, .text = "fix", .region = "web", .attempts = 1};
  report.places[0].theta = 2.5;
  report.places[0].guarded = false;
  report.places[0].region = "core";
  report.places[0].open.push_back({.what = "w", .fix = "f"});
  report.why = "no spec";
  // Encoded a second time, now with the optional fields set, to show that each of them appears.
  answer = encode_ticket(report);
  EXPECT_EQ(answer["ticket"], json::parse(R"({"attempts": 1, "id": 7, "region": "web", "text": "fix"})"));
  EXPECT_EQ(answer["why"], "no spec");
  const json& place = answer["places"][0];
  EXPECT_EQ(place["basis"], "observed");
  EXPECT_EQ(place["theta"], 2.5);
  // The value is false on purpose: the key must depend on the field being set, and a test of its
  // truth would drop it.
  EXPECT_EQ(place["guarded"], false);
  EXPECT_EQ(place["region"], "core");
  EXPECT_EQ(place["open"], json::parse(R"([{"fix": "f", "what": "w"}])"));
}

}  // namespace
}  // namespace gw::engine
