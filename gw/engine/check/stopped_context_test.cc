// Tests of a stopped finding's context: lines, what it breaks, decisions, reach and attempt.
#include "gw/engine/check/stopped_context.h"

#include <fstream>

#include <gtest/gtest.h>

#include "gw/history/test_repo.h"
#include "gw/look/analysis.h"

namespace gw::engine {
namespace {

using namespace spec;
using history::testing::TempDir;
using history::testing::TestRepo;
using Strings = std::vector<std::string>;

// Covers the context code from plain string functions up to real files and git repositories.
// Findings are built through block, which wraps a kind as a blocking violation, and are handed to
// a ContextMaker. The rule and decision tables run on an empty analysis, because those answers
// come from the spec and the decision source; the reach test analyzes files it has written. The
// attempt tests work in a repository and build a new maker after changing the working tree, since
// a maker keeps the first status it reads.
Violation block(ViolationKind kind) { return Violation{Severity::Blocking, std::move(kind)}; }

TEST(StoppedLines, TrimmedLinesAndAddedLines) {
  // Covers a CR before the LF, trailing blanks and a tab, and the non-ASCII spaces U+3000 and
  // U+00A0. The blank line between the last two LFs gives the "" entry.
  LineSet set = line_set("  a\r\nb \t\n\u3000c\u00a0\n\nlast");
  EXPECT_EQ(set, (LineSet{"a", "b", "c", "", "last"}));
  EXPECT_EQ(line_set("x\n"), (LineSet{"x"}));  // a final LF starts no line
  // No text means no lines at all, not one empty line.
  EXPECT_TRUE(line_set("").empty());
  // A line that only moved its indentation is not added; empty lines never
  // are; a line added twice is listed twice.
  EXPECT_EQ(added_lines("    a\nnew\n\n  \nnew\r\nb\r", line_set("a\nb")), (Strings{"new", "new"}));
}

TEST(StoppedLines, MentionsAndScopes) {
  // The full path is found in the first line below. The second has just the stem "b", and the
  // third contains neither; a word with the letter b in it would already count as a mention.
  const Strings terms = {"src/core/b.ts"};
  EXPECT_FALSE(mentions_none(terms, "import { x } from 'src/core/b.ts';"));
  EXPECT_FALSE(mentions_none(terms, "import { x } from '../core/b';"));  // the stem
  EXPECT_TRUE(mentions_none(terms, "export const y = 1;"));
  EXPECT_FALSE(mentions_none({"src/.env"}, "anything"));  // an empty stem is in every line
  EXPECT_TRUE(mentions_none({}, "anything"));

  struct Case {
    std::string_view path, scope;
    bool match;
  };
  const Case cases[] = {
      {"src/a/x.ts", "src/a/**", true}, {"src/ab.ts", "src/a/**", true}, {"src/b/x.ts", "src/a/**", false},
      {"x.ts", "**", true},             {"x.ts", "***", true},           {"src/a/x.ts", "src/a/**/**", true},
      {"src/x.ts", "src/*", true},      {"lib/x.ts", "src/*", false},    {"src", "src/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(scope_prefix_matches(c.path, c.scope), c.match) << c.path << " " << c.scope;

  EXPECT_EQ(plain_decimal(0.9), "0.9");
  EXPECT_EQ(plain_decimal(1.0), "1");
  // This value and the next would be shorter with an exponent, so they show that fixed notation is
  // forced.
  EXPECT_EQ(plain_decimal(1e-7), "0.0000001");
  EXPECT_EQ(plain_decimal(1e21), "1000000000000000000000");
}

// A spec with deliberate doubles, so the expectations show which entry is chosen. The order of the
// entries matters: moving one can change the reason a finding gets.
Spec context_spec() {
  Spec s;
  // Two layers are called "core"; the description of the first, "the rules", is the one expected.
  s.layers = {{"ui", {"ui/**"}, "what people see"}, {"core", {"core/**"}, "the rules"}, {"core", {}, "second"}};
  // "auth" has a blank responsibility and falls back to the slice entry rule below, while
  // "billing" answers with its own text.
  s.modules = {{"auth", {"auth/**"}, "", {}}, {"billing", {"billing/**"}, "charges", {}}};
  s.rules = {
      Rule{MaxFanIn{"x", 3, "first fan-in"}},
      Rule{MaxFanIn{"y", 3, "second fan-in"}},
      Rule{MaxFiles{"a/**", 3, "file limit"}},
      Rule{Acyclic{"src/**", "no loops"}},
      Rule{Acyclic{"lib/**", "lib loops"}},
      Rule{Reachable{"src/**", {}, "src reach"}},
      Rule{Reachable{"src/app/**", {}, "app reach"}},
      Rule{Reachable{"src/lib/**", {}, "lib reach"}},
      Rule{Reachable{"src/ap*/**", {}, "later, as long"}},
      Rule{SliceEntry{"auth/**", {"auth/index.ts"}, "enter through the index"}},
      Rule{Dependencies{{}, "few deps"}},
      Rule{SliceIsolation{"features/**", "slices apart"}},
      Rule{Segments{"features/*", {"ui"}, "segments only"}},
  };
  return s;
}

TEST(StoppedContext, AgainstByKind) {
  Spec spec = context_spec();
  look::RepoAnalysis analysis;
  history::ChangeCosts costs;
  TempDir dir;
  // No decision source is passed, so there are no regions and the decision list in each expected
  // value is empty.
  ContextMaker maker(dir.dir(), analysis, spec, costs);
  struct Case {
    ViolationKind kind;
    Against want;
  };
  const Case cases[] = {
      {LayerBreach{"core/a.ts", "ui/b.ts", "core", "ui"}, {"layer", "core \u2192 ui", "what people see", {}}},
      {LayerBreach{"ui/b.ts", "core/a.ts", "ui", "core"}, {"layer", "ui \u2192 core", "the rules", {}}},  // first layer of the name
      {LayerBreach{"a", "b", "ui", "gone"}, {"layer", "ui \u2192 gone", "", {}}},
      {Forbidden{"a.ts", "b.ts", "because"}, {"forbid", "a.ts \u2192 b.ts", "because", {}}},
      {ModuleBoundary{"x.ts", "billing/impl.ts", "billing", {}}, {"module", "billing", "charges", {}}},
      {ModuleBoundary{"x.ts", "auth/impl.ts", "auth", {}}, {"module", "auth", "enter through the index", {}}},
      {Cycle{"lib/**", {"lib/a.ts", "lib/b.ts"}}, {"acyclic", "lib/**", "lib loops", {}}},
      {Cycle{"lib", {"lib/a.ts"}}, {"acyclic", "lib", "", {}}},  // scopes compare exactly
      {FanInExceeded{"y", 9, 3, ""}, {"max-fan-in", "y \u2264 3", "first fan-in", {}}},
      {FileCountExceeded{"b/**", 9, 4, ""}, {"max-files", "b/** \u2264 4", "file limit", {}}},
      {MissingRequired{"README.md", "docs"}, {"require", "README.md", "docs", {}}},
      {Unspecified{{"a"}}, {"spec-coverage", "", "", {}}},
      {DecisionsDisagree{"auth", {"1 = a"}}, {"decisions-disagree", "auth", "", {}}},
      {SupportWithdrawn{{"a"}, {"0003", "0004"}}, {"spec-coverage", "0003, 0004", "", {}}},
      {LowCoverage{0.5, 0.9}, {"coverage", "0.9", "", {}}},
      {LowCoverage{0.5, 1.0}, {"coverage", "1", "", {}}},
      {SpecChanged{"2026-01-01T00:00:00Z"}, {"spec-lock", "2026-01-01T00:00:00Z", "", {}}},
      {NewDependency{"left-pad", "package.json", "dependencies"}, {"dependencies", "left-pad", "few deps", {}}},
      {Unreachable{"src/app/x.ts"}, {"reachable", "src/app/x.ts", "later, as long", {}}},
      {Unreachable{"src/lib/x.ts"}, {"reachable", "src/lib/x.ts", "lib reach", {}}},
      {Unreachable{"src/x.ts"}, {"reachable", "src/x.ts", "src reach", {}}},
      {Unreachable{"other/x.ts"}, {"reachable", "other/x.ts", "", {}}},
      {SilentChange{"a.ts", {"f"}, "HEAD", 1}, {"guarded", "", "", {}}},
      {CrossSlice{"a", "b", "features/cart", "features/user"},
       {"slice-isolation", "features/cart \u2192 features/user", "slices apart", {}}},
      {Misplaced{"features/cart/x.ts", "features/cart", {"ui", "model"}},
       {"segments", "features/cart\uFF08ui / model\uFF09", "segments only", {}}},
  };
  for (const Case& c : cases) {
    // One maker serves all rows. The rule name is printed on a mismatch to tell which row failed.
    EXPECT_EQ(maker.against(block(c.kind)), c.want) << c.want.name;
  }
}

TEST(StoppedContext, DecisionsOfTheRegionsAFindingTouches) {
  Spec spec = context_spec();
  look::RepoAnalysis analysis;
  history::ChangeCosts costs;
  TempDir dir;
  DecisionSource source;
  source.regions = [](const look::RepoAnalysis&, const Spec&) {
    // The last region has an empty prefix and so owns every path, "ui/a.ts" included. It comes
    // last so that "web" and "engine" are found first.
    return std::vector<RegionPrefixes>{{"web", {"ui/", "web/"}}, {"engine", {"core/"}}, {"all", {""}}};
  };
  // Stands in for the stored records, with ids out of order so that sorting is needed. A region
  // other than the two named has no decisions.
  source.load = [](const std::filesystem::path&, std::string_view region) {
    auto d = [](uint32_t id, std::string what, std::string why, std::vector<std::string> about,
                std::optional<uint32_t> superseded_by = std::nullopt) {
      return Decision{.id = id, .what = what, .why = why, .about = about, .superseded_by = superseded_by};
    };
    if (region == "web") {
      // For the keys ui/a.ts and ui/b.ts, 5 drops out as superseded and 9 as unrelated. That
      // leaves 3, 3 and 1 after sorting, and the second 3 is dropped as a repeated id.
      return std::vector<Decision>{
          d(1, "old", "", {"ui/a.ts"}),
          d(5, "replaced", "", {"ui/a.ts"}, 6u),
          d(3, "views stay thin", "tests", {"ui/b.ts", "elsewhere"}),
          d(3, "same id, later", "", {"ui/a.ts"}),
          d(9, "about other files", "", {"ui/z.ts"}),
      };
    }
    if (region == "engine") return std::vector<Decision>{d(1, "core decides", "why", {"core/c.ts"})};
    return std::vector<Decision>{};
  };
  ContextMaker maker(dir.dir(), analysis, spec, costs, source);

  // Both paths lie in "web": its decisions come once, highest id first, equal
  // ids in loaded order, superseded and unrelated ones left out.
  Against both = maker.against(block(Cycle{"src/**", {"ui/a.ts", "ui/b.ts"}}));
  std::vector<std::pair<uint32_t, std::string>> got;
  for (const Decided& d : both.decisions) got.emplace_back(d.id, d.what);
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, std::string>>{{3, "views stay thin"}, {1, "old"}}));

  // The same id in two regions is two decisions.
  Against across = maker.against(block(Forbidden{"ui/a.ts", "core/c.ts", ""}));
  // An assertion, because the lines below index into the list.
  ASSERT_EQ(across.decisions.size(), 3u);
  // With ui/b.ts no longer among the paths, "views stay thin" is not named, so the other decision
  // with id 3 takes its place.
  EXPECT_EQ(across.decisions[0].what, "same id, later");
  EXPECT_EQ(across.decisions[1].what, "old");
  // Id 1 was already taken in "web"; it is kept here because the region is part of the key.
  EXPECT_EQ(across.decisions[2], (Decided{1, "core decides", "why"}));

  // No paths, no decisions; no keys, none either.
  EXPECT_TRUE(maker.against(block(LowCoverage{0.1, 0.9})).decisions.empty());
  EXPECT_TRUE(decisions_about(source, dir.dir(), "web", {}).empty());
  // A source without a load function gives an empty list instead of calling the empty function.
  EXPECT_TRUE(decisions_about(DecisionSource{}, dir.dir(), "web", {"ui/a.ts"}).empty());
}

// A check records the decisions of the plan regions its findings touch.
TEST(StoppedContext, RecordedDecisionsComeFromThePlanRegions) {
  TempDir dir;
  // The third file lies outside both modules, so one path of the finding below belongs to no
  // region.
  for (const char* path : {"src/app/a.ts", "src/lib/b.ts", "src/other.ts"}) {
    std::filesystem::create_directories((dir.dir() / path).parent_path());
    std::ofstream(dir.dir() / path) << "export const x = 1;\n";
  }
  Spec spec;
  spec.modules = {{.name = "app", .paths = {"src/app/**"}}, {.name = "lib", .paths = {"src/lib/**"}}};
  look::RepoAnalysis analysis = look::analyze_uncached(dir.dir());
  DecisionSource source = recorded_decisions();
  // Checked first, because calling an empty std::function would throw.
  ASSERT_TRUE(source.regions);
  // The prefixes are the module globs without their "**", with the slash kept.
  EXPECT_EQ(source.regions(analysis, spec),
            (std::vector<RegionPrefixes>{{"app", {"src/app/"}}, {"lib", {"src/lib/"}}}));

  // The directory must exist before the write below, as ofstream does not create one. Path, file
  // name and text come from the decision helpers, so the record has the form load_decisions reads.
  std::filesystem::create_directories(decided_region_dir(dir.dir(), "app"));
  Decision d{.id = 1, .what = "a stays small", .about = {"src/app/a.ts"}, .at = "2026-01-01T00:00:00.000000Z"};
  std::ofstream(decided_region_dir(dir.dir(), "app") / (decision_file_stem(d) + ".toml")) << decided_file_text("app", d);
  history::ChangeCosts costs;
  ContextMaker maker(dir.dir(), analysis, spec, costs, source);
  // src/app/a.ts leads to the "app" region and its single record. src/other.ts has no region and
  // is skipped without ending the search.
  Against against = maker.against(block(Forbidden{"src/app/a.ts", "src/other.ts", ""}));
  ASSERT_EQ(against.decisions.size(), 1u);
  EXPECT_EQ(against.decisions[0].what, "a stays small");
}

TEST(StoppedContext, ReachFromTheAnalysis) {
  TempDir dir;
  std::filesystem::create_directories(dir.dir() / "src");
  auto put = [&](const std::string& rel, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // analysis reads it.
    std::ofstream(dir.dir() / rel) << text;
  };
  put("src/hub.ts", "export const hub = 1;\n");
  // Ten files import the hub directly, two more than the names that reach keeps.
  for (char c = 'a'; c <= 'j'; ++c) put(std::string("src/") + c + ".ts", "import { hub } from './hub';\n");
  put("src/top.ts", "import './a';\n");
  look::RepoAnalysis analysis = look::analyze_uncached(dir.dir());
  Spec spec;
  history::ChangeCosts costs;
  // The entry for the hub yields a width of 6.5 below, while the one for a.ts yields none.
  costs.walked = 30;
  costs.paths["src/hub.ts"] = {6.5, 0, 5};
  costs.paths["src/a.ts"] = {2.0, 0, 4};
  ContextMaker maker(dir.dir(), analysis, spec, costs);

  Reach hub = maker.reach(block(FanInExceeded{"src/hub.ts", 10, 3, ""}));
  EXPECT_EQ(hub.from, "src/hub.ts");
  EXPECT_EQ(hub.files, analysis.reached_by[*analysis.extraction.files.get("src/hub.ts")]);
  // Ten direct importers plus top.ts, which gets there through a.ts.
  EXPECT_GE(hub.files, 11u);
  // Eight of the ten, in sorted order: i.ts and j.ts are cut.
  EXPECT_EQ(hub.names, (Strings{"src/a.ts", "src/b.ts", "src/c.ts", "src/d.ts", "src/e.ts", "src/f.ts", "src/g.ts",
                                "src/h.ts"}));
  EXPECT_EQ(hub.together, 6.5);

  Reach a = maker.reach(block(Forbidden{"src/a.ts", "src/hub.ts", ""}));
  EXPECT_EQ(a.names, (Strings{"src/top.ts"}));
  EXPECT_EQ(a.together, std::nullopt);  // too few commits of its own

  // A file unknown to the analysis keeps its path, with no count, names or width.
  EXPECT_EQ(maker.reach(block(Unreachable{"src/none.ts"})), (Reach{"src/none.ts", 0, {}, std::nullopt}));
  // A cycle without members has no file to start from, so the whole result stays at its defaults.
  EXPECT_EQ(maker.reach(block(Cycle{"s", {}})), Reach{});
  // The finding names package.json, but this kind has no origin and so no reach.
  EXPECT_EQ(maker.reach(block(NewDependency{"x", "package.json", "dependencies"})), Reach{});
  EXPECT_EQ(maker.reach(block(LowCoverage{0.1, 0.9})), Reach{});
}

class AttemptTest : public ::testing::Test {
 protected:
  // Runs before each test body, and so before its repository is created and committed to.
  void SetUp() override { history::testing::isolate_git_config(); }
};

// Both ends are included. The lines differ from one another and contain no letter b, so the stem
// "b" of the forbidden target does not match them.
std::string numbered_lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "export const n" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  return out;
}

TEST_F(AttemptTest, AddedLinesAgainstTheBase) {
  TestRepo repo;
  repo.write("src/ui/a.ts", "export const keep = 0;\n");
  repo.write("src/core/b.ts", "export const b = 1;\n");
  repo.commit("base");
  Spec spec;
  look::RepoAnalysis analysis;
  history::ChangeCosts costs;

  // Twelve new lines fit; the one that reaches into the target comes first.
  repo.write("src/ui/a.ts", "    export const keep = 0;\n" + numbered_lines(1, 11) + "import { b } from '../core/b';\n");
  {
    // A maker reads the working-tree status once, so each state of the file gets a new one.
    ContextMaker maker(repo.dir(), analysis, spec, costs);
    auto attempt = maker.attempt(block(Forbidden{"src/ui/a.ts", "src/core/b.ts", ""}));
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->path, "src/ui/a.ts");
    EXPECT_EQ(attempt->base, "HEAD");
    // Eleven numbered lines and the import. The "keep" line has just gained indentation and is not
    // counted.
    ASSERT_EQ(attempt->added.size(), 12u);
    EXPECT_FALSE(attempt->clipped);
    // Written last in the file, but moved to the front because it contains the stem "b". The
    // numbered lines keep their order behind it.
    EXPECT_EQ(attempt->added[0], "import { b } from '../core/b';");
    EXPECT_EQ(attempt->added[1], "export const n1 = 1;");
    EXPECT_EQ(attempt->added[11], "export const n11 = 11;");
  }
  // Thirteen are clipped to twelve.
  repo.write("src/ui/a.ts", numbered_lines(1, 13));
  {
    ContextMaker maker(repo.dir(), analysis, spec, costs);
    // This kind gives no terms to order by, so the first twelve lines stay in file order. The
    // "keep" line is gone from the file, and a removed line is not reported.
    auto attempt = maker.attempt(block(Unreachable{"src/ui/a.ts"}));
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->added.size(), 12u);
    EXPECT_TRUE(attempt->clipped);
    EXPECT_EQ(attempt->added.back(), "export const n12 = 12;");
  }
  // The changed path among the finding's paths is chosen, not the first one.
  {
    ContextMaker maker(repo.dir(), analysis, spec, costs);
    auto attempt = maker.attempt(block(Cycle{"src/**", {"src/core/b.ts", "src/ui/a.ts"}}));
    ASSERT_TRUE(attempt);
    // src/core/b.ts comes first in the cycle but is unchanged since the commit.
    EXPECT_EQ(attempt->path, "src/ui/a.ts");
    // Kinds without a file have no attempt, and neither has a file that cannot be read.
    EXPECT_FALSE(maker.attempt(block(LowCoverage{0.1, 0.9})));
    EXPECT_FALSE(maker.attempt(block(SpecChanged{"x"})));
    // The path is not among the changed ones, so it is taken as the finding's origin, and then
    // there is no file to read.
    EXPECT_FALSE(maker.attempt(block(Unreachable{"src/gone.ts"})));
  }
}

