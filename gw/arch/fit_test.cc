/*
 * Checks the fit code from the inside out: the choice of a source root, the placing of files in
 * layers, the ranking across templates, and the two JSON forms. Paths are plain strings made up in
 * the tests, so no repository is read and fit_templates itself is not run. Most expectations rest
 * on the real catalogue, so a change to its templates, their order or their folders changes the
 * numbers here.
 */
#include "gw/arch/fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gw::arch {
namespace {

// The result borrows from `paths`, which has to outlive it; callers pass vectors that stay alive
// through the call.
std::vector<std::string_view> views(const std::vector<std::string>& paths) {
  return {paths.begin(), paths.end()};
}

// Makes n distinct files directly in the folder: f0.ts, f1.ts and so on.
std::vector<std::string> repeat(std::string_view folder, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back(std::string(folder) + "/f" + std::to_string(i) + ".ts");
  return out;
}

// Keeps the order of the lists, which lets a case put lib's files ahead of src's and show that the
// tie is settled by the candidates' order, not the paths'.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SourceRoot, Table) {
  struct Case {
    std::string name;
    std::vector<std::string> paths;
    std::string root;
  };
  // The half rule in numbers: lib with 4 of 10 files has the most but gives 8 < 10, so there is no
  // root; with 5 of 10 it gives 10 and wins. In the last case the file "src" is not under src, and
  // lib holds 1 of 2, exactly half.
  std::vector<Case> cases = {
      {"no files", {}, ""},
      {"two of three under src", {"src/app/main.ts", "src/features/a.ts", "scripts/build.ts"}, "src"},
      {"lib wins with fewer than half", join({repeat("src", 3), repeat("lib", 4), repeat("x", 3)}), ""},
      {"lib holds half", join({repeat("src", 3), repeat("lib", 5), repeat("x", 2)}), "lib"},
      {"equal counts keep src", join({repeat("lib", 2), repeat("src", 2)}), "src"},
      {"name only begins like a root", {"srcx/a.ts", "srcx/b.ts"}, ""},
      {"upper case", {"Src/a.ts", "Src/b.ts"}, ""},
      {"file named like the root", {"src", "lib/a.ts"}, "lib"},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_source_root(views(c.paths)), c.root) << c.name;
}

TEST(MatchLayers, Table) {
  struct Case {
    std::string name;
    std::string_view template_id;
    std::string root;
    std::vector<std::string> paths;
    // One number per layer, in the template's layer order. For feature-sliced these are app,
    // pages, widgets, features, entities and shared.
    std::vector<uint64_t> counts;
    std::vector<std::string> unplaced;
  };
  // The expected unplaced paths are written in sorted order, also where the input is not:
  // "scripts/build.ts" comes last in the second case's paths but first in its result.
  std::vector<Case> cases = {
      {"feature-sliced under src",
       "feature-sliced",
       "src",
       {"src/app/main.ts", "src/features/a.ts", "scripts/build.ts"},
       {1, 0, 0, 1, 0, 0},
       {"scripts/build.ts"}},
      {"feature-sliced at the top level",
       "feature-sliced",
       "",
       {"src/app/main.ts", "src/features/a.ts", "scripts/build.ts"},
       {0, 0, 0, 0, 0, 0},
       {"scripts/build.ts", "src/app/main.ts", "src/features/a.ts"}},
      {"app/ outside the root", "feature-sliced", "src", {"app/x.ts"}, {0, 0, 0, 0, 0, 0}, {"app/x.ts"}},
      {"app/ at the top level", "feature-sliced", "", {"app/x.ts"}, {1, 0, 0, 0, 0, 0}, {}},
      {"nx folders with a slash",
       "nx-workspace",
       "",
       {"libs/ui/button/index.ts", "apps/web/main.ts"},
       {1, 0, 1, 0, 0},
       {}},
      {"names that only begin like a folder",
       "feature-sliced",
       "",
       {"features2/a.ts", "srcx/app/a.ts"},
       {0, 0, 0, 0, 0, 0},
       {"features2/a.ts", "srcx/app/a.ts"}},
      {"upper case folders", "feature-sliced", "", {"Features/a.ts", "Src/app/b.ts"}, {0, 0, 0, 0, 0, 0},
       {"Features/a.ts", "Src/app/b.ts"}},
      {"bulletproof shared owns ten folders",
       "bulletproof-react",
       "",
       {"utils/a.ts", "styles/b.css.ts", "features/x/c.ts"},
       {0, 1, 2},
       {}},
  };
  for (const Case& c : cases) {
    // A case must use an id from the catalogue, as the result of the lookup is dereferenced
    // without a check.
    TemplateMatch m = match_layers(*template_by_id(c.template_id), c.root, views(c.paths));
    std::vector<uint64_t> counts;
    // Only the counts are compared, so a renamed layer would not show in this test.
    for (const auto& [name, n] : m.per_role) counts.push_back(n);
    EXPECT_EQ(counts, c.counts) << c.name;
    EXPECT_EQ(m.unplaced, c.unplaced) << c.name;
    EXPECT_EQ(m.total, c.paths.size()) << c.name;
    EXPECT_EQ(m.root, c.root) << c.name;
  }
}

