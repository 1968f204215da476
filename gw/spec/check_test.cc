/*
 * Runs the checker over small repositories built in memory and compares its findings, contents and
 * order alike, with lists written out by hand. Repo turns file names and imports into the path
 * table, import graph and cycle components that a CheckInput points to; a test then adds
 * decisions, dependencies, a baseline or counts where it needs them. The input borrows all of
 * these, so they must stay alive until check_spec returns. Expected lists put blocking findings
 * before warnings and, within one severity, follow the order of the checker's steps and of the
 * spec's rules.
 */
#include "gw/spec/check.h"

#include <gtest/gtest.h>

#include "gw/extract/facts.h"

namespace gw::spec {
namespace {

using extract::ImportKind;
using Strings = std::vector<std::string>;

// Both paths must be among the files given to the Repo, which looks them up without a check.
struct Import {
  std::string from, to;
  ImportKind kind = ImportKind::Import;
};

// A small analysed repository: paths in FileId order and the imports between them.
struct Repo {
  core::Interner paths;
  core::CsrGraph graph;
  graph::Components components;

  // Builds two edge lists from one set of imports. The full graph takes each import, while the
  // components come from a list without type-only and Contains edges, so a ring that needs such an
  // edge is no cycle. The file names must be distinct, because the node count is the length of the
  // list.
  Repo(const Strings& files, const std::vector<Import>& imports) {
    for (const std::string& f : files) paths.intern(f);
    std::vector<core::Edge> all, cyclic;
    for (const Import& i : imports) {
      // The lookup result is dereferenced unchecked, so a misspelt path in a test's import list is
      // undefined behaviour and not a failed expectation.
      core::Edge e{*paths.get(i.from), *paths.get(i.to), 1, static_cast<uint8_t>(i.kind)};
      all.push_back(e);
      if (i.kind != ImportKind::TypeOnly && i.kind != ImportKind::Contains) cyclic.push_back(e);
    }
    auto n = static_cast<uint32_t>(files.size());
    // The node count is passed along so that files without imports have a node too, and both
    // graphs number the files alike.
    graph = core::csr_from_edges(all, n);
    components = graph::tarjan_scc(core::csr_from_edges(cyclic, n));
  }

  // Points into this Repo and the given spec, so both must outlive the returned input. The import
  // counts stay 0, which the checker takes as a ratio of 1.0, so no coverage finding appears
  // unless the policy asks for more than that.
  CheckInput input(const Spec& spec) const {
    CheckInput in;
    in.spec = &spec;
    in.paths = &paths;
    in.graph = &graph;
    in.components = &components;
    return in;
  }

  // A temporary spec may be passed, since it lives until the end of the full expression that makes
  // the call.
  CheckResult check(const Spec& spec) const { return check_in(input(spec)); }

  // Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value.
  // On an error the test is marked failed and goes on with an empty result.
  static CheckResult check_in(const CheckInput& in) {
    auto result = check_spec(in);
    EXPECT_TRUE(result) << result.error().detail;
    return result ? std::move(*result) : CheckResult{};
  }
};

// The order given matters: the first layer is the outermost.
Spec with_layers(std::vector<Layer> layers) {
  Spec spec;
  spec.layers = std::move(layers);
  return spec;
}

Spec with_rules(std::vector<Rule> rules) {
  Spec spec;
  spec.rules = std::move(rules);
  return spec;
}

Violation blocking(ViolationKind kind) { return {Severity::Blocking, std::move(kind)}; }
Violation warning(ViolationKind kind) { return {Severity::Warning, std::move(kind)}; }

// With app at position 0 and domain at 1, a breach is an import whose target has the lower
// position. Only d.ts to a.ts qualifies (0 < 1); a.ts to d.ts runs inward and d.ts to e.ts stays
// in its layer. lib/x.ts matches no layer, so imports to and from it are passed over.
TEST(CheckLayers, BreachRunsFromInnerToOuter) {
  Repo repo({"src/app/a.ts", "src/domain/d.ts", "src/domain/e.ts", "lib/x.ts"},
            {{"src/app/a.ts", "src/domain/d.ts"},
             {"src/domain/d.ts", "src/app/a.ts"},
             {"src/domain/d.ts", "src/domain/e.ts"},
             {"src/domain/e.ts", "lib/x.ts"},
             {"lib/x.ts", "src/app/a.ts"}});
  Spec spec = with_layers({{"app", {"src/app/**"}, ""}, {"domain", {"src/domain/**"}, ""}});
  auto result = repo.check(spec);
  EXPECT_EQ(result.all, (std::vector<Violation>{
                            blocking(LayerBreach{"src/domain/d.ts", "src/app/a.ts", "domain", "app"})}));
  EXPECT_TRUE(repo.check(Spec{}).all.empty());
}

TEST(CheckLayers, MostSpecificLayerWinsTiesToTheFirstListed) {
  Repo repo({"src/core/a.ts", "src/b.ts", "x/a.ts"}, {{"src/b.ts", "src/core/a.ts"}, {"src/core/a.ts", "x/a.ts"}});
  // core is tried first, being more specific; listed first, it is the outer one.
  Spec spec = with_layers({{"core", {"src/core/**"}, ""}, {"outer", {"src/**"}, ""}});
  // src/core/a.ts matches both layers and goes to core at position 0, so the import from outer at
  // position 1 is a breach. Were it placed in outer, both files would share a layer and nothing
  // would be found.
  EXPECT_EQ(repo.check(spec).all,
            (std::vector<Violation>{blocking(LayerBreach{"src/b.ts", "src/core/a.ts", "outer", "core"})}));
  // Equal specificity: x/a.ts goes to the first listed of "p" and "q".
  Spec tie = with_layers({{"p", {"x/**"}, ""}, {"q", {"x/**"}, ""}, {"s", {"src/core/**"}, ""}});
  // The finding names the layer, which is how the tie shows: p at 0 and q at 1 both stand before s
  // at 2, so either choice would give a breach. src/b.ts is in no layer here.
  EXPECT_EQ(repo.check(tie).all,
            (std::vector<Violation>{blocking(LayerBreach{"src/core/a.ts", "x/a.ts", "s", "p"})}));
  // A single star crosses '/': src/* holds src/core/a.ts.
  Spec star = with_layers({{"other", {"x/*"}, ""}, {"top", {"src/*"}, ""}});
  EXPECT_EQ(repo.check(star).all,
            (std::vector<Violation>{blocking(LayerBreach{"src/core/a.ts", "x/a.ts", "top", "other"})}));
}

// Only billing and auth have public entries, so the import of open/x.ts passes. Importing
// auth/index.ts uses the entry, and auth/index.ts may reach auth/impl.ts from inside its own
// module. loose.ts belongs to no module and still counts as an outsider.
TEST(CheckModules, GateAtThePublicEntry) {
  Repo repo({"app/main.ts", "auth/index.ts", "auth/impl.ts", "billing/a.ts", "billing/index.ts", "open/x.ts",
             "loose.ts"},
            {{"app/main.ts", "auth/impl.ts"},
             {"app/main.ts", "auth/index.ts"},
             {"auth/index.ts", "auth/impl.ts"},
             {"loose.ts", "auth/impl.ts"},
             {"loose.ts", "billing/a.ts"},
             {"billing/a.ts", "open/x.ts"},
             {"billing/a.ts", "auth/impl.ts"}});
  Spec spec;
  // Keeps loose.ts from adding an unspecified finding, so that the list holds gate findings alone;
  // it is still listed as an orphan below.
  spec.policy.forbid_unspecified_files = false;
  spec.modules = {{"app", {"app/**"}, "", {}},
                  {"billing", {"billing/**"}, "", {"billing/index.ts"}},
                  {"auth", {"auth/**"}, "", {"auth/index.ts"}},
                  {"open", {"open/**"}, "", {}}};
  auto result = repo.check(spec);
  const Strings billing_entry{"billing/index.ts"}, auth_entry{"auth/index.ts"};
  // A plain walk by file id would report app/main.ts first. Gathering by target module puts the
  // billing finding from loose.ts, the last file, ahead of the auth ones.
  EXPECT_EQ(result.all, (std::vector<Violation>{
                            // Module by module in spec order, files in id order.
                            blocking(ModuleBoundary{"loose.ts", "billing/a.ts", "billing", billing_entry}),
                            blocking(ModuleBoundary{"app/main.ts", "auth/impl.ts", "auth", auth_entry}),
                            blocking(ModuleBoundary{"billing/a.ts", "auth/impl.ts", "auth", auth_entry}),
                            blocking(ModuleBoundary{"loose.ts", "auth/impl.ts", "auth", auth_entry}),
                        }));
  EXPECT_DOUBLE_EQ(result.spec_coverage, 6.0 / 7.0);
  EXPECT_EQ(result.orphans, Strings{"loose.ts"});
}

// Layer globs are compiled first, then module globs, then public entries, then those of the rules.
// Each case but the last holds two bad globs from different places in that order and expects the
// earlier one; the last shows that a reachable rule with entries compiles its scope.
TEST(CheckGlobs, FirstBadGlobInCheckingOrderEndsTheCheck) {
  Repo repo({"a.ts"}, {});
  struct Case {
    Spec spec;
    std::string_view bad;
  };
  Spec layer_and_module = with_layers({{"l", {"ok/**"}, ""}, {"m", {"lay[er/**"}, ""}});
  layer_and_module.modules = {{"m", {"mod[ule"}, "", {}}};
  // The globs of both modules are compiled before the public entries of either, so the bad glob of
  // n is reported although m, with its bad entry, is listed first.
  Spec module_then_public;
  module_then_public.modules = {{"m", {"x/**"}, "", {"pub[lic"}}, {"n", {"mod[ule/**"}, "", {}}};
  Spec public_then_rule;
  public_then_rule.modules = {{"m", {"x/**"}, "", {"pub[lic"}}};
  public_then_rule.rules = {Forbid{"ru[le", "b", ""}};
  // Rules are taken in list order: the first two compile, then the file limit fails before the
  // forbid rule is reached.
  Spec rules = with_rules({Acyclic{"**", ""}, Require{"a.ts", ""}, MaxFiles{"{a", 1, ""}, Forbid{"ru[le", "b", ""}});
  Spec reachable = with_rules({Reachable{"sc[ope", {"a.ts"}, ""}});
  const Case cases[] = {
      {layer_and_module, "lay[er/**"}, {module_then_public, "mod[ule/**"}, {public_then_rule, "pub[lic"},
      {rules, "{a"},                   {reachable, "sc[ope"},
  };
  for (const Case& c : cases) {
    // Calls check_spec directly, since check_in would count the expected error as a test failure.
    auto result = check_spec(repo.input(c.spec));
    ASSERT_FALSE(result) << c.bad;
    EXPECT_EQ(result.error().kind, core::ErrorKind::Spec);
    EXPECT_TRUE(result.error().detail.starts_with("invalid pattern `" + std::string(c.bad) + "`: "))
        << result.error().detail;
  }
  // Never compiled: slice scopes, the scope of a reachable rule without
  // entries, and the covers of decisions.
  Spec quiet = with_rules({SliceEntry{"[a/**", {"index.ts"}, ""}, SliceIsolation{"{x/**", ""},
                           Segments{"[s/**", {"ui"}, ""}, Reachable{"[r", {}, ""}});
  // A module that claims nothing makes a.ts unclaimed, so the decision below is really weighed.
  // Its bad pattern covers nothing, and the file stays unspecified without an error.
  quiet.modules = {{"m", {"x/**"}, "", {}}};
  std::vector<DecisionDoc> decisions = {{"1", "T", {"[bad"}, {}, {}, "1.md", true}};
  CheckInput in = repo.input(quiet);
  in.decisions = decisions;
  auto result = Repo::check_in(in);
  EXPECT_EQ(result.all, (std::vector<Violation>{warning(Unspecified{{"a.ts"}})}));
}

TEST(CheckBaseline, FiltersByFingerprint) {
  Repo repo({"a.ts", "b.ts", "c.ts", "d.ts", "e.ts"}, {{"a.ts", "b.ts"}});
  // The two forbid rules differ only in their reason, so one import gives two findings with the
  // same fingerprint.
  Spec spec = with_rules({Forbid{"a.ts", "b.ts", ""}, Forbid{"a.ts", "b.ts", "twice"}, Require{"README.md", ""}});
  // No file lies under m/, so all five are unclaimed. The decision that is no longer in force
  // takes d.ts and e.ts into a finding of their own, which leaves three for the unspecified one.
  spec.modules = {{"m", {"m/**"}, "", {}}};
  std::vector<DecisionDoc> decisions = {{"0009", "Old", {"d.ts", "e.ts"}, {}, {}, "9.md", false}};
  CheckInput in = repo.input(spec);
  in.decisions = decisions;

  auto plain = Repo::check_in(in);
  const std::vector<Violation> all = {
      blocking(Forbidden{"a.ts", "b.ts", ""}),
      blocking(Forbidden{"a.ts", "b.ts", "twice"}),
      blocking(MissingRequired{"README.md", ""}),
      warning(SupportWithdrawn{{"d.ts", "e.ts"}, {"0009"}}),
      warning(Unspecified{{"a.ts", "b.ts", "c.ts"}}),
  };
  EXPECT_EQ(plain.all, all);
  // Without a baseline both lists hold the same findings and nothing is counted as accepted.
  EXPECT_EQ(plain.violations, all);
  EXPECT_EQ(plain.accepted, 0u);

  // One forbid line removes both forbidden findings. The line for b.ts takes that file out of the
  // unspecified finding, which stays with the other two. The line for d.ts has no effect, as that
  // file is reported under the withdrawn decision, and the last line matches no finding.
  Baseline baseline{"2026-01-01T00:00:00Z",
                    {"forbid a.ts -> b.ts", "unspecified b.ts", "unspecified d.ts", "missing elsewhere"}};
  in.baseline = &baseline;
  auto filtered = Repo::check_in(in);
  EXPECT_EQ(filtered.all, all);
  EXPECT_EQ(filtered.violations, (std::vector<Violation>{
                                     blocking(MissingRequired{"README.md", ""}),
                                     warning(SupportWithdrawn{{"d.ts", "e.ts"}, {"0009"}}),
                                     warning(Unspecified{{"a.ts", "c.ts"}}),
                                 }));
  EXPECT_EQ(filtered.accepted, 3u);  // two forbidden findings, one unspecified file

  // With its three files accepted the unspecified finding disappears instead of staying with an
  // empty list. It counts as three, one per file, though only one of the five findings is gone.
  Baseline everything{"", {"unspecified a.ts", "unspecified b.ts", "unspecified c.ts"}};
  in.baseline = &everything;
  auto none_left = Repo::check_in(in);
  EXPECT_EQ(none_left.accepted, 3u);
  EXPECT_EQ(none_left.violations.size(), 4u);
  EXPECT_FALSE(std::holds_alternative<Unspecified>(none_left.violations.back().kind));
}

TEST(CheckCoverage, LowCoverageAndSpecChanged) {
  Repo repo({"a.ts"}, {});
  Spec spec;
  struct Case {
    uint32_t resolved, unresolved;
    double min;
    bool finding;
  };
  // No imports at all count as full coverage, 1.0, so 0/0 is reported only against a minimum of
  // 1.5. The comparison is strict: 9 of 10 meets 0.9 exactly and passes, while 8 of 10 gives 0.8
  // and is reported.
  const Case cases[] = {
      {0, 0, 0.9, false}, {0, 0, 1.5, true}, {9, 1, 0.9, false}, {8, 2, 0.9, true}, {1, 0, 1.0, false},
  };
  for (const Case& c : cases) {
    // The input keeps a pointer to this one spec, so the minimum has to be set before the check of
    // each case.
    spec.policy.min_coverage = c.min;
    CheckInput in = repo.input(spec);
    in.resolved = c.resolved;
    in.unresolved = c.unresolved;
    auto result = Repo::check_in(in);
    ASSERT_EQ(result.all.size(), c.finding ? 1u : 0u) << c.resolved << "/" << c.unresolved;
    if (c.finding) {
      double total = double(c.resolved) + c.unresolved;
      // Works the ratio out as the checker does, 1.0 for no imports and resolved / total
      // otherwise, because the finding is compared for equality with no tolerance.
      EXPECT_EQ(result.all[0], warning(LowCoverage{total == 0 ? 1.0 : c.resolved / total, c.min}));
    }
  }
  // Blocking findings come first whatever step made them.
  spec.policy.min_coverage = 0.9;
  CheckInput in = repo.input(spec);
  // None resolved and one unresolved give a ratio of 0.0. The coverage warning is made a step
  // before the spec-changed finding, and the sort by severity turns them round.
  in.unresolved = 1;
  in.approved_at = "2026-01-01T00:00:00Z";
  EXPECT_EQ(Repo::check_in(in).all, (std::vector<Violation>{blocking(SpecChanged{"2026-01-01T00:00:00Z"}),
                                                            warning(LowCoverage{0.0, 0.9})}));
}

TEST(CheckRules, ForbidAcyclicFanInFilesRequire) {
  // db/c.ts has four importers: ui/a.ts, core/y.ts, core/z.ts and t/1.ts. The last is type-only,
  // so such imports count towards fan-in though they close no cycle.
  Repo repo({"ui/a.ts", "ui/b.ts", "db/c.ts", "core/x.ts", "core/y.ts", "core/z.ts", "t/1.ts", "t/2.ts"},
            {{"ui/a.ts", "ui/b.ts"},
             {"ui/b.ts", "ui/a.ts"},
             {"ui/a.ts", "db/c.ts"},
             // A ring of three, two of them in core/x|y; the type-only ring closes nothing.
             {"core/x.ts", "core/y.ts"},
             {"core/y.ts", "db/c.ts"},
             {"db/c.ts", "core/x.ts"},
             {"t/1.ts", "t/2.ts", ImportKind::TypeOnly},
             {"t/2.ts", "t/1.ts"},
             {"core/z.ts", "db/c.ts"},
             {"t/1.ts", "db/c.ts", ImportKind::TypeOnly}});
  Spec spec = with_rules({
      Forbid{"ui/**", "ui/**", "no sideways"},
      Acyclic{"{core,t}/**", ""},
      Acyclic{"ui/**", ""},
      MaxFanIn{"db/*", 4, "hot"},
      MaxFanIn{"db/*", 3, ""},
      MaxFiles{"core/**", 3, ""},
      MaxFiles{"**", 7, "small"},
      Require{"core/*.ts", ""},
      Require{"README.md", "docs"},
  });
  auto result = repo.check(spec);
  // The core ring also runs through db/c.ts, but a cycle finding lists only the files inside its
  // scope. Limits are inclusive: a fan-in of 4 passes a maximum of 4 and fails 3, and three core
  // files pass a maximum of 3 while the eight files in total exceed 7. The missing README.md comes
  // before both warnings because it blocks, although its rule is last.
  EXPECT_EQ(result.all, (std::vector<Violation>{
                            blocking(Forbidden{"ui/a.ts", "ui/b.ts", "no sideways"}),
                            blocking(Forbidden{"ui/b.ts", "ui/a.ts", "no sideways"}),
                            blocking(Cycle{"{core,t}/**", {"core/x.ts", "core/y.ts"}}),
                            blocking(Cycle{"ui/**", {"ui/a.ts", "ui/b.ts"}}),
                            blocking(MissingRequired{"README.md", "docs"}),
                            warning(FanInExceeded{"db/c.ts", 4, 3, ""}),
                            warning(FileCountExceeded{"**", 8, 7, "small"}),
                        }));
}

TEST(CheckRules, SliceEntry) {
  // Slice c has no entry file, so importing c/z.ts is no finding. setup.ts lies directly in
  // src/features and has no slice, yet it is held to the entry of b like any outsider. Imports
  // inside b pass, and so does the import of d/mod.rs, the entry of d.
  Repo repo({"src/features/a/x.ts", "src/features/b/y.ts", "src/features/b/index.ts", "src/features/c/z.ts",
             "src/features/setup.ts", "src/features/d/mod.rs", "src/features/d/index.ts", "src/features/d/q.ts",
             "src/featuresX/b/y.ts", "lib/u.ts"},
            {{"src/features/a/x.ts", "src/features/b/y.ts"},
             {"src/features/a/x.ts", "src/features/b/index.ts"},
             {"src/features/a/x.ts", "src/features/c/z.ts"},
             {"src/features/setup.ts", "src/features/b/y.ts"},
             {"src/features/b/index.ts", "src/features/b/y.ts"},
             {"lib/u.ts", "src/features/d/index.ts"},
             {"lib/u.ts", "src/features/d/mod.rs"},
             {"src/featuresX/b/y.ts", "src/features/b/y.ts"},
             {"src/features/a/x.ts", "src/featuresX/b/y.ts"},
             {"src/features/b/y.ts", "lib/u.ts"}});
  Spec spec = with_rules({SliceEntry{"src/features/**", {"mod.rs", "index.ts"}, ""}});
  // Findings give the entry as a full path, not as the bare name the rule lists.
  const Strings b_entry{"src/features/b/index.ts"}, d_entry{"src/features/d/mod.rs"};
  EXPECT_EQ(repo.check(spec).all,
            (std::vector<Violation>{
                blocking(ModuleBoundary{"src/features/a/x.ts", "src/features/b/y.ts", "b", b_entry}),
                blocking(ModuleBoundary{"src/features/setup.ts", "src/features/b/y.ts", "b", b_entry}),
                // src/featuresX lies outside the folder src/features.
                blocking(ModuleBoundary{"src/featuresX/b/y.ts", "src/features/b/y.ts", "b", b_entry}),
                // Both entry names exist in d: the first in id order is the entry.
                blocking(ModuleBoundary{"lib/u.ts", "src/features/d/index.ts", "d", d_entry}),
            }));
}

// Each rule is judged against its own list. left-pad is missing from the first list alone, zod
// from both, so zod is reported twice. The findings come rule by rule and, within a rule, in the
// order of the declared dependencies. No files are needed.
TEST(CheckRules, Dependencies) {
  Repo repo({}, {});
  Spec spec = with_rules({Dependencies{{"react"}, ""}, Dependencies{{"react", "left-pad"}, ""}});
  const std::vector<extract::DeclaredDependency> deps = {{"left-pad", "web/package.json", "devDependencies"},
                                                         {"react", "web/package.json", "dependencies"},
                                                         {"zod", "package.json", "dependencies"}};
  CheckInput in = repo.input(spec);
  in.dependencies = deps;
  EXPECT_EQ(Repo::check_in(in).all,
            (std::vector<Violation>{warning(NewDependency{"left-pad", "web/package.json", "devDependencies"}),
                                    warning(NewDependency{"zod", "package.json", "dependencies"}),
                                    warning(NewDependency{"zod", "package.json", "dependencies"})}));
}

TEST(CheckRules, Reachable) {
  // Nothing imports dead_test.ts, vite.config.ts or config.json, yet they appear in none of the
  // lists below: tests and configuration files are not reported as unused.
  Repo repo({"src/main.ts", "src/a.ts", "src/b.ts", "src/dead.ts", "src/dead_test.ts", "src/vite.config.ts",
             "config.json", "src/z.ts", "lib/out.ts"},
            {{"src/main.ts", "src/a.ts"},
             {"src/a.ts", "src/b.ts", ImportKind::TypeOnly},
             {"src/b.ts", "src/main.ts"},
             {"lib/out.ts", "src/z.ts"}});
  EXPECT_TRUE(repo.check(with_rules({Reachable{"**", {}, ""}})).all.empty());
  // The walk goes from main.ts to a.ts and, over a type-only import, to b.ts. src/z.ts is in scope
  // and not reached from the entry, but lib/out.ts outside the scope imports it, which counts as
  // use.
  EXPECT_EQ(repo.check(with_rules({Reachable{"src/**", {"src/main.ts"}, ""}})).all,
            (std::vector<Violation>{warning(Unreachable{"src/dead.ts"})}));
  // An entry outside the scope still reaches; a misspelt one reaches nothing.
  EXPECT_EQ(repo.check(with_rules({Reachable{"src/**", {"src/nope.ts", "lib/out.ts"}, ""}})).all,
            (std::vector<Violation>{warning(Unreachable{"src/a.ts"}), warning(Unreachable{"src/b.ts"}),
                                    warning(Unreachable{"src/dead.ts"}), warning(Unreachable{"src/main.ts"})}));
  // No file lies outside "**", so a misspelt entry leaves nothing reached. The findings come in
  // path order, not id order: lib/out.ts has the highest id and is first.
  EXPECT_EQ(repo.check(with_rules({Reachable{"**", {"nope.ts"}, ""}})).all,
            (std::vector<Violation>{warning(Unreachable{"lib/out.ts"}), warning(Unreachable{"src/a.ts"}),
                                    warning(Unreachable{"src/b.ts"}), warning(Unreachable{"src/dead.ts"}),
                                    warning(Unreachable{"src/main.ts"}), warning(Unreachable{"src/z.ts"})}));
  // Two rules whose scopes overlap ("**" beside "src/**", as an earlier init
  // wrote them for a root package) report a file both find unused once, at
  // the first; what only one finds is reported by it.
  EXPECT_EQ(repo.check(with_rules({Reachable{"**", {"lib/out.ts"}, ""}, Reachable{"src/**", {"src/main.ts"}, ""}}))
                .all,
            (std::vector<Violation>{warning(Unreachable{"src/a.ts"}), warning(Unreachable{"src/b.ts"}),
                                    warning(Unreachable{"src/dead.ts"}), warning(Unreachable{"src/main.ts"})}));
  // The first rule reaches only the files main.ts leads to and reports lib/out.ts. The second rule
  // has that file as its entry, but this does not take the earlier finding back.
  EXPECT_EQ(repo.check(with_rules({Reachable{"**", {"src/main.ts"}, ""}, Reachable{"lib/**", {"lib/out.ts"}, ""}}))
                .all,
            (std::vector<Violation>{warning(Unreachable{"lib/out.ts"}), warning(Unreachable{"src/dead.ts"}),
                                    warning(Unreachable{"src/z.ts"})}));
}

// A file that a file outside the scope imports is used, and the walk goes on
// from it; an import from a test outside the scope is no use.
TEST(CheckRules, ReachableFromOutsideTheScope) {
  // The type-only import from packages/b makes shared.ts used, and the walk continues to deep.ts.
  // tested.ts is imported only by a test.
  Repo repo({"packages/a/env.cjs", "packages/a/src/dead.ts", "packages/a/src/deep.ts", "packages/a/src/index.ts",
             "packages/a/src/shared.ts", "packages/a/src/tested.ts", "packages/b/src/main.ts",
             "packages/b/src/main.test.ts", "scripts/build.js"},
            {{"packages/b/src/main.ts", "packages/a/src/shared.ts", ImportKind::TypeOnly},
             {"packages/a/src/shared.ts", "packages/a/src/deep.ts"},
             {"packages/b/src/main.test.ts", "packages/a/src/tested.ts"},
             {"scripts/build.js", "packages/a/env.cjs"}});
  // index.ts imports nothing here, so whatever else is reached got its way in from outside the
  // scope or from another entry.
  const Strings entries = {"packages/a/src/index.ts"};
  // The wanted paths stand in the order of the findings: rule by rule, and by path within one
  // rule.
  struct Case {
    const char* name;
    std::vector<Rule> rules;
    Strings want;
  };
  const std::vector<Case> cases = {
      {"another package's import and a root script's are ways in",
       {Reachable{"packages/a/**", entries, ""}},
       {"packages/a/src/dead.ts", "packages/a/src/tested.ts"}},
      {"a rule without entries still reports nothing", {Reachable{"packages/a/**", {}, ""}}, {}},
      // An entry counts wherever it lies, though an import from there would
      // not.
      {"an entry outside the scope reaches, a test too",
       {Reachable{"packages/a/**", {"packages/a/src/index.ts", "packages/b/src/main.test.ts"}, ""}},
       {"packages/a/src/dead.ts"}},
      {"the whole repository has no outside",
       {Reachable{"**", entries, ""}},
       {"packages/a/env.cjs", "packages/a/src/dead.ts", "packages/a/src/deep.ts", "packages/a/src/shared.ts",
        "packages/a/src/tested.ts", "packages/b/src/main.ts", "scripts/build.js"}},
      // Under "packages/**" the importing package lies inside, and nothing
      // reaches it.
      {"each rule has its own outside",
       {Reachable{"packages/a/src/**", entries, ""}, Reachable{"packages/**", entries, ""}},
       {"packages/a/src/dead.ts", "packages/a/src/tested.ts", "packages/a/src/deep.ts", "packages/a/src/shared.ts",
        "packages/b/src/main.ts"}},
  };
  // In the last case the second rule would find dead.ts and tested.ts again, but the first has
  // already reported them, so it adds just deep.ts, shared.ts and main.ts. env.cjs is missing from
  // the list because scripts/build.js, outside packages/, imports it.
  for (const Case& c : cases) {
    std::vector<Violation> want;
    for (const std::string& p : c.want) want.push_back(warning(Unreachable{p}));
    EXPECT_EQ(repo.check(with_rules(c.rules)).all, want) << c.name;
  }
}

TEST(CheckRules, SliceIsolationAndSegments) {
  // shared.ts lies directly in src/features and src/featuresX is another folder, so neither has a
  // slice and their imports are free. In the path with the double slash both slashes are dropped
  // before the slice is read, which makes it w.
  Repo repo({"src/features/cart/ui/a.tsx", "src/features/cart/lib/b.ts", "src/features/user/model/c.ts",
             "src/features/user/index.ts", "src/features/shared.ts", "src/featuresX/q/r/s.ts", "src/features//w/v/u.ts"},
            {{"src/features/cart/ui/a.tsx", "src/features/cart/lib/b.ts"},
             {"src/features/cart/ui/a.tsx", "src/features/user/model/c.ts"},
             {"src/features/cart/ui/a.tsx", "src/features/shared.ts"},
             {"src/features/shared.ts", "src/features/user/index.ts"},
             {"src/featuresX/q/r/s.ts", "src/features/cart/lib/b.ts"},
             {"src/features//w/v/u.ts", "src/features/user/index.ts"}});
  Spec spec = with_rules({SliceIsolation{"src/features/**", ""}, Segments{"src/features/**", {"ui", "model"}, ""}});
  // Cross-slice findings precede misplaced ones because the rules run in list order. lib and v are
  // not among the allowed segments. user/index.ts sits directly in its slice, has no segment
  // folder and is not reported. The slice of u.ts is shown with one slash, while its path keeps
  // both.
  std::vector<Violation> want = {
      warning(CrossSlice{"src/features/cart/ui/a.tsx", "src/features/user/model/c.ts", "src/features/cart",
                         "src/features/user"}),
      warning(CrossSlice{"src/features//w/v/u.ts", "src/features/user/index.ts", "src/features/w",
                         "src/features/user"}),
      warning(Misplaced{"src/features/cart/lib/b.ts", "src/features/cart", {"ui", "model"}}),
      warning(Misplaced{"src/features//w/v/u.ts", "src/features/w", {"ui", "model"}}),
  };
  EXPECT_EQ(repo.check(spec).all, want);
  // With a template, these findings block.
  spec.project.template_ = "feature-sliced";
  // The severity depends on a template name being set at all, so the same findings are expected in
  // the same order and just the severity changes.
  for (Violation& v : want) v.severity = Severity::Blocking;
  EXPECT_EQ(repo.check(spec).all, want);
  // A scope without "**" keeps its '*' in the prefix, which no path begins with.
  EXPECT_TRUE(repo.check(with_rules({SliceIsolation{"src/features/*", ""}, Segments{"src/features/*", {}, ""},
                                     SliceEntry{"src/features/*", {"index.ts"}, ""}}))
                  .all.empty());
}

TEST(SlicePrefix, TextBeforeTheFirstDoubleStar) {
  EXPECT_EQ(slice_prefix("src/features/**"), "src/features");
  EXPECT_EQ(slice_prefix("src/**/features/**"), "src");
  // With no "**" to find, the whole text is kept, star included.
  EXPECT_EQ(slice_prefix("src/features/*"), "src/features/*");
  EXPECT_EQ(slice_prefix("**"), "");
  EXPECT_EQ(slice_name("src/features/cart/a.ts", "src/features"), "cart");
  EXPECT_EQ(slice_name("src/features/a.ts", "src/features"), std::nullopt);
  // What follows the prefix is "X/cart/a.ts", which does not begin with a slash, so the match ends
  // inside a folder name and is refused.
  EXPECT_EQ(slice_name("src/featuresX/cart/a.ts", "src/features"), std::nullopt);
  // Here nothing is left below the folder, so there is no slash that could end a slice name.
  EXPECT_EQ(slice_name("src/features", "src/features"), std::nullopt);
  // The empty prefix holds every path, so the first folder is the slice; a.ts on the next line has
  // no folder and so no slice.
  EXPECT_EQ(slice_name("cart/a.ts", ""), "cart");
  EXPECT_EQ(slice_name("a.ts", ""), std::nullopt);
}

TEST(CheckUnclaimed, DecisionsJustifyRetireOrLeaveFiles) {
  // Only src/a.ts is claimed. The two decisions in force both cover docs/notes.md and so justify
  // it. The snap files and tools/t.sh are covered by retired decisions alone, and no decision
  // covers the last two files.
  Repo repo({"src/a.ts", "docs/notes.md", "snap/x.yaml", "snap/y.yaml", "tools/t.sh", "z.config.ts", "a_test.ts"},
            {});
  Spec spec;
  spec.modules = {{"src", {"src/**"}, "", {}}};
  std::vector<DecisionDoc> decisions = {
      {"0001", "Docs", {"docs/**"}, {}, {}, "1.md", true},
      {"0003", "Snap", {"snap/**"}, {}, {}, "3.md", false},
      {"0002", "Snap too", {"snap/x.yaml", "tools/**"}, {}, {}, "2.md", false},
      {"0004", "Docs again", {"**/*.md"}, {}, {}, "4.md", true},
  };
  CheckInput in = repo.input(spec);
  in.decisions = decisions;
  auto result = Repo::check_in(in);
  // The three files with retired support share one finding, with files and decision ids sorted:
  // 0002 comes first although it is listed after 0003. a_test.ts also moves ahead of z.config.ts,
  // and being a test does not excuse it from needing a module.
  EXPECT_EQ(result.all, (std::vector<Violation>{
                            warning(SupportWithdrawn{{"snap/x.yaml", "snap/y.yaml", "tools/t.sh"}, {"0002", "0003"}}),
                            warning(Unspecified{{"a_test.ts", "z.config.ts"}}),
                        }));
  using Justified = std::vector<std::pair<std::string, Strings>>;
  EXPECT_EQ(result.justified, (Justified{{"docs/notes.md", {"0001", "0004"}}}));
  // Orphans take in both groups, files whose decisions were retired and files that had none.
  EXPECT_EQ(result.orphans, (Strings{"a_test.ts", "snap/x.yaml", "snap/y.yaml", "tools/t.sh", "z.config.ts"}));
  // A justified file is still unclaimed, so docs/notes.md does not raise the share above one in
  // seven.
  EXPECT_DOUBLE_EQ(result.spec_coverage, 1.0 / 7.0);

  // Allowed unspecified files: no findings, the same lists.
  spec.policy.forbid_unspecified_files = false;
  // The input points to the spec, so the changed policy is seen without building the input again.
  auto lenient = Repo::check_in(in);
  EXPECT_TRUE(lenient.all.empty());
  EXPECT_EQ(lenient.orphans, result.orphans);
  EXPECT_DOUBLE_EQ(lenient.spec_coverage, 1.0 / 7.0);

  // No modules: nothing is unclaimed and everything counts as claimed.
  const Spec empty;
  // The same decisions are passed in, which shows that without modules they are not weighed
  // against the files at all.
  CheckInput bare = repo.input(empty);
  bare.decisions = decisions;
  auto no_modules = Repo::check_in(bare);
  EXPECT_TRUE(no_modules.all.empty());
  EXPECT_TRUE(no_modules.orphans.empty());
  EXPECT_TRUE(no_modules.justified.empty());
  EXPECT_DOUBLE_EQ(no_modules.spec_coverage, 1.0);
  // With no files the share is fixed at 1.0, which avoids dividing zero by zero.
  EXPECT_DOUBLE_EQ(Repo({}, {}).check(spec).spec_coverage, 1.0);
}

// For auth the decisions in force say jwt, cookie and jwt, so they disagree, and the finding lists
// all three in id order, those that agree with each other included. For db the one different
// value, postgres, comes from a retired decision, which leaves two equal values and no finding.
// The finding blocks though the spec has no template, and it needs neither files nor modules.
TEST(CheckUnclaimed, DisagreeingDecisions) {
  Repo repo({}, {});
  std::vector<DecisionDoc> decisions = {
      {"0002", "B", {}, {}, {{"auth", "cookie"}}, "2.md", true},
      {"0001", "A", {}, {}, {{"auth", "jwt"}, {"db", "sqlite"}}, "1.md", true},
      {"0003", "C", {}, {}, {{"auth", "jwt"}, {"db", "sqlite"}}, "3.md", true},
      {"0004", "D", {}, {}, {{"db", "postgres"}}, "4.md", false},
  };
  Spec spec;
  CheckInput in = repo.input(spec);
  in.decisions = decisions;
  EXPECT_EQ(Repo::check_in(in).all,
            (std::vector<Violation>{blocking(DecisionsDisagree{"auth", {"0001 = jwt", "0002 = cookie", "0003 = jwt"}})}));
}

}  // namespace
}  // namespace gw::spec
