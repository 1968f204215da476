/*
 * Writes small source trees to a temporary root, runs the analysis over each and compares the
 * figures with values worked out by hand. The tests go through analyze_uncached, so the files are
 * parsed anew and no stored facts carry over from one run to the next. A tree has to be written
 * before the call, because the result is a snapshot of what was there at that moment. The Analysis
 * tests read the fields of RepoAnalysis directly; the ScanReport tests pass it on to print_scan
 * and match lines by position, so a change in the report's layout moves their indexes.
 */
#include "gw/look/analysis.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "gw/core/test_tree.h"
#include "gw/i18n/catalog.h"
#include "gw/look/scan_report.h"

namespace gw::look {
namespace {

using core::testing::TestTree;

// With no files the block that divides by the file count is skipped, so the ratios keep their
// initial 0 instead of becoming NaN.
TEST(Analysis, EmptyRepository) {
  TestTree t;
  RepoAnalysis a = analyze_uncached(t.root());
  EXPECT_EQ(a.metrics.file_count, 0u);
  EXPECT_TRUE(a.reach.empty());
  EXPECT_TRUE(a.entry_files.empty());
  EXPECT_TRUE(a.package_units.empty());
  EXPECT_EQ(a.metrics.propagation_cost, 0.0);
  EXPECT_EQ(a.metrics.cyclic_ratio, 0.0);
  EXPECT_EQ(a.metrics.molloy_reed, 0.0);
  EXPECT_EQ(a.metrics.largest_scc, 0u);
  // An offsets array has one entry more than it has nodes, so even an empty graph takes 4 bytes.
  // The import graph and the condensation of its components are both counted: 4 + 4 = 8.
  EXPECT_EQ(a.graph_bytes, 8u);
  // Nothing resolved and nothing unresolved counts as full coverage; 0 / 0 is never computed.
  EXPECT_EQ(a.coverage(), 1.0);
  EXPECT_TRUE(a.coverage_trusted());
}

// A file reaches itself, so four unconnected files give a reach total of 4 and a propagation cost
// of 4 / (4 * 4) = 0.25, not 0. Each is a component of size 1, which makes the largest component 1
// without any cycle. The 0-core holds all four files.
TEST(Analysis, FilesWithoutImports) {
  TestTree t;
  for (const char* f : {"a.ts", "b.ts", "c.ts", "d.ts"}) t.write(f, "export const x = 1;\n");
  RepoAnalysis a = analyze_uncached(t.root());
  EXPECT_DOUBLE_EQ(a.metrics.propagation_cost, 0.25);
  EXPECT_EQ(a.metrics.largest_scc, 1u);
  EXPECT_EQ(a.metrics.max_k_core, 0u);
  EXPECT_EQ(a.metrics.max_k_core_size, 4u);
}

// Both files fall into one component and so share its reach of 2. The total is 4, and 4 / (2 * 2)
// = 1.0 is the highest propagation cost there can be. Both sit in a component of at least two
// files, hence the cyclic ratio 2 / 2.
TEST(Analysis, MutualImport) {
  TestTree t;
  t.write("a.ts", "import { b } from './b';\nexport const a = 1;\n");
  t.write("b.ts", "import { a } from './a';\nexport const b = 1;\n");
  RepoAnalysis a = analyze_uncached(t.root());
  EXPECT_EQ(a.metrics.largest_scc, 2u);
  EXPECT_DOUBLE_EQ(a.metrics.cyclic_ratio, 1.0);
  EXPECT_DOUBLE_EQ(a.metrics.propagation_cost, 1.0);
  EXPECT_EQ(a.reach, (std::vector<uint32_t>{2, 2}));
  EXPECT_EQ(a.reached_by, (std::vector<uint32_t>{2, 2}));
  // Two files can only form a 2-core if the incoming and the outgoing link both count towards a
  // file's degree.
  EXPECT_EQ(a.metrics.max_k_core, 2u);
  EXPECT_EQ(a.metrics.max_k_core_size, 2u);
  EXPECT_DOUBLE_EQ(a.metrics.molloy_reed, 1.0);
}

// The link from a.ts to b.ts is type-only and is dropped before components are computed, which
// leaves just b.ts to a.ts. The metrics count the filtered graph (1 edge), while the extraction
// keeps the full one (2 edges).
TEST(Analysis, TypeOnlyCycleIsNoCycle) {
  TestTree t;
  t.write("a.ts", "import type { B } from './b';\nexport const a = 1;\n");
  t.write("b.ts", "import { a } from './a';\nexport type B = number;\n");
  RepoAnalysis a = analyze_uncached(t.root());
  EXPECT_EQ(a.metrics.largest_scc, 1u);
  EXPECT_EQ(a.metrics.edge_count, 1u);
  EXPECT_EQ(a.extraction.graph.edge_count(), 2u);
}

// `mod x;` gives a Contains edge from lib.rs to x.rs, and `use super::Config` an edge back. The
// structural graph keeps both, so reach sees one component; the cycle graph drops the Contains
// edge and falls into two. largest_scc is taken from the cycle graph, which is why it is 1 here
// although structural_components has a component of two.
TEST(Analysis, RustModuleDeclarationIsNoCycle) {
  TestTree t;
  t.write("Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
  t.write("src/lib.rs", "mod x;\npub struct Config;\n");
  t.write("src/x.rs", "use super::Config;\n");
  RepoAnalysis a = analyze_uncached(t.root());
  EXPECT_EQ(a.structural_components.count(), 1u);  // lib.rs and x.rs reach each other
  EXPECT_EQ(a.metrics.largest_scc, 1u);
  EXPECT_EQ(a.cycle_components.count(), 2u);
}

TEST(Analysis, ChainFigures) {
  TestTree t;
  t.write("a.ts", "import './b';\n");
  t.write("b.ts", "import './c';\n");
  t.write("c.ts", "");
  RepoAnalysis a = analyze_uncached(t.root());
  // Indexed by FileId, which here follows the order a, b, c. The counts include the file itself:
  // a.ts reaches all three, c.ts only itself. Their sum, 3 + 2 + 1 = 6, is the numerator of the
  // propagation cost below.
  EXPECT_EQ(a.reach, (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(a.reached_by, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(a.metrics.propagation_cost, 6.0 / 9.0);
  // The import graph has 3 nodes and 2 edges: 4 offsets of 4 bytes plus 7 bytes an edge, 30 in
  // all. Without cycles every file is its own component, so the condensation has the same shape
  // and adds another 30.
  EXPECT_EQ(a.graph_bytes, 4u * 4 + 7 * 2 + 4u * 4 + 7 * 2);
}

TEST(Analysis, PackageUnits) {
  TestTree t;
  t.write("packages/ui/package.json", R"({"name": "@acme/ui", "main": "src/index.ts"})");
  t.write("packages/ui/src/index.ts", "export {};\n");
  t.write("crates/core/Cargo.toml", "[package]\nname = \"core\"\nversion = \"0.1.0\"\n");
  t.write("crates/core/src/lib.rs", "");
  t.write("crates/core/src/main.rs", "");
  t.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
  RepoAnalysis a = analyze_uncached(t.root());
  ASSERT_EQ(a.package_units.size(), 2u);
  EXPECT_EQ(a.package_units[0],
            (PackageUnit{"crates/core/**", {"crates/core/src/lib.rs", "crates/core/src/main.rs"}}));
  EXPECT_EQ(a.package_units[1], (PackageUnit{"packages/ui/**", {"packages/ui/src/index.ts"}}));
}

// The root package has an empty folder and is held back until it is clear that no nested unit
// exists; only then does it become "**". Its main file is also among the manifests' entries, hence
// the same path in entry_files.
TEST(Analysis, RootPackageCoversTheWholeRepository) {
  TestTree t;
  t.write("package.json", R"({"name": "app", "main": "src/main.ts"})");
  t.write("src/main.ts", "export {};\n");
  RepoAnalysis a = analyze_uncached(t.root());
  ASSERT_EQ(a.package_units.size(), 1u);
  EXPECT_EQ(a.package_units[0], (PackageUnit{"**", {"src/main.ts"}}));
  EXPECT_EQ(a.entry_files, (std::vector<std::string>{"src/main.ts"}));
}

// Beside nested units a root package's "**" would hold their files too: it
// gets no unit, whether its entry is a command or a main one, and whether the
// nested units are packages or crates.
TEST(Analysis, RootPackageBesideNestedUnitsMakesNone) {
  TestTree t;
  t.write("package.json", R"({"name": "root", "private": true, "bin": {"tool": "./scripts/tool.js"}})");
  t.write("scripts/tool.js", "console.log(1);\n");
  // The export names a built file that is not in the tree; the unit is expected to hold the source
  // file it resolves to, src/index.ts.
  t.write("packages/a/package.json", R"({"name": "a", "exports": {".": "./dist/index.js"}})");
  t.write("packages/a/src/index.ts", "export {};\n");
  RepoAnalysis a = analyze_uncached(t.root());
  EXPECT_EQ(a.package_units, (std::vector<PackageUnit>{{"packages/a/**", {"packages/a/src/index.ts"}}}));

  TestTree u;
  u.write("package.json", R"({"name": "root", "main": "src/main.ts"})");
  u.write("src/main.ts", "export {};\n");
  u.write("crates/core/Cargo.toml", "[package]\nname = \"core\"\nversion = \"0.1.0\"\n");
  u.write("crates/core/src/lib.rs", "");
  a = analyze_uncached(u.root());
  EXPECT_EQ(a.package_units, (std::vector<PackageUnit>{{"crates/core/**", {"crates/core/src/lib.rs"}}}));
}

// A crate's folder is what stands before "/src/" in its root path. "src/lib.rs" has no slash in
// front of "src", so the search finds nothing and the crate is passed over. The loop accepts an
// empty list as well as a "**" unit; it only rules out a glob made from the source folder itself.
TEST(Analysis, RootCrateMakesNoUnit) {
  TestTree t;
  t.write("Cargo.toml", "[package]\nname = \"solo\"\nversion = \"0.1.0\"\n");
  t.write("src/lib.rs", "");
  RepoAnalysis a = analyze_uncached(t.root());
  for (const PackageUnit& u : a.package_units) EXPECT_NE(u.glob, "src/**");
}

// File i imports files 3i + 1 and 11i + 5 modulo 200, so f0 imports f1 and f5. No i makes a file
// import itself or the same file twice, which gives 400 distinct links. Component numbers are
// compared too, not just sizes, so the numbering must not depend on how the work was scheduled.
TEST(Analysis, SameResultOnOneThreadOrMany) {
  TestTree t;
  for (int i = 0; i < 200; ++i) {
    t.write("f" + std::to_string(i) + ".ts", "import './f" + std::to_string((i * 3 + 1) % 200) + "';\nimport './f" +
                                                 std::to_string((i * 11 + 5) % 200) + "';\n");
  }
  RepoAnalysis many = analyze_uncached(t.root());
  std::vector<std::string> report_many = print_scan(many);
  RepoAnalysis one;
  {
    // The limit holds as long as this object lives. The block ends it right after the second
    // analysis, and `one` is declared outside so that the result outlives it.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = analyze_uncached(t.root());
  }
  EXPECT_EQ(one.reach, many.reach);
  EXPECT_EQ(one.reached_by, many.reached_by);
  EXPECT_EQ(one.cycle_components.component, many.cycle_components.component);
  // Apart from the timings in the first line, the reports agree.
  std::vector<std::string> report_one = print_scan(one);
  report_one.erase(report_one.begin());
  report_many.erase(report_many.begin());
  EXPECT_EQ(report_one, report_many);
}

TEST(ScanReport, Lines) {
  TestTree t;
  // A ring of ten files, a ring of two, and an unresolved import.
  for (int i = 0; i < 10; ++i) {
    t.write("r/f" + std::to_string(i) + ".ts", "import './f" + std::to_string((i + 1) % 10) + "';\n");
  }
  t.write("p/a.ts", "import './b';\nimport './gone';\n");
  // Were the type-only link to c.ts structural, a.ts and b.ts would both reach c.ts and its
  // reached_by would be 3; as it is dropped, only c.ts itself is left. It also keeps c.ts as the
  // one file outside a cycle.
  t.write("p/b.ts", "import type { A } from './c';\nimport './a';\n");
  t.write("p/c.ts", "export type A = 1;\n");
  RepoAnalysis a = analyze_uncached(t.root());
  std::vector<std::string> lines = print_scan(a);
  // Fatal on purpose: the checks below index up to lines[19].
  ASSERT_GE(lines.size(), 20u);
  // Ten ring imports and three of the four in p/ resolve, './gone' does not: 13 / 14 = 92.9%. That
  // is above the 0.9 threshold, so no warning follows the figure.
  EXPECT_EQ(lines[1], "Measured             92.9%");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[4], "Largest knot that will not come apart  10 files");
  // Twelve of the thirteen files are in a ring: 12 / 13.
  EXPECT_EQ(lines[5], "Share of files caught in a ring        92.3%");
  EXPECT_EQ(lines[7], "Files caught in a cycle (they use each other; nothing can be pulled out first):");
  EXPECT_EQ(lines[8], "  Cycle 1  10 files");
  EXPECT_EQ(lines[9], "      r/f0.ts");
  EXPECT_EQ(lines[17], "      and 2 more");
  EXPECT_EQ(lines[18], "  Cycle 2  2 files");
  EXPECT_EQ(lines[19], "      p/a.ts");
  // The type-only import counts as a direct use but not as an indirect one.
  auto it = std::find(lines.begin(), lines.end(), "  1 direct / 1 indirect   p/c.ts");
  EXPECT_NE(it, lines.end());
  // Set only after the English lines have been checked. The same analysis is printed again, so the
  // wording is chosen when printing and not stored in the result.
  i18n::ScopedThreadLanguage ko(i18n::Language::Ko);
  std::vector<std::string> korean = print_scan(a);
  EXPECT_NE(korean[1], lines[1]);
}

// An async-runtime workspace whose examples, benches, an integration test and
// the build scripts are targets that the manifests declare: each is a crate
// root, so its uses of the workspace's crates and of its own modules resolve.
TEST(ScanReport, TargetsThatCargoDeclaresAreCrateRoots) {
  TestTree t;
  t.write("Cargo.toml", "[workspace]\nmembers = [\"tokio\", \"tokio-util\", \"examples\", \"benches\"]\n");
  t.write("tokio/Cargo.toml",
          "[package]\nname = \"tokio\"\nversion = \"1.0.0\"\n"
          "[[test]]\nname = \"net-io\"\npath = \"integration/net.rs\"\n");
  t.write("tokio/src/lib.rs", "pub mod io;\npub mod net;\npub mod runtime;\n");
  t.write("tokio/src/io.rs", "pub async fn copy() {}\n");
  t.write("tokio/src/net.rs", "pub struct TcpListener;\npub struct UdpSocket;\n");
  t.write("tokio/src/runtime/mod.rs", "use crate::io;\npub struct Builder;\n");
  t.write("tokio/integration/net.rs", "mod support;\nuse crate::support::pair;\nuse tokio::net::TcpListener;\n");
  t.write("tokio/integration/support.rs", "use super::*;\nuse tokio::io;\npub fn pair() {}\n");
  t.write("tokio-util/Cargo.toml", "[package]\nname = \"tokio-util\"\nversion = \"0.7.0\"\n");
  t.write("tokio-util/build.rs", "use std::env;\nuse tokio::runtime::Builder;\nfn main() {}\n");
  t.write("tokio-util/src/lib.rs", "pub mod codec;\nuse tokio::io;\n");
  t.write("tokio-util/src/codec.rs", "pub struct Framed;\n");
  // Covers a target in the package folder, one in a subfolder with a module of its own, and one
  // that gives a path but no name.
  t.write("examples/Cargo.toml",
          "[package]\nname = \"examples\"\nversion = \"0.0.0\"\npublish = false\n"
          "[[example]]\nname = \"tinyhttp\"\npath = \"tinyhttp.rs\"\n"
          "[[example]]\nname = \"chat\"\npath = \"chat/main.rs\"\n"
          "[[example]]\npath = \"echo-udp.rs\"\n");
  t.write("examples/tinyhttp.rs", "use tokio::net::TcpListener;\nuse tokio_util::codec::Framed;\nfn main() {}\n");
  t.write("examples/chat/main.rs", "mod room;\nuse crate::room::Room;\nuse tokio::runtime;\nfn main() {}\n");
  t.write("examples/chat/room.rs", "use super::runtime;\nuse tokio::net::TcpListener;\npub struct Room;\n");
  t.write("examples/echo-udp.rs", "use tokio::net::UdpSocket;\nfn main() {}\n");
  t.write("benches/Cargo.toml",
          "[package]\nname = \"benches\"\nversion = \"0.0.0\"\nbuild = \"gen.rs\"\n"
          "[[bench]]\nname = \"copy\"\npath = \"copy.rs\"\nharness = false\n");
  t.write("benches/copy.rs", "use tokio::io::copy;\nuse tokio_util::codec;\nfn main() {}\n");
  t.write("benches/gen.rs", "use tokio_util::codec::Framed;\nfn main() {}\n");

  RepoAnalysis a = analyze_uncached(t.root());
  std::vector<std::string> unresolved;
  // Collected as "file import" strings, so that a failure shows which imports did not resolve
  // rather than just how many.
  for (const auto& u : a.extraction.unresolved_imports) {
    unresolved.push_back(std::string(a.extraction.files.text(u.file)) + " " + u.text);
  }
  EXPECT_EQ(unresolved, std::vector<std::string>{});
  std::vector<std::string> edges;
  // The unfiltered graph, so `mod` declarations show up as edges: tokio/src/lib.rs has no other
  // kind. A `mod` and a `use` that lead to the same file, as in chat/main.rs, appear as one edge.
  const core::CsrGraph& g = a.extraction.graph;
  for (uint32_t v = 0; v < g.node_count; ++v) {
    for (uint32_t p = g.offsets[v]; p < g.offsets[v + 1]; ++p) {
      edges.push_back(std::string(a.extraction.files.text(v)) + " -> " +
                      std::string(a.extraction.files.text(g.targets[p])));
    }
  }
  // Makes the comparison independent of the order of file ids. In byte order '-' comes before '/',
  // so the tokio-util paths precede those of tokio.
  std::sort(edges.begin(), edges.end());
  EXPECT_EQ(edges, (std::vector<std::string>{
                       "benches/copy.rs -> tokio-util/src/codec.rs",
                       "benches/copy.rs -> tokio/src/io.rs",
                       "benches/gen.rs -> tokio-util/src/codec.rs",
                       "examples/chat/main.rs -> examples/chat/room.rs",
                       "examples/chat/main.rs -> tokio/src/runtime/mod.rs",
                       "examples/chat/room.rs -> examples/chat/main.rs",
                       "examples/chat/room.rs -> tokio/src/net.rs",
                       "examples/echo-udp.rs -> tokio/src/net.rs",
                       "examples/tinyhttp.rs -> tokio-util/src/codec.rs",
                       "examples/tinyhttp.rs -> tokio/src/net.rs",
                       "tokio-util/build.rs -> tokio/src/runtime/mod.rs",
                       "tokio-util/src/lib.rs -> tokio-util/src/codec.rs",
                       "tokio-util/src/lib.rs -> tokio/src/io.rs",
                       "tokio/integration/net.rs -> tokio/integration/support.rs",
                       "tokio/integration/net.rs -> tokio/src/net.rs",
                       "tokio/integration/support.rs -> tokio/integration/net.rs",
                       "tokio/integration/support.rs -> tokio/src/io.rs",
                       "tokio/src/lib.rs -> tokio/src/io.rs",
                       "tokio/src/lib.rs -> tokio/src/net.rs",
                       "tokio/src/lib.rs -> tokio/src/runtime/mod.rs",
                       "tokio/src/runtime/mod.rs -> tokio/src/io.rs",
                   }));
  // External imports enter neither side of the coverage ratio, so this one leaves it at 100%.
  EXPECT_EQ(a.extraction.external, 1u);  // std::env
  EXPECT_EQ(print_scan(a)[1], "Measured             100.0%");
}

// The first line is matched only at its start and end because the timings between them vary from
// run to run. The 8 bytes of an empty graph round to 0.0 KB, and the last heading has no rows
// below it.
TEST(ScanReport, EmptyRepositoryAndLowCoverage) {
  TestTree t;
  std::vector<std::string> lines = print_scan(analyze_uncached(t.root()));
  EXPECT_TRUE(lines[0].starts_with("0 files / 0 links  (read ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("graph 0.0 KB)")) << lines[0];
  EXPECT_EQ(lines[1], "Measured             100.0%");
  EXPECT_EQ(lines.back(), "Files used a lot:");

  TestTree low;
  low.write("a.ts", "import './x';\nimport './y';\nimport './b';\n");
  low.write("b.ts", "");
  // One import of three resolves, 1 / 3, which is under the 0.9 that coverage_trusted asks for.
  EXPECT_EQ(print_scan(analyze_uncached(low.root()))[1], "Measured             33.3%  ← too low");
}

}  // namespace
}  // namespace gw::look
