// Tests of the work plan: regions, dependencies and waves cut from made-up and generated graphs.
#include "gw/engine/memory/plan.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/core/test_tree.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

using Imports = std::vector<std::pair<std::string, std::string>>;

/// The analysed paths of a made-up repository and the components of its
/// import graph (already without type-only imports).
struct Graph {
  // Gives each path the id by which the edges and components refer to it.
  core::Interner files;
  graph::Components components;
};

// Interns the paths before it looks at the imports, because edges are made of file ids. Both ends
// of each import have to be listed in `paths`.
Graph graph_of(const std::vector<std::string>& paths, const Imports& imports) {
  Graph g;
  for (const std::string& p : paths) g.files.intern(p);
  std::vector<core::Edge> edges;
  // The lookup result is dereferenced unchecked, so a misspelt path in a test row is undefined
  // behaviour and not a failed expectation.
  for (const auto& [from, to] : imports) edges.push_back({.from = *g.files.get(from), .to = *g.files.get(to)});
  // The node count comes from the paths, not from the edges, so a file without imports still gets
  // a component of its own.
  g.components = graph::tarjan_scc(core::csr_from_edges(std::move(edges), static_cast<uint32_t>(paths.size())));
  return g;
}

struct ModuleGlobs {
  std::string name;
  std::vector<std::string> paths;
};

// Fills in only the scope of each rule and the name and globs of each module; the other fields
// keep their defaults. The given order is kept, which matters when two modules name the same
// folder.
spec::Spec spec_of(const std::vector<std::string>& slice_scopes, const std::vector<ModuleGlobs>& modules) {
  spec::Spec spec;
  for (const std::string& scope : slice_scopes) spec.rules.push_back(spec::SliceIsolation{.scope = scope});
  for (const ModuleGlobs& m : modules) spec.modules.push_back({.name = m.name, .paths = m.paths});
  return spec;
}

// The expected region of a slice child. The label is passed in because it is the child folder in
// most rows but the full name where labels clash.
PlanRegion slice(std::string name, uint64_t files, std::string label) {
  // Built before the return statement moves `name` away.
  std::string prefix = name + "/";
  return {.name = std::move(name), .prefixes = {std::move(prefix)}, .files = files, .source = "slice", .label = std::move(label)};
}

// The expected region of a module, where label and name are equal. `files` is the total over all
// its prefixes.
PlanRegion module(std::string name, std::vector<std::string> prefixes, uint64_t files) {
  std::string label = name;
  return {.name = std::move(name), .prefixes = std::move(prefixes), .files = files, .source = "module", .label = std::move(label)};
}

using Waves = std::vector<std::vector<std::string>>;
using Depends = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The last file lies directly in src/features and so under no child folder; it is the one
// unassigned file in the rows that use this list.
const std::vector<std::string> kFeatureFiles = {"src/features/auth/login.ts", "src/features/auth/ui/form.ts",
                                                "src/features/billing/pay.ts", "src/features/index.ts"};
// One file per folder and no imports, so only the cap on agents can split these five regions into
// waves.
const std::vector<std::string> kFiveFolders = {"a/x.ts", "b/x.ts", "c/x.ts", "d/x.ts", "e/x.ts"};
const std::vector<ModuleGlobs> kFiveModules = {
    {"a", {"a/**"}}, {"b", {"b/**"}}, {"c", {"c/**"}}, {"d", {"d/**"}}, {"e", {"e/**"}}};

TEST(BuildPlan, WithoutSpecThereIsNoPlan) {
  Graph g = graph_of({"src/a.ts"}, {});
  Plan plan = build_plan(g.files, g.components, nullptr);
  EXPECT_FALSE(plan.available);
  EXPECT_EQ(plan.why, std::string(i18n::lookup_message("plan.no-spec")));
  EXPECT_TRUE(plan.regions.empty() && plan.waves.empty() && plan.depends.empty());
  EXPECT_EQ(plan.max_parallel, 0u);
  EXPECT_EQ(plan.unassigned, 0u);
}

