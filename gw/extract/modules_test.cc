/*
 * Checks how Python and Rust imports resolve, by comparing readable text outcomes with expected
 * lists. The Python tests intern a list of paths and build the module table straight from it,
 * touching the disk only where a pyproject.toml may be read. The Rust tests write a small crate
 * tree, run the full extraction over it and read back the graph's edges, the unresolved imports
 * and the external count. Since whole lists are compared, a surplus edge fails a test just as a
 * lost one does.
 */
#include "gw/extract/modules.h"

#include <gtest/gtest.h>

#include "gw/extract/extraction.h"
#include "gw/core/test_tree.h"

namespace gw::extract {
namespace {

using core::testing::TestTree;

core::Interner interner(std::vector<std::string> paths) {
  // Paths go in by byte order, whatever order a test lists them in. '.' sorts before '/', so
  // "both.py" is interned ahead of "both/__init__.py", which the "both" row of ImportTable relies
  // on.
  std::sort(paths.begin(), paths.end());
  core::Interner in(paths.size());
  for (const auto& p : paths) in.intern(p);
  return in;
}

// The target path of a resolution, "unresolved" or "external".
std::string outcome(const core::Interner& files, const Resolution& r) {
  switch (r.kind) {
    case ResolutionKind::Resolved: return std::string(files.text(r.target));
    case ResolutionKind::Unresolved: return "unresolved";
    case ResolutionKind::External: return "external";
  }
  return "?";
}

TEST(PythonModules, RootsAndNames) {
  TestTree t;
  core::Interner files = interner({"src/app/__init__.py", "src/app/core.py", "setup.py"});
  std::vector<std::string> roots = collect_python_roots(t.root(), files);
  EXPECT_EQ(roots, (std::vector<std::string>{"src", ""}));
  PythonModules py = build_python_modules(files, roots);
  // A file has one name per root that holds it: src/app/core.py is "app.core" under "src" and
  // "src.app.core" under "". An __init__.py goes by the name of its folder.
  for (const char* name : {"app", "app.core", "src.app", "src.app.core", "setup"}) {
    EXPECT_TRUE(py.modules.contains(name)) << name;
  }
  // With two names to choose from, the package comes from the longest root, "src", hence "app" and
  // not "src.app". An __init__.py belongs to the package it defines, not to the one above.
  EXPECT_EQ(py.file_package.at(*files.get("src/app/core.py")), "app");
  EXPECT_EQ(py.file_package.at(*files.get("src/app/__init__.py")), "app");
  EXPECT_TRUE(py.in_package.contains(*files.get("src/app/core.py")));
  EXPECT_FALSE(py.in_package.contains(*files.get("setup.py")));
}

TEST(PythonModules, DeclaredRoots) {
  struct Case {
    const char* pyproject;
    std::vector<std::string> roots;
  };
  // A listed package gives its parent folder as the root: "src/pkg" gives "src", while "pkg" gives
  // "", which is there already and is not repeated. Trailing slashes are dropped, a leading byte
  // order mark is skipped, and text that is not TOML leaves just the default root.
  const Case cases[] = {
      {"[tool.setuptools.package-dir]\n\"\" = \"lib/\"\n", {"lib", ""}},
      {"[tool.hatch.build.targets.wheel]\npackages = [\"src/pkg\"]\n", {"src", ""}},
      {"[tool.hatch.build.targets.wheel]\npackages = [\"pkg\"]\n", {""}},
      {"[tool.poetry]\npackages = [{include = \"x\", from = \".\"}]\n", {""}},
      {"[tool.poetry]\npackages = [{include = \"x\", from = \"code//\"}]\n", {"code", ""}},
      {"not [ toml", {""}},
      {"\xEF\xBB\xBF[tool.setuptools.package-dir]\na = \"py\"\n", {"py", ""}},
  };
  for (const Case& c : cases) {
    TestTree t;
    t.write("pyproject.toml", c.pyproject);
    // The single path x.py does not start with "src/", so a "src" in the result can come from
    // pyproject.toml alone.
    EXPECT_EQ(collect_python_roots(t.root(), interner({"x.py"})), c.roots) << c.pyproject;
  }
}

// The outcomes of one Python import, joined with ", "; "(per name)" marks
// outcomes given per imported module.
std::string outcomes(const core::Interner& files, const PythonOutcomes& r) {
  std::string out;
  for (const Resolution& one : r.each) {
    if (!out.empty()) out += ", ";
    out += outcome(files, one);
  }
  // The mark tells a module imported by name from the fallback to the module it is imported from,
  // as both may give a single path.
  return r.per_name ? out + " (per name)" : out;
}

TEST(PythonModules, ImportTable) {
  core::Interner files = interner({"pkg/__init__.py", "pkg/a.py", "pkg/x.py", "pkg/sub/__init__.py",
                                   "pkg/sub/a.py", "pkg/y.py", "loose/m.py", "a/__init__.py",
                                   "a/b/__init__.py", "a/b/m.py", "x.py", "both.py", "both/__init__.py",
                                   "pkg/z.py"});
  PythonModules py = build_python_modules(files, {""});
  struct Case {
    const char* file;
    const char* spec;
    const char* want;
  };
  // One leading dot is the file's own package and each further dot goes one up. From a/b/m.py, "."
  // is a.b, ".." is a, "..." is the root, so "...x" finds x.py and "....x" has nowhere left to go.
  // An absolute name whose first part is known here, such as pkg.missing, is unresolved; numpy is
  // external.
  const Case cases[] = {
      {"pkg/a.py", ".|.x", "pkg/x.py (per name)"},  // from . import x
      {"pkg/a.py", ".|.nothere", "pkg/__init__.py"},
      // Every imported name that is a module is an import of its own.
      {"pkg/a.py", ".|.x|.helper|.z", "pkg/x.py, pkg/z.py (per name)"},
      {"x.py", "pkg|pkg.x|pkg.y|pkg.z", "pkg/x.py, pkg/y.py, pkg/z.py (per name)"},
      {"x.py", "pkg|pkg.helper|pkg.other", "pkg/__init__.py"},
      {"pkg/sub/a.py", "..|..x|..sub", "pkg/x.py, pkg/sub/__init__.py (per name)"},
      {"x.py", "pkg.nothere|pkg.nothere.a", "unresolved"},
      {"pkg/sub/a.py", "..|..y", "pkg/y.py (per name)"},  // from .. import y
      {"loose/m.py", ".|.x", "external"},      // no package here
      {"a/b/m.py", "...|...x", "x.py (per name)"},
      {"a/b/m.py", "....|....x", "unresolved"},
      {"pkg/a.py", "numpy", "external"},
      {"pkg/a.py", "pkg.missing", "unresolved"},
      {"pkg/a.py", "pkg.sub|pkg.sub.a", "pkg/sub/a.py (per name)"},
      {"pkg/a.py", "numpy|numpy.array", "external"},
      {"x.py", "both", "both.py"},  // the file sorts before the package
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcomes(files, resolve_python_import(py, *files.get(c.file), c.spec)), c.want)
        << c.file << " " << c.spec;
  }
}

// Every edge of an extraction as "from -> to (kind)", and every unresolved
// import as "file text", both sorted.
struct Outcome {
  std::vector<std::string> edges;
  std::vector<std::string> unresolved;
  uint32_t external = 0;
};

Outcome outcome_of(const TestTree& t) {
  // The first callback supplies an empty facts map and the second drops the rows it is given, so
  // no facts pass from one test to another.
  Extraction ex = extract_repository(t.root(), [] { return CachedFactsMap{}; }, [](const std::vector<FactsRow>&) {});
  Outcome out;
  const core::CsrGraph& g = ex.graph;
  for (uint32_t v = 0; v < g.node_count; ++v) {
    // The edges of node v fill the range from offsets[v] up to offsets[v + 1], and kinds runs
    // parallel to targets. Node numbers serve as file ids too.
    for (uint32_t p = g.offsets[v]; p < g.offsets[v + 1]; ++p) {
      // In the trees below, kind 4 comes from a `mod` declaration and kind 0 from a `use` path.
      out.edges.push_back(std::string(ex.files.text(v)) + " -> " + std::string(ex.files.text(g.targets[p])) + " (" +
                          std::to_string(g.kinds[p]) + ")");
    }
  }
  for (const auto& u : ex.unresolved_imports) {
    out.unresolved.push_back(std::string(ex.files.text(u.file)) + " " + u.text);
  }
  std::sort(out.edges.begin(), out.edges.end());
  std::sort(out.unresolved.begin(), out.unresolved.end());
  out.external = ex.external;
  return out;
}

// The module tree by the language's rules: inline modules give folders,
// `#[path]` names files (and a file so named keeps its children beside it),
// macro calls at item level declare modules, and crate roots keep their
// children in their own folder.
TEST(RustModules, ModuleTree) {
  TestTree t;
  t.write("Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
  // Both branches of cfg_if and both cfg_attr paths count, whatever the platform. src/unix.rs and
  // src/net/unix.rs exist and give edges; their windows counterparts do not and are reported as
  // unresolved. The path of `escape` climbs from src to above the repository root, so it cannot
  // resolve.
  t.write("src/lib.rs",
          "mod handlers { mod add_braces; }\n"
          "#[cfg(unix)]\n#[path = \"sys/unix_impl.rs\"]\nmod sys;\n"
          "cfg_if::cfg_if! {\n  if #[cfg(unix)] { mod unix; } else { mod windows; }\n}\n"
          "mod plain;\n"
          "mod outer { #[path = \"renamed.rs\"] mod inner; }\n"
          "#[path = \"../../escape.rs\"]\nmod escape;\n"
          "#[cfg_attr(unix, path = \"net/unix.rs\")]\n#[cfg_attr(windows, path = \"net/win.rs\")]\nmod net;\n");
  t.write("src/net/unix.rs", "");
  t.write("src/handlers/add_braces.rs", "");
  t.write("src/add_braces.rs", "");  // not the module: that lies in the inline module's folder
  t.write("src/sys/unix_impl.rs", "mod helper;\n");
  t.write("src/sys/helper.rs", "");
  // A decoy: an ordinary unix_impl.rs would have its child here, but one named by `#[path]` looks
  // beside itself, in src/sys.
  t.write("src/sys/unix_impl/helper.rs", "");
  t.write("src/unix.rs", "");
  t.write("src/plain.rs", "mod child;\nuse crate::handlers::add_braces::X;\n");
  t.write("src/plain/child.rs", "mod leaf;\n");
  // From plain::child::leaf the first `super` is plain::child and the second is plain. Y is no
  // module, so the path ends at src/plain.rs.
  t.write("src/plain/child/leaf.rs", "use super::super::Y;\n");
  t.write("src/outer/renamed.rs", "");
  // A file directly in tests is a crate root, so `common` is sought in tests itself and not in
  // tests/it.
  t.write("tests/it.rs", "mod common;\n");
  t.write("tests/common/mod.rs", "");
  t.write("stray/x.rs", "use std::fs;\nuse core::mem;\nuse alloc::vec::Vec;\nuse other::x;\n");
  Outcome o = outcome_of(t);
  EXPECT_EQ(o.edges, (std::vector<std::string>{
                         "src/lib.rs -> src/handlers/add_braces.rs (4)",
                         "src/lib.rs -> src/net/unix.rs (4)",
                         "src/lib.rs -> src/outer/renamed.rs (4)",
                         "src/lib.rs -> src/plain.rs (4)",
                         "src/lib.rs -> src/sys/unix_impl.rs (4)",
                         "src/lib.rs -> src/unix.rs (4)",
                         "src/plain.rs -> src/handlers/add_braces.rs (0)",
                         "src/plain.rs -> src/plain/child.rs (4)",
                         "src/plain/child.rs -> src/plain/child/leaf.rs (4)",
                         "src/plain/child/leaf.rs -> src/plain.rs (0)",
                         "src/sys/unix_impl.rs -> src/sys/helper.rs (4)",
                         "tests/it.rs -> tests/common/mod.rs (4)",
                     }));
  EXPECT_EQ(o.unresolved, (std::vector<std::string>{"src/lib.rs mod escape;", "src/lib.rs mod net;",
                                                    "src/lib.rs mod windows;", "stray/x.rs other::x"}));
  // std, core and alloc, though stray/x.rs lies outside every crate; cfg_if,
  // the path of the macro in src/lib.rs.
  EXPECT_EQ(o.external, 4u);
}

// A crate named std in the tree is no longer outside it.
TEST(RustModules, StandardCrateInTheTree) {
  TestTree t;
  t.write("library/std/Cargo.toml", "[package]\nname = \"std\"\nversion = \"0.0.0\"\n");
  t.write("library/std/src/lib.rs", "pub mod fs;\n");
  t.write("library/std/src/fs.rs", "");
  // This file lies outside every crate. Once the tree has its own std, `std::fs::File` is
  // unresolved from here instead of external, while core, which the tree lacks, stays external.
  t.write("tools/x.rs", "use std::fs::File;\nuse core::mem;\n");
  Outcome o = outcome_of(t);
  EXPECT_EQ(o.edges, (std::vector<std::string>{"library/std/src/lib.rs -> library/std/src/fs.rs (4)"}));
  EXPECT_EQ(o.unresolved, (std::vector<std::string>{"tools/x.rs std::fs::File"}));
  EXPECT_EQ(o.external, 1u);
}

TEST(RustModules, ModsAndUses) {
  TestTree t;
  t.write("Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
  t.write("src/lib.rs", "mod net;\nmod gone;\nuse crate::net::tcp::Conn;\nuse std::fs;\n");
  t.write("src/net.rs", "mod tcp;\n");
  // Competes with src/net.rs for the module `net`; the expected edges go to src/net.rs.
  t.write("src/net/mod.rs", "");
  // From net::tcp, `super` is net and the second `super` is the crate root; the third has no
  // parent left and the edge still goes to src/lib.rs. `self::inner` leads back to this same file
  // and shows up neither as an edge nor as unresolved.
  t.write("src/net/tcp.rs", "use super::Config;\nuse super::super::super::x;\nuse self::inner;\n");
  // The binary is a crate root of its own and reaches the library by the package name, `app`.
  t.write("src/main.rs", "use app::net;\n");
  // Without a crate, `mod near` is still found in the folder named after the file, but `crate::x`
  // has no root to start from.
  t.write("stray/orphan.rs", "mod near;\nuse crate::x;\n");
  t.write("stray/orphan/near.rs", "");
  Extraction ex = extract_repository(t.root(), [] { return CachedFactsMap{}; },
                                     [](const std::vector<FactsRow>&) {});
  std::map<std::string, std::vector<std::pair<std::string, uint8_t>>> out;
  const core::CsrGraph& g = ex.graph;
  for (uint32_t v = 0; v < g.node_count; ++v) {
    for (uint32_t p = g.offsets[v]; p < g.offsets[v + 1]; ++p) {
      out[std::string(ex.files.text(v))].emplace_back(ex.files.text(g.targets[p]), g.kinds[p]);
    }
  }
  using V = std::vector<std::pair<std::string, uint8_t>>;
  // Targets are compared in graph order, with no sorting here. Indexing the map gives an empty
  // list for a file without edges, so a missing one fails as a plain mismatch.
  EXPECT_EQ(out["src/lib.rs"], (V{{"src/net.rs", 4}, {"src/net/tcp.rs", 0}}));
  EXPECT_EQ(out["src/net/tcp.rs"], (V{{"src/lib.rs", 0}, {"src/net.rs", 0}}));
  EXPECT_EQ(out["src/main.rs"], (V{{"src/net.rs", 0}}));
  EXPECT_EQ(out["stray/orphan.rs"], (V{{"stray/orphan/near.rs", 4}}));
  std::vector<std::string> unresolved;
  for (const auto& u : ex.unresolved_imports) unresolved.push_back(std::string(ex.files.text(u.file)) + " " + u.text);
  EXPECT_EQ(unresolved, (std::vector<std::string>{"src/lib.rs mod gone;", "stray/orphan.rs crate::x"}));
  EXPECT_EQ(ex.external, 1u);  // std::fs
}

}  // namespace
}  // namespace gw::extract