TEST(MatchLayers, LongestPrefixWinsThenEarlierLayer) {
  // A made-up template whose folders nest and repeat shows both tie rules.
  Template t;
  t.id = "nested";
  // "libs/ui/a.ts" starts with "libs/" (5 characters) and twice with "libs/ui/" (8). The longer
  // prefix beats outer, and of the two equal ones inner comes first, so again stays at 0.
  // "libs/b.ts" fits outer alone.
  t.layers = {{"outer", {"libs"}, ""}, {"inner", {"libs/ui"}, ""}, {"again", {"libs/ui"}, ""}};
  std::vector<std::string> paths = {"libs/ui/a.ts", "libs/b.ts"};
  TemplateMatch m = match_layers(t, "", views(paths));
  EXPECT_EQ(m.per_role, (std::vector<std::pair<std::string, uint64_t>>{{"outer", 1}, {"inner", 1}, {"again", 0}}));
}

TEST(DetectTemplates, EmptyRepository) {
  std::vector<TemplateMatch> matches = detect_templates({});
  // Without files there is no source root, so each of the four templates is measured once, at the
  // top level.
  ASSERT_EQ(matches.size(), 4u);
  nlohmann::json report = encode_fit_report(matches);
  std::vector<std::string> order;
  for (const nlohmann::json& m : report) {
    order.push_back(m["template"]);
    EXPECT_EQ(m["adoptable"], true);
    EXPECT_EQ(m["ratio"].get<double>(), 1.0);
    EXPECT_EQ(m["placed"], 0);
    EXPECT_EQ(m["total"], 0);
    for (const nlohmann::json& role : m["per_role"]) EXPECT_EQ(role[1], 0);
  }
  // All shares are 1.0, so the stable sort leaves the catalogue order, which this pins.
  EXPECT_EQ(order, (std::vector<std::string>{"feature-sliced", "bulletproof-react", "nx-workspace", "clean"}));
  // Compares the exact text: members sorted by name, as nlohmann::json keeps them, and the ratio
  // written as 1.0 and not 1.
  EXPECT_EQ(report[0].dump(),
            R"({"adoptable":true,"per_role":[["app",0],["pages",0],["widgets",0],["features",0],["entities",0],)"
            R"(["shared",0]],"placed":0,"ratio":1.0,"template":"feature-sliced","total":0,"unplaced":[]})");
}

TEST(DetectTemplates, RankedWithRootedMatchBeforeTopLevel) {
  std::vector<std::string> paths = {"src/app/main.ts", "src/features/a.ts", "scripts/build.ts"};
  std::vector<TemplateMatch> matches = detect_templates(views(paths));
  // src holds 2 of 3 files and becomes the root, so the four templates are each measured twice.
  ASSERT_EQ(matches.size(), 8u);
  EXPECT_EQ(matches[0].template_, "feature-sliced");
  EXPECT_EQ(matches[0].root, "src");
  // The script lies outside src but still counts in the total, so the share is 2 / 3 and not 1.
  EXPECT_EQ(matches[0].placed(), 2u);
  // bulletproof-react places src/app and src/features too: same share, catalogue order.
  EXPECT_EQ(matches[1].template_, "bulletproof-react");
  EXPECT_EQ(matches[1].root, "src");
  // Every later match places nothing; they keep their order, rooted first.
  for (size_t i = 2; i < matches.size(); ++i) EXPECT_EQ(fit_share(matches[i]), 0.0) << i;
  // Taking the two leaders out of the catalogue order leaves the top-level matches of the first
  // two templates, then nx-workspace under src ahead of its own top-level match.
  EXPECT_EQ(matches[2].template_, "feature-sliced");
  EXPECT_EQ(matches[2].root, "");
  EXPECT_EQ(matches[3].template_, "bulletproof-react");
  EXPECT_EQ(matches[4].template_, "nx-workspace");
  EXPECT_EQ(matches[4].root, "src");
}

TEST(FitReport, AdoptableFromEightInTen) {
  struct Case {
    uint64_t placed;
    uint64_t total;
    bool adoptable;
  };
  // The limit is 5 * placed >= 4 * total: 8 of 10 gives 40 and 40 and passes, 79 of 100 gives 395
  // against 400 and fails. With no files at all the answer is yes, with one unplaced file it is
  // no.
  for (Case c : {Case{8, 10, true}, Case{79, 100, false}, Case{80, 100, true}, Case{0, 0, true}, Case{0, 1, false}}) {
    TemplateMatch m = match_layers(*template_by_id("clean"), "", {});
    // placed() is the total minus the unplaced paths, so the wanted count is reached by setting
    // the total and adding fillers: 21 of them for 79 of 100.
    m.total = c.total;
    for (uint64_t i = c.placed; i < c.total; ++i) m.unplaced.push_back(std::to_string(i));
    nlohmann::json report = encode_fit_report(std::span<const TemplateMatch>(&m, 1));
    EXPECT_EQ(report[0]["adoptable"], c.adoptable) << c.placed << "/" << c.total;
    EXPECT_EQ(report[0]["placed"], c.placed);
  }
}

TEST(FitReport, TerminalFormCountsUnplacedAndNamesTheRoot) {
  std::vector<std::string> paths = {"src/domain/a.rs", "src/x.rs"};
  // "src/domain/a.rs" falls under the domain layer, while "src/x.rs" lies in the root but in no
  // layer's folder. That gives 1 of 2, a ratio of 0.5.
  TemplateMatch m = match_layers(*template_by_id("clean"), "src", views(paths));
  nlohmann::json json = fit_matches_json(std::span<const TemplateMatch>(&m, 1));
  // Unlike the other form, this one has no `adoptable`, names the source root, and gives
  // `unplaced` as a number.
  EXPECT_EQ(json.dump(),
            R"([{"per_role":[["adapters",0],["application",0],["domain",1]],"placed":1,"ratio":0.5,)"
            R"("source_root":"src","template":"clean","total":2,"unplaced":1}])");
}

}  // namespace
}  // namespace gw::arch
