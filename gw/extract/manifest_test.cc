/*
 * Small project trees are written through TestTree, read back with read_manifests and compared
 * field by field. The reading tests work on the raw record, so they pin discovery order and
 * repeats as well as content. A separate test adds clean_manifests and checks the tidied form. The
 * rest call the sorting, naming and path helpers directly on literal values.
 */
#include "gw/extract/manifest.h"

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"

namespace gw::extract {

// GoogleTest finds this by argument-dependent lookup, so it must sit in the namespace of
// DeclaredDependency and not in the unnamed one below. A failure then prints "react (package.json,
// dependencies)" instead of raw bytes.
void PrintTo(const DeclaredDependency& d, std::ostream* os) { *os << d.name << " (" << d.manifest << ", " << d.kind << ")"; }

namespace {

using core::testing::TestTree;

// Starts at depth 0 with the root as the folder to read, and leaves the record uncleaned so that
// order and repeats stay visible.
Manifests read_all(const std::filesystem::path& root) {
  Manifests m;
  read_manifests(root, root, 0, m);
  return m;
}

// One manifest and all it should yield. The path serves twice, as the place the file is written
// and as the expected manifest label, so deps needs only name and kind.
struct ManifestCase {
  const char* name;
  const char* path;
  const char* text;
  std::vector<std::pair<std::string, std::string>> deps;  // name, kind
  std::vector<std::string> entries;
  std::vector<std::string> packages;
};

// The vectors are compared exactly, so a change in section order, key order or the order of entry
// fields fails here. Several inputs are written out of order on purpose: "zod" stands before
// "react" and "z" before "a", while the expected lists have them sorted.
TEST(ReadManifests, ReadsEachKindOfManifest) {
  const ManifestCase cases[] = {
      {"package.json: names, dependency sections in order, keys in byte order",
       "package.json",
       R"({"name": "app", "dependencies": {"zod": "^3", "react": "^18"}, "devDependencies": {"vitest": "1"},
           "peerDependencies": {"react-dom": "*"}, "optionalDependencies": {"fsevents": "2"}, "other": {"x": 1}})",
       {{"react", "dependencies"}, {"zod", "dependencies"}, {"vitest", "devDependencies"},
        {"react-dom", "peerDependencies"}, {"fsevents", "optionalDependencies"}},
       {},
       {"app"}},
      {"package.json: entry fields, bin and every exports leaf",
       "packages/lib/package.json",
       R"({"name": "lib", "browser": "./b.js", "main": "./dist/main.js", "module": "m.mjs", "source": "././src/i.ts",
           "bin": {"z": "./bin/z.js", "a": "./bin/a.js", "n": 1},
           "exports": {".": {"require": "./dist/index.cjs", "import": "./dist/index.mjs"}, "./util": "./util.js",
                       "./arr": ["./no.js"], "./up": "../up.js"}})",
       {},
       {"packages/lib/src/i.ts", "packages/lib/m.mjs", "packages/lib/dist/main.js", "packages/lib/b.js",
        "packages/lib/bin/a.js", "packages/lib/bin/z.js", "packages/lib/dist/index.mjs", "packages/lib/dist/index.cjs",
        "packages/lib/../up.js", "packages/lib/util.js"},
       {"lib"}},
      {"package.json: bin as a text, wrong types ignored",
       "tool/package.json",
       R"({"name": 3, "bin": "cli.js", "dependencies": ["a"], "devDependencies": {"ok": "1"}, "main": 2})",
       {{"ok", "devDependencies"}},
       {"tool/cli.js"},
       {}},
      {"package.json whose top level is no object", "package.json", "[1, 2]", {}, {}, {}},
      {"pyproject.toml: PEP 621 and poetry",
       "pyproject.toml",
       R"(
[project]
name = "my-tool"
dependencies = ["Requests>=2", "python", 7, "typing_extensions ; python_version<'3.11'"]
[project.optional-dependencies]
docs = ["mkdocs"]
cli = ["Click[colors]"]
[project.scripts]
tool = "pkg.cli:main"
empty = ":main"
bad = 5
[dependency-groups]
test = ["pytest", {include-group = "docs"}]
[tool.poetry]
name = "poetry-name"
[tool.poetry.dependencies]
python = "^3.11"
Flask = "*"
)",
       {{"requests", "dependencies"}, {"typing_extensions", "dependencies"}, {"click", "optional:cli"},
        {"mkdocs", "optional:docs"}, {"pytest", "group:test"}, {"flask", "dependencies"}},
       {"pkg/cli", "src/pkg/cli"},
       {"my_tool", "my-tool", "poetry_name", "poetry-name"}},
      {"pyproject.toml without [project] reads no scripts",
       "svc/pyproject.toml",
       "[project.scripts]\n",  // makes [project] exist, with scripts but no name
       {},
       {},
       {}},
      {"Cargo.toml: sections, workspace dependencies and entries",
       "crates/core/Cargo.toml",
       R"(
[package]
name = "core"
[dependencies]
fastmath = "1"
anyhow = { workspace = true }
[dev-dependencies]
proptest = "1"
[build-dependencies]
cc = "1"
[target.'cfg(unix)'.dependencies]
libc = "0.2"
[workspace.dependencies]
serde = "1"
[lib]
path = "src/core.rs"
[[bin]]
name = "a"
path = "src/bin/a.rs"
[[bin]]
name = "b"
)",
       {{"anyhow", "dependencies"}, {"fastmath", "dependencies"}, {"proptest", "dev-dependencies"},
        {"cc", "build-dependencies"}, {"serde", "workspace"}},
       {"crates/core/src/core.rs", "crates/core/src/main.rs", "crates/core/src/bin/a.rs"},
       {"core"}},
      {"Cargo.toml of a virtual workspace still names default entries",
       "Cargo.toml",
       "[workspace]\nmembers = [\"a\"]\n",
       {},
       {"src/lib.rs", "src/main.rs"},
       {}},
      {"requirements file lines",
       "requirements.txt",
       "-r base.txt\n\n# only a comment\nnumpy==1.26  # pinned\r\npython\nDjango[argon2]>=4.2; python_version>'3.9'\n"
       "  torch+cpu\n./local\n-e .\nNumPy\n",
       {{"numpy", "dependencies"}, {"python", "dependencies"}, {"django", "dependencies"},
        {"torch", "dependencies"}, {".", "dependencies"}, {"numpy", "dependencies"}},
       {},
       {}},
      {"any requirements*.txt name", "reqs/requirements-dev.txt", "pytest\n", {{"pytest", "dependencies"}}, {}, {}},
  };
  for (const ManifestCase& c : cases) {
    // A fresh tree for each case, so no manifest of an earlier case can leak into the record.
    TestTree t;
    t.write(c.path, c.text);
    Manifests m = read_all(t.root());
    // Holds for the "[1, 2]" case too: found means that a manifest was parsed, not that it
    // declared anything.
    EXPECT_TRUE(m.found) << c.name;
    std::vector<DeclaredDependency> expected;
    for (const auto& [name, kind] : c.deps) expected.push_back({name, c.path, kind});
    EXPECT_EQ(m.dependencies, expected) << c.name;
    EXPECT_EQ(m.entries, c.entries) << c.name;
    EXPECT_EQ(m.packages, c.packages) << c.name;
  }
}

