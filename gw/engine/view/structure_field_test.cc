// Tests of the structure field: files to modules, modules to layers, flows and contributors.
#include "gw/engine/view/structure_field.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace gw::engine {
namespace {

using Strings = std::vector<std::string>;

/// An analysis of the given files with import edges between them (by index).
look::RepoAnalysis analysis_of(const Strings& paths, std::initializer_list<std::pair<uint32_t, uint32_t>> edges) {
  look::RepoAnalysis a;
  for (const std::string& p : paths) a.extraction.files.intern(p);
  std::vector<core::Edge> list;
  for (auto [from, to] : edges) list.push_back(core::Edge{from, to, 1, 0});
  a.extraction.graph = core::csr_from_edges(std::move(list), static_cast<uint32_t>(paths.size()));
  a.reached_by.assign(paths.size(), 0);
  for (uint32_t i = 0; i < paths.size(); ++i) a.reached_by[i] = 100 + i;
  return a;
}

spec::Layer layer(std::string name, Strings paths) { return spec::Layer{std::move(name), std::move(paths), "d"}; }
spec::Module module(std::string name, Strings paths, Strings gates = {}) {
  spec::Module m;
  m.name = std::move(name);
  m.paths = std::move(paths);
  m.responsibility = "r";
  m.public_ = std::move(gates);
  return m;
}

Strings names(const std::vector<ViewModule>& modules) {
  Strings out;
  for (const ViewModule& m : modules) out.push_back(m.name);
  return out;
}

const ViewModule* find(const StructureField& field, std::string_view name) {
  for (const Terrace& t : field.terraces) {
    for (const ViewModule& m : t.modules) {
      if (m.name == name) return &m;
    }
  }
  for (const ViewModule& m : field.unplaced) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

TEST(StructureField, FilesGoToTheMostSpecificModuleAndModulesToTheirLayers) {
  look::RepoAnalysis a = analysis_of({"src/app/a.ts", "src/app/sub/b.ts", "src/app/sub/c.ts", "lib/x.ts",
                                      "tools/y.ts", "src/core/z.ts"},
                                     {});
  spec::Spec s;
  s.layers = {layer("app", {"src/app/**"}), layer("core", {"src/core/**"})};
  // "broad" covers the whole app folder, "sub" a folder inside it; "outside"
  // lies in no layer; "ghost" matches nothing; "broken" does not compile.
  s.modules = {module("broad", {"src/app/**"}), module("sub", {"src/app/sub/**"}), module("outside", {"lib/**"}),
               module("ghost", {"nowhere/**"}), module("broken", {"src/core/["}), module("core", {"src/core/**"})};
  StructureField f = build_structure_field(a, &s, nullptr);

  ASSERT_EQ(f.terraces.size(), 2u);
  EXPECT_EQ(f.terraces[0].name, "app");
  EXPECT_EQ(f.terraces[0].description, "d");
  EXPECT_EQ(names(f.terraces[0].modules), (Strings{"sub", "broad"}));  // more files first
  EXPECT_EQ(names(f.terraces[1].modules), (Strings{"core"}));
  EXPECT_EQ(find(f, "broad")->files, 1u);
  EXPECT_EQ(find(f, "sub")->files, 2u);
  EXPECT_EQ(names(f.unplaced), (Strings{"outside", "ghost", "broken"}));  // spec order
  EXPECT_EQ(find(f, "outside")->files, 1u);
  EXPECT_EQ(find(f, "ghost")->files, 0u);
  EXPECT_EQ(f.orphans, (Strings{"tools/y.ts"}));
  EXPECT_EQ(f.module_of[1], 1u);
  EXPECT_EQ(f.module_of[4], StructureField::kNoModule);
}

TEST(StructureField, EqualVotesGoToTheLayerFirstInSpecOrderAndModulesSortByFilesThenName) {
  look::RepoAnalysis a = analysis_of({"a/one.ts", "b/two.ts", "a/m/x.ts", "a/n/y.ts"}, {});
  spec::Spec s;
  s.layers = {layer("second", {"b/**"}), layer("first", {"a/**"})};
  s.modules = {module("split", {"a/one.ts", "b/two.ts"}), module("n", {"a/n/**"}), module("m", {"a/m/**"})};
  StructureField f = build_structure_field(a, &s, nullptr);
  EXPECT_EQ(names(f.terraces[0].modules), (Strings{"split"}));
  EXPECT_EQ(names(f.terraces[1].modules), (Strings{"m", "n"}));
}

TEST(StructureField, FlowsCountEdgesBetweenModulesAndTellTheirKind) {
  // 0-2 ui, 3 core, 4-5 data, 6 loose (on no terrace), 7 in no module.
  look::RepoAnalysis a = analysis_of(
      {"app/ui/a.ts", "app/ui/b.ts", "app/ui/c.ts", "dom/core/x.ts", "dom/data/p.ts", "dom/data/q.ts",
       "loose/l.ts", "misc/m.ts"},
      {{0, 3}, {1, 3}, {2, 3},  // three ui files into one core file: one flow of weight 3
       {0, 1},                  // inside ui: no flow
       {3, 0},                  // core up into ui
       {4, 3}, {5, 3},          // data to core, one layer: side
       {6, 3},                  // from a module on no terrace: side
       {7, 3}, {3, 7},          // touching a file of no module: nothing
       {0, 4}, {1, 5}});        // ui into data past its gate: gate
  spec::Spec s;
  s.layers = {layer("app", {"app/**"}), layer("dom", {"dom/**"})};
  s.modules = {module("ui", {"app/ui/**"}), module("core", {"dom/core/**"}),
               module("data", {"dom/data/**"}, {"dom/data/p.ts"}), module("loose", {"loose/**"})};
  std::vector<spec::Violation> findings = {
      {spec::Severity::Blocking, spec::ModuleBoundary{"app/ui/b.ts", "dom/data/q.ts", "data", {"dom/data/p.ts"}}},
      {spec::Severity::Blocking, spec::Unreachable{"loose/l.ts"}},
      {spec::Severity::Blocking, spec::Unreachable{"not/interned.ts"}},
  };
  StructureField f = build_structure_field(a, &s, &findings);

  auto kind = [](FlowKind k) { return std::string(flow_kind_text(k)); };
  std::vector<std::tuple<std::string, std::string, uint32_t, std::string>> got;
  for (const Flow& flow : f.flows) got.emplace_back(flow.from, flow.to, flow.weight, kind(flow.kind));
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, uint32_t, std::string>>{
                     {"ui", "core", 3, "down"},
                     {"data", "core", 2, "side"},
                     {"ui", "data", 2, "gate"},
                     {"core", "ui", 1, "up"},
                     {"loose", "core", 1, "side"},
                 }));
  // Trouble: the modules a finding names, never one on no terrace.
  EXPECT_TRUE(find(f, "ui")->trouble);
  EXPECT_TRUE(find(f, "data")->trouble);
  EXPECT_FALSE(find(f, "core")->trouble);
  EXPECT_FALSE(find(f, "loose")->trouble);