TEST_F(AttemptTest, ProjectBelowTheTopAndOutsideAnyRepository) {
  TestRepo repo;
  repo.write("apps/web/src/a.ts", "export const a = 1;\n");
  repo.commit("base");
  repo.write("apps/web/src/a.ts", "export const a = 1;\nexport const b = 2;\n");
  repo.commit("second");  // a clean tree: the HEAD commit against its parent
  Spec spec;
  look::RepoAnalysis analysis;
  history::ChangeCosts costs;
  // The root lies two levels below the top of the repository, so the finding's paths need the
  // "apps/web/" prefix when they are looked up in git.
  ContextMaker maker(repo.dir() / "apps/web", analysis, spec, costs);
  auto attempt = maker.attempt(block(Unreachable{"src/a.ts"}));
  ASSERT_TRUE(attempt);
  // The reported path stays relative to the project, without that prefix.
  EXPECT_EQ(attempt->path, "src/a.ts");
  // With no pending changes the base label is the first seven characters of the parent commit's
  // id, not "HEAD".
  EXPECT_EQ(attempt->base, repo.rev("HEAD~1").substr(0, 7));
  EXPECT_EQ(attempt->added, (Strings{"export const b = 2;"}));

  // A readable file is not enough: without a repository there is no base to compare with, so there
  // is no attempt.
  TempDir plain;
  std::ofstream(plain.dir() / "a.ts") << "export const a = 1;\n";
  ContextMaker outside(plain.dir(), analysis, spec, costs);
  EXPECT_FALSE(outside.attempt(block(Unreachable{"a.ts"})));
}

}  // namespace
}  // namespace gw::engine