TEST(ReadManifests, FolderRulesAndBrokenFiles) {
  TestTree t;
  // Writes a package.json with one dependency, whose name then shows in the result whether that
  // folder was visited.
  auto dep = [&](const std::string& path, const std::string& name) {
    t.write(path, R"({"dependencies": {")" + name + R"(": "1"}})");
  };
  // Folder d lies four levels below the root and is the last one read; e, one deeper, must stay
  // out.
  dep("a/b/c/d/package.json", "four-down");
  dep("a/b/c/d/e/package.json", "five-down");
  // Each of these holds a valid manifest, so a missing name can only come from the folder being
  // skipped.
  for (const char* skipped : {"out", "dist", ".git", "venv", ".tox", "build", ".venv", "target", "vendor",
                              "__pycache__", "node_modules", "site-packages"}) {
    dep(std::string(skipped) + "/package.json", "skipped");
  }
  // A leading dot alone does not exclude a folder; only the listed dot folders are skipped.
  dep(".github/package.json", "hidden-walked");
  dep("coverage/package.json", "not-skipped-here");
  t.write("broken/package.json", R"({"dependencies": )");
  t.write("broken/Cargo.toml", "[dependencies\n");
  // A lone 0xE9 byte is not valid UTF-8, and the file must be dropped whole rather than yield a
  // shortened name.
  t.write("broken/requirements.txt", "caf\xe9\n");
  // Opening a FIFO for plain reading blocks until a writer appears, so a reader that does not
  // check the file type would hang the test here.
  t.fifo("fifo/package.json");
  t.fifo("fifo/requirements.txt");
  // File names must match exactly: neither a longer suffix nor a capital R is accepted.
  t.write("other/package.json.bak", R"({"dependencies": {"bak": "1"}})");
  t.write("other/Requirements.txt", "upper\n");

  Manifests m = read_all(t.root());
  std::vector<std::string> names;
  for (const DeclaredDependency& d : m.dependencies) names.push_back(d.name + "@" + d.manifest);
  // The order follows the folder names by bytes: ".github", then "a", then "coverage".
  EXPECT_EQ(names, (std::vector<std::string>{"hidden-walked@.github/package.json", "four-down@a/b/c/d/package.json",
                                             "not-skipped-here@coverage/package.json"}));

  TestTree broken;
  broken.write("package.json", "{");
  broken.write("Cargo.toml", "[x");
  // Files that exist but do not parse leave found unset, and a missing folder gives an empty
  // record rather than an error.
  EXPECT_FALSE(read_all(broken.root()).found);
  EXPECT_FALSE(read_all(broken / "missing").found);
}