  // Without a check nothing is in trouble and no flow is a gate.
  StructureField plain = build_structure_field(a, &s, nullptr);
  for (const Flow& flow : plain.flows) EXPECT_NE(flow.kind, FlowKind::Gate);
  EXPECT_FALSE(find(plain, "ui")->trouble);
}

TEST(StructureField, ContributorsAreTheEightMostImportedFiles) {
  // Files 0..8 are imported by 1..9 importers (file i by i+1); file 9 by none.
  Strings paths;
  for (int i = 0; i < 9; ++i) paths.push_back("src/f" + std::to_string(i) + ".ts");
  paths.push_back("src/z.ts");
  for (int i = 0; i < 12; ++i) paths.push_back("src/u" + std::to_string(i) + ".ts");
  look::RepoAnalysis a = analysis_of(paths, {});
  std::vector<core::Edge> edges;
  for (uint32_t i = 0; i < 9; ++i) {
    for (uint32_t k = 0; k <= i; ++k) edges.push_back(core::Edge{10 + k, i, 1, 0});
  }
  a.extraction.graph = core::csr_from_edges(edges, static_cast<uint32_t>(paths.size()));

  StructureField f = build_structure_field(a, nullptr, nullptr);
  ASSERT_EQ(f.contributors.size(), kMaxContributors);
  EXPECT_EQ(f.contributors.front().path, "src/f8.ts");
  EXPECT_EQ(f.contributors.front().fan_in, 9u);
  EXPECT_DOUBLE_EQ(f.contributors.front().share, 1.0);
  EXPECT_EQ(f.contributors.front().reach, 108u);
  // f0, with the fewest importers, is the one dropped.
  EXPECT_EQ(f.contributors.back().path, "src/f1.ts");
  for (const Contributor& c : f.contributors) EXPECT_EQ(c.module, "");
  // Without a spec nothing else is drawn.
  EXPECT_TRUE(f.terraces.empty());
  EXPECT_TRUE(f.unplaced.empty());
  EXPECT_TRUE(f.orphans.empty());
  EXPECT_TRUE(f.flows.empty());
}

TEST(StructureField, EqualInDegreesDropTheLastPathAndFanOutCountsOutgoingEdges) {
  Strings paths;
  for (int i = 0; i < 9; ++i) paths.push_back("p" + std::to_string(i) + ".ts");
  paths.push_back("hub.ts");
  look::RepoAnalysis a = analysis_of(paths, {});
  std::vector<core::Edge> edges;
  for (uint32_t i = 0; i < 9; ++i) edges.push_back(core::Edge{9, i, 1, 0});
  a.extraction.graph = core::csr_from_edges(edges, 10);
  StructureField f = build_structure_field(a, nullptr, nullptr);
  ASSERT_EQ(f.contributors.size(), 8u);
  EXPECT_EQ(f.contributors.front().path, "p0.ts");
  EXPECT_EQ(f.contributors.back().path, "p7.ts");
  EXPECT_EQ(f.contributors.front().fan_out, 0u);

  look::RepoAnalysis none = analysis_of({"a.ts", "b.ts"}, {});
  EXPECT_TRUE(build_structure_field(none, nullptr, nullptr).contributors.empty());
}

}  // namespace
}  // namespace gw::engine
