#include "gw/extract/modules.h"

#include <gtest/gtest.h>

#include "gw/extract/extraction.h"
#include "gw/core/test_tree.h"

namespace gw::extract {
namespace {

using core::testing::TestTree;

core::Interner interner(std::vector<std::string> paths) {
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
  for (const char* name : {"app", "app.core", "src.app", "src.app.core", "setup"}) {
    EXPECT_TRUE(py.modules.contains(name)) << name;
  }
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
    EXPECT_EQ(collect_python_roots(t.root(), interner({"x.py"})), c.roots) << c.pyproject;
  }
}

TEST(PythonModules, ImportTable) {
  core::Interner files = interner({"pkg/__init__.py", "pkg/a.py", "pkg/x.py", "pkg/sub/__init__.py",
                                   "pkg/sub/a.py", "pkg/y.py", "loose/m.py", "a/__init__.py",
                                   "a/b/__init__.py", "a/b/m.py", "x.py", "both.py", "both/__init__.py"});
  PythonModules py = build_python_modules(files, {""});
  struct Case {
    const char* file;
    const char* spec;
    const char* want;
  };
  const Case cases[] = {
      {"pkg/a.py", ".|.x", "pkg/x.py"},        // from . import x
      {"pkg/a.py", ".|.nothere", "pkg/__init__.py"},
      {"pkg/sub/a.py", "..|..y", "pkg/y.py"},  // from .. import y
      {"loose/m.py", ".|.x", "external"},      // no package here
      {"a/b/m.py", "...|...x", "x.py"},
      {"a/b/m.py", "....|....x", "unresolved"},
      {"pkg/a.py", "numpy", "external"},
      {"pkg/a.py", "pkg.missing", "unresolved"},
      {"pkg/a.py", "pkg.sub|pkg.sub.a", "pkg/sub/a.py"},
      {"x.py", "both", "both.py"},  // the file sorts before the package
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(files, resolve_python_import(py, *files.get(c.file), c.spec)), c.want)
        << c.file << " " << c.spec;
  }
}

TEST(RustModules, ModsAndUses) {
  TestTree t;
  t.write("Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
  t.write("src/lib.rs", "mod net;\nmod gone;\nuse crate::net::tcp::Conn;\nuse std::fs;\n");
  t.write("src/net.rs", "mod tcp;\n");
  t.write("src/net/mod.rs", "");
  t.write("src/net/tcp.rs", "use super::Config;\nuse super::super::super::x;\nuse self::inner;\n");
  t.write("src/main.rs", "use app::net;\n");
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