// Compares the plan of each row field by field. All rows pass a spec, so the only reason for a
// missing plan here is too few regions.
TEST(BuildPlan, Cases) {
  // The rows are filled by position, so the order of these fields must match the order of the
  // values in the table.
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    Imports imports;
    std::vector<std::string> slices;
    std::vector<ModuleGlobs> modules;
    // In a row, {} means no cap, while 0 is a cap that is set and counts as 1.
    std::optional<uint64_t> agents;
    // Expected. No waves and no regions with `available` false.
    bool available;
    // A row may list a region even though no plan is available: with a single region, that region
    // is still reported, but without waves.
    std::vector<PlanRegion> regions;
    Waves waves;
    Depends depends;
    // Files of a removed region count here too: when nested globs remove the module lib, both
    // lib/core/a.ts and lib/b.ts are left over, which gives 2.
    uint64_t unassigned;
  };
  // Two rows show how waves follow from imports. With ui/v.ts importing glue/g.ts and that
  // importing core/c.ts, ui depends on core although glue is in no region; core and other depend
  // on nothing and form the first wave, ui the second. With a and b importing each other, each
  // depends on the other, so they may not share a wave and come out as {a}, {b}.
  const Case cases[] = {
      {"nothing to cut", {"src/a.ts"}, {}, {}, {}, {}, false, {}, {}, {}, 0},
      {"globs that name no folder with files",
       {"src/a.ts"},
       {},
       {},
       {{"app", {"src/app/*.ts", "*", "**"}}, {"empty", {"lib/**"}}},
       {},
       false,
       {},
       {},
       {},
       0},
      {"one region is too few", {"src/a.ts"}, {}, {}, {{"src", {"src/**"}}}, {}, false,
       {module("src", {"src/"}, 1)}, {}, {}, 0},
      {"slice scope with **",
       kFeatureFiles,
       {},
       {"src/features/**"},
       {},
       {},
       true,
       {slice("src/features/auth", 2, "auth"), slice("src/features/billing", 1, "billing")},
       {{"src/features/auth", "src/features/billing"}},
       {},
       1},
      {"slice scope without **",
       kFeatureFiles,
       {},
       {"src/features"},
       {},
       {},
       true,
       {slice("src/features/auth", 2, "auth"), slice("src/features/billing", 1, "billing")},
       {{"src/features/auth", "src/features/billing"}},
       {},
       1},
      {"slice scope with ** inside names no folder", kFeatureFiles, {}, {"src/**/features"}, {}, {}, false, {}, {}, {}, 0},
      {"two rules on one folder give its children once",
       kFeatureFiles,
       {{"src/features/auth/login.ts", "src/features/billing/pay.ts"}},
       {"src/features/**", "src/features"},
       {},
       {},
       true,
       {slice("src/features/auth", 2, "auth"), slice("src/features/billing", 1, "billing")},
       {{"src/features/billing"}, {"src/features/auth"}},
       {{"src/features/auth", {"src/features/billing"}}},
       1},
      {"module inside a slice folder is dropped, a module around it removed",
       {"src/features/auth/a.ts", "src/features/pay/b.ts", "src/main.ts", "lib/x.ts"},
       {},
       {"src/features/**"},
       {{"auth", {"src/features/auth/**"}}, {"everything", {"src/**"}}, {"lib", {"lib/**"}}},
       {},
       true,
       {module("lib", {"lib/"}, 1), slice("src/features/auth", 1, "auth"), slice("src/features/pay", 1, "pay")},
       {{"lib", "src/features/auth", "src/features/pay"}},
       {},
       1},
      {"nested globs of one module remove it",
       {"lib/core/a.ts", "lib/b.ts", "app/c.ts", "web/d.ts"},
       {},
       {},
       {{"lib", {"lib/**", "lib/core/**"}}, {"app", {"app/**"}}, {"web", {"web/**"}}},
       {},
       true,
       {module("app", {"app/"}, 1), module("web", {"web/"}, 1)},
       {{"app", "web"}},
       {},
       2},
      {"nested globs of two modules remove the outer one",
       {"lib/core/a.ts", "lib/b.ts", "app/c.ts"},
       {},
       {},
       {{"lib", {"lib/**"}}, {"core", {"lib/core/**"}}, {"app", {"app/**"}}},
       {},
       true,
       {module("app", {"app/"}, 1), module("core", {"lib/core/"}, 1)},
       {{"app", "core"}},
       {},
       1},
      {"two modules on one folder: the second gets none of it",
       {"a/x.ts", "b/y.ts", "c/z.ts"},
       {},
       {},
       {{"first", {"a/**"}}, {"second", {"a/**", "b/**"}}, {"third", {"c"}}},
       {},
       true,
       {module("first", {"a/"}, 1), module("second", {"b/"}, 1), module("third", {"c/"}, 1)},
       {{"first", "second", "third"}},
       {},
       0},
      {"a module over several folders keeps them in byte order",
       {"z/a.ts", "m/b.ts", "m/c.ts", "q/d.ts"},
       {},
       {},
       {{"spread", {"z/**", "m/"}}, {"q", {"q/**"}}},
       {},
       true,
       {module("q", {"q/"}, 1), module("spread", {"m/", "z/"}, 3)},
       {{"q", "spread"}},
       {},
       0},
      {"equal labels become names",
       {"src/features/auth/a.ts", "lib/features/auth/b.ts", "auth/c.ts"},
       {},
       {"src/features/**", "lib/features/**"},
       {{"auth", {"auth/**"}}},
       {},
       true,
       {module("auth", {"auth/"}, 1), slice("lib/features/auth", 1, "lib/features/auth"),
        slice("src/features/auth", 1, "src/features/auth")},
       {{"auth", "lib/features/auth", "src/features/auth"}},
       {},
       0},
      {"mutual imports: one level, two waves",
       {"a/x.ts", "b/y.ts"},
       {{"a/x.ts", "b/y.ts"}, {"b/y.ts", "a/x.ts"}},
       {},
       {{"a", {"a/**"}}, {"b", {"b/**"}}},
       {},
       true,
       {module("a", {"a/"}, 1), module("b", {"b/"}, 1)},
       {{"a"}, {"b"}},
       {{"a", {"b"}}, {"b", {"a"}}},
       0},
      {"reach through a file of no region, innermost first",
       {"ui/v.ts", "glue/g.ts", "core/c.ts", "other/o.ts"},
       {{"ui/v.ts", "glue/g.ts"}, {"glue/g.ts", "core/c.ts"}},
       {},
       {{"ui", {"ui/**"}}, {"core", {"core/**"}}, {"other", {"other/**"}}},
       {},
       true,
       {module("core", {"core/"}, 1), module("other", {"other/"}, 1), module("ui", {"ui/"}, 1)},
       {{"core", "other"}, {"ui"}},
       {{"ui", {"core"}}},
       1},
      {"a file belongs to the longest prefix",
       {"app/x.ts", "app/admin/y.ts", "lib/z.ts"},
       {{"app/admin/y.ts", "lib/z.ts"}},
       {},
       {{"admin", {"app/admin/**"}}, {"lib", {"lib/**"}}},
       {},
       true,
       {module("admin", {"app/admin/"}, 1), module("lib", {"lib/"}, 1)},
       {{"lib"}, {"admin"}},
       {{"admin", {"lib"}}},
       1},
      {"agents absent: five independent regions in one wave", kFiveFolders, {}, {}, kFiveModules, {}, true,
       {module("a", {"a/"}, 1), module("b", {"b/"}, 1), module("c", {"c/"}, 1), module("d", {"d/"}, 1),
        module("e", {"e/"}, 1)},
       {{"a", "b", "c", "d", "e"}}, {}, 0},
      {"agents 2", kFiveFolders, {}, {}, kFiveModules, 2, true,
       {module("a", {"a/"}, 1), module("b", {"b/"}, 1), module("c", {"c/"}, 1), module("d", {"d/"}, 1),
        module("e", {"e/"}, 1)},
       {{"a", "b"}, {"c", "d"}, {"e"}}, {}, 0},
      {"agents 0 counts as 1", kFiveFolders, {}, {}, kFiveModules, 0, true,
       {module("a", {"a/"}, 1), module("b", {"b/"}, 1), module("c", {"c/"}, 1), module("d", {"d/"}, 1),
        module("e", {"e/"}, 1)},
       {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}}, {}, 0},
  };
  for (const Case& c : cases) {
    // Adds the row's name to each failure, since all rows run through the same expectations.
    SCOPED_TRACE(c.name);
    Graph g = graph_of(c.paths, c.imports);
    spec::Spec spec = spec_of(c.slices, c.modules);
    Plan plan = build_plan(g.files, g.components, &spec, c.agents);
    EXPECT_EQ(plan.available, c.available);
    EXPECT_EQ(plan.regions, c.regions);
    EXPECT_EQ(plan.waves, c.waves);
    EXPECT_EQ(plan.depends, c.depends);
    EXPECT_EQ(plan.unassigned, c.unassigned);
    // Worked out from the returned waves, so max_parallel is held to the plan's own waves; it
    // stays 0 when there are none.
    size_t longest = 0;
    for (const auto& wave : plan.waves) longest = std::max(longest, wave.size());
    EXPECT_EQ(plan.max_parallel, longest);
    if (c.available) {
      EXPECT_FALSE(plan.why);
    } else {
      EXPECT_EQ(plan.why, std::string(i18n::lookup_message("plan.too-few")));
    }
  }
}