TEST(ReadManifests, NoFolderLinkAndNoDeepTomlIsFollowed) {
  // The link target is a tree of its own, so "outside" can be reported only if the link is
  // followed.
  TestTree outside;
  outside.write("package.json", R"({"dependencies": {"outside": "1"}})");
  TestTree t;
  t.write("package.json", R"({"dependencies": {"inside": "1"}})");
  t.symlink(outside.root().string(), "linked");
  // 50,000 levels of dotted keys would overflow the TOML parser's stack:
  // the manifest is skipped like a broken one.
  std::string deep = "a";
  for (int i = 0; i < 50'000; ++i) deep += ".a";
  // A valid dependency comes before the deep key, so a reader that kept what it had parsed up to
  // that point would report serde.
  t.write("crate/Cargo.toml", "[dependencies]\nserde = \"1\"\n" + deep + " = 1\n");
  t.write("py/pyproject.toml", "[project]\ndependencies = [\"requests\"]\n" + deep + " = 1\n");
  Manifests m = read_all(t.root());
  std::vector<std::string> names;
  for (const DeclaredDependency& d : m.dependencies) names.push_back(d.name + "@" + d.manifest);
  EXPECT_EQ(names, std::vector<std::string>{"inside@package.json"});
}

// "lib-x" and "web" are names of packages in the tree, so both go as dependencies, even though
// "web" is asked for in a Python file and declared in a package.json.
TEST(CleanManifests, SortsDeduplicatesAndDropsOwnPackages) {
  TestTree t;
  t.write("packages/web/package.json",
          R"({"name": "web", "dependencies": {"lib-x": "workspace:*", "react": "1"}, "main": "./i.js"})");
  t.write("packages/lib/package.json", R"({"name": "lib-x", "dependencies": {"react": "1"}, "main": "i.js"})");
  // The two numpy lines differ only in version, which is not recorded, so they become exact
  // repeats and one remains.
  t.write("requirements.txt", "numpy\nnumpy==2\nweb\n");
  t.write("pyproject.toml", "[project]\nname = \"py-app\"\ndependencies = [\"numpy\"]\n");
  Manifests m = read_all(t.root());
  clean_manifests(m);
  // numpy and react each stay twice, because the same name in another manifest is no repeat.
  EXPECT_EQ(m.dependencies, (std::vector<DeclaredDependency>{
                                {"numpy", "pyproject.toml", "dependencies"},
                                {"numpy", "requirements.txt", "dependencies"},
                                {"react", "packages/lib/package.json", "dependencies"},
                                {"react", "packages/web/package.json", "dependencies"},
                            }));
  EXPECT_EQ(m.packages, (std::vector<std::string>{"lib-x", "py-app", "py_app", "web"}));
  EXPECT_EQ(m.entries, (std::vector<std::string>{"packages/lib/i.js", "packages/web/i.js"}));
}

// Capital "B" sorts before "a" because bytes are compared. The two entries for "a" in "y" keep
// their input order, 2 before 1, which shows that kind takes no part.
TEST(SortDeclaredDependencies, ByNameThenManifestAndStable) {
  std::vector<DeclaredDependency> deps = {
      {"b", "x", "1"}, {"a", "z", "1"}, {"a", "y", "2"}, {"a", "y", "1"}, {"B", "x", "1"},
  };
  sort_declared_dependencies(deps);
  EXPECT_EQ(deps, (std::vector<DeclaredDependency>{
                      {"B", "x", "1"}, {"a", "y", "2"}, {"a", "y", "1"}, {"a", "z", "1"}, {"b", "x", "1"}}));
}

// The inputs cover each way a name can end: extras, a blank, an operator, a marker or the end of
// the text. Those that start with an operator or a marker give an empty name.
TEST(RequirementName, TakesTheLeadingName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Django[argon2]>=4.2; python_version>'3.9'", "django"},
      {"my_pkg ==1.0", "my_pkg"},
      {"torch+cpu", "torch"},
      {"./local", "."},
      {"  Zope.Interface  ", "zope.interface"},
      {"", ""},
      {"; marker only", ""},
      {">=1.0", ""},
      {"\xC2\xA0spaced\xE2\x80\x83", "spaced"},  // Unicode blanks are trimmed
      {"caf\xC3\xA9-lib>=1", "caf\xC3\xA9-lib"},   // letters of any script
      {"naïve_ÄBC", "naïve_Äbc"},                // only ASCII letters are lowered
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(requirement_name(in), out) << in;
}

TEST(ManifestPaths, FolderAndJoin) {
  // An empty folder covers three situations: a manifest at the root, one outside it, and a bare
  // file name with no parent.
  EXPECT_EQ(manifest_folder("/r", "/r/package.json"), "");
  EXPECT_EQ(manifest_folder("/r", "/r/services/api/pyproject.toml"), "services/api");
  EXPECT_EQ(manifest_folder("/r", "/elsewhere/package.json"), "");
  EXPECT_EQ(manifest_folder("/r", "package.json"), "");
  EXPECT_EQ(join_to_folder("", "./a"), "a");
  // Repeated "./" prefixes are all removed, while the ".." in the next check stays unresolved.
  EXPECT_EQ(join_to_folder("pkg", "././a"), "pkg/a");
  EXPECT_EQ(join_to_folder("pkg", "../x"), "pkg/../x");
}

}  // namespace
}  // namespace gw::extract