// A type-only import is no dependency; the containment of a Rust module
// declaration is one. Through the real analysis.
TEST(BuildPlan, ImportKindsThroughTheAnalysis) {
  // Real files are written and analysed here, because the hand-made graphs above carry no import
  // kinds.
  core::testing::TestTree tree;
  tree.write("ui/view.ts", "import type { T } from '../core/types';\nimport { run } from '../svc/run';\nexport const v: T = run();\n");
  tree.write("core/types.ts", "export type T = number;\n");
  tree.write("svc/run.ts", "export function run() { return 1; }\n");
  spec::Spec spec = spec_of({}, {{"ui", {"ui/**"}}, {"core", {"core/**"}}, {"svc", {"svc/**"}}});
  Plan plan = build_plan(look::analyze_uncached(tree.root()), &spec);
  ASSERT_TRUE(plan.available);
  // This is the check that tells the import kinds apart: if the type-only import counted, core
  // would be listed beside svc.
  EXPECT_EQ(plan.depends, (Depends{{"ui", {"svc"}}}));
  // core and svc import nothing, so they share the first wave whether or not ui depends on core.
  EXPECT_EQ(plan.waves, (Waves{{"core", "svc"}, {"ui"}}));
}

// The plan of a random repository, against reachability worked out file by
// file: no wave holds two regions of which one depends on the other, and each
// region is in exactly one wave.
TEST(BuildPlan, WavesHoldIndependentRegionsOfGeneratedGraphs) {
  // The seed alone decides the repository, so a failing seed can be run again by itself. The
  // standard leaves the algorithm of uniform_int_distribution open, so another standard library
  // may build other graphs from the same seeds.
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Gives a number from 0 to n - 1. n must not be 0, as n - 1 would wrap to the largest size_t.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };

    // Folders: slice children under "s", module folders (some nested), and
    // loose folders that belong to nobody.
    std::vector<std::string> folders;
    size_t children = 1 + pick(6);
    for (size_t i = 0; i < children; ++i) folders.push_back(fmt::format("s/c{}", i));
    size_t modules = 1 + pick(8);
    std::vector<ModuleGlobs> module_globs;
    for (size_t i = 0; i < modules; ++i) {
      std::string folder = fmt::format("m{}", i);
      // The test on i comes first because pick(i) needs at least 1. Module 3 may get the folder
      // m0/n3; if m0 is a module folder as well, its prefix m0/ leads m0/n3/ and the outer region
      // has to go.
      if (i > 0 && pick(4) == 0) folder = fmt::format("m{}/n{}", pick(i), i);
      folders.push_back(folder);
      std::vector<std::string> globs = {folder + "/**"};
      // Gives about one module in five a second folder, so that regions with several prefixes
      // occur.
      if (pick(5) == 0) globs.push_back(fmt::format("x{}/**", i));
      if (pick(6) == 0) globs.push_back("s/c0/**");  // inside the slice folder: dropped
      module_globs.push_back({fmt::format("mod{}", i), globs});
      // The x glob is pushed before the s/c0 glob, so if present it stands at index 1; an s/c0
      // glob at that index is told apart by its first letter. The folder is listed so that files
      // can land in it.
      if (globs.size() > 1 && globs[1].starts_with("x")) folders.push_back(fmt::format("x{}", i));
    }
    folders.push_back("loose");
    // Files placed directly in s lie under none of its children and so belong to no region.
    folders.push_back("s");
    std::vector<std::string> slices = {"s/**"};
    // In about a third of the seeds a second rule names the same folder, which must not yield the
    // children twice.
    if (pick(3) == 0) slices.push_back("s");

    std::vector<std::string> paths;
    size_t file_count = 5 + pick(60);
    // The running number in the file name keeps the paths distinct, so there are as many interned
    // files as graph nodes.
    for (size_t i = 0; i < file_count; ++i) paths.push_back(fmt::format("{}/f{}.ts", folders[pick(folders.size())], i));
    Imports imports;
    size_t edge_count = pick(file_count * 2);
    // Both ends are drawn freely, so repeated imports, self-imports and cycles can occur.
    for (size_t i = 0; i < edge_count; ++i) imports.emplace_back(paths[pick(file_count)], paths[pick(file_count)]);
    std::optional<uint64_t> agents;
    // Half of the seeds get a cap from 0 to 3, which includes the 0 that counts as 1.
    if (pick(2) == 0) agents = pick(4);

    Graph g = graph_of(paths, imports);
    spec::Spec spec = spec_of(slices, module_globs);
    Plan plan = build_plan(g.files, g.components, &spec, agents);
    // Random files may fill fewer than two regions; such a seed has no waves to check.
    if (!plan.available) continue;

    // Membership and reach worked out without the plan's machinery.
    std::map<std::string, std::string> region_of;  // path -> region name
    // Tries each prefix of each region and keeps the longest match. A path without a match gets no
    // entry, which is how the walk below recognises files of no region. The regions are taken from
    // the plan itself, so this part tests dependencies and waves, not the cutting of regions.
    for (const std::string& path : paths) {
      size_t best = 0;
      for (const PlanRegion& r : plan.regions) {
        for (const std::string& prefix : r.prefixes) {
          if (path.starts_with(prefix) && prefix.size() > best) {
            best = prefix.size();
            region_of[path] = r.name;
          }
        }
      }
    }
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [from, to] : imports) out[from].push_back(to);
    // Ordered by the depending region and then by the region it depends on; the grouping further
    // down relies on this.
    std::set<std::pair<std::string, std::string>> depends;
    // Walks everything reachable from each file that has a region. The walk goes on through files
    // of no region and through other regions, so indirect dependencies are found too.
    for (const std::string& start : paths) {
      if (!region_of.contains(start)) continue;
      // The start counts as seen, so a cycle leading back to it ends there.
      std::set<std::string> seen = {start};
      std::vector<std::string> stack = {start};
      while (!stack.empty()) {
        std::string at = stack.back();
        stack.pop_back();
        // Reaching another file of the same region is no dependency, so no region is ever paired
        // with itself.
        if (region_of.contains(at) && region_of[at] != region_of[start]) depends.emplace(region_of[start], region_of[at]);
        // For a file without imports, operator[] adds an empty list, which ends this branch of the
        // walk.
        for (const std::string& next : out[at]) {
          if (seen.insert(next).second) stack.push_back(next);
        }
      }
    }

    // Counts in how many waves each name appears, so that both a missing and a repeated region
    // show up.
    std::map<std::string, int> waves_of;
    for (const auto& wave : plan.waves) {
      if (agents) {
        // Mirrors the rule for a cap of 0, under which a wave may still hold one region.
        EXPECT_LE(wave.size(), std::max<uint64_t>(*agents, 1));
      }
      for (const std::string& a : wave) {
        ++waves_of[a];
        // Both loops run over the whole wave, so each pair is tested in both directions.
        for (const std::string& b : wave) EXPECT_FALSE(depends.contains({a, b})) << a << " depends on " << b;
      }
    }
    std::set<std::string> names;
    for (const PlanRegion& r : plan.regions) {
      EXPECT_TRUE(names.insert(r.name).second) << "two regions named " << r.name;
      // A region in no wave is added here with a count of 0 and fails the comparison.
      EXPECT_EQ(waves_of[r.name], 1) << r.name;
    }
    // Catches a name that stands in a wave but belongs to no region.
    EXPECT_EQ(waves_of.size(), plan.regions.size());
    Depends expected;
    for (const auto& [a, b] : depends) {
      // Pairs with the same first name are neighbours in the set, so comparing with the last group
      // is enough. The pairs (a, b), (a, c), (b, c) become {a: b, c} and {b: c}.
      if (expected.empty() || expected.back().first != a) expected.emplace_back(a, std::vector<std::string>{});
      expected.back().second.push_back(b);
    }
    // Equality catches dependencies that are missing as well as ones that are too many.
    EXPECT_EQ(plan.depends, expected);
    // No region's prefix leads another's.
    for (const PlanRegion& a : plan.regions) {
      for (const PlanRegion& b : plan.regions) {
        for (const std::string& p : a.prefixes) {
          for (const std::string& q : b.prefixes) {
            // Only a strictly shorter prefix counts, so a prefix compared with itself passes. A
            // region is also compared with itself, because nested globs of one module remove that
            // module.
            EXPECT_FALSE(p.size() < q.size() && q.starts_with(p)) << p << " leads " << q;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace gw::engine
