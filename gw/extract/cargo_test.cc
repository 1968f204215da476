/*
 * Runs the workspace reader on small trees built for the purpose, and the module file lookups on
 * bare lists of interned paths. In a workspace test the helper writes manifests and sources to
 * disk, interns the .rs paths and returns the interner, which goes to read_cargo_workspace
 * together with the root folder. Manifests are never interned, so their content can come from disk
 * alone. Results are compared as whole vectors, so a change in the order of roots fails a test
 * just as a missing root does.
 */
#include "gw/extract/cargo.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"
#include "gw/extract/resolve.h"

namespace gw::extract {
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CrateRoot and outside the unnamed one below. Without it a failed comparison would print the raw
// bytes of the struct instead of name and path.
void PrintTo(const CrateRoot& r, std::ostream* os) { *os << r.name << " @ " << r.path; }

namespace {

using core::testing::TestTree;

// Writes the files below `base` and interns every .rs path among them, as the walk would.
core::Interner write_and_intern(const TestTree& t, const std::string& base,
                                const std::vector<std::pair<std::string, std::string>>& files) {
  // Paths are kept without `base`, since interned paths are relative to the repository root. With
  // base "repo/", the file written to "repo/extra/src/lib.rs" is interned as "extra/src/lib.rs".
  std::vector<std::string> sources;
  for (const auto& [path, text] : files) {
    t.write(base + path, text);
    if (path.ends_with(".rs")) sources.push_back(path);
  }
  // Ids follow the order of interning, so sorting ties them to path order instead of the order in
  // which a case lists its files. A case that lists src/bin/z.rs before src/bin/tool/main.rs still
  // interns the tool first.
  std::sort(sources.begin(), sources.end());
  core::Interner interner(sources.size());
  for (const std::string& p : sources) interner.intern(p);
  return interner;
}

// Covers how member entries are expanded and which of them are dropped. crates/a is matched by two
// globs and tools/cli is named twice, yet their roots are expected once; the entry 7 is no string
// and gives nothing. crates/broken has a table header that is not closed and crates/nameless has
// no package name, so neither yields a root although both have a src/lib.rs.
TEST(ReadCargoWorkspace, VirtualWorkspaceWithMemberGlobs) {
  TestTree t;
  // A crate beside the repository, which a member path climbs out to.
  t.write("outside/Cargo.toml", "[package]\nname = \"evil\"\n");
  // The repository has its own outside/src/lib.rs on purpose. If "../outside" were followed, or
  // cut down to "outside" after its manifest was read, that interned path would match and a crate
  // named "evil" would appear in the result.
  core::Interner files = write_and_intern(
      t, "repo/",
      {{"Cargo.toml",
        "[workspace]\nmembers = [\"crates/*\", \"tools/cli\", \"../outside\", \"/abs\", \"crates/a*\", 7, "
        "\"./tools/cli\"]\n"},
       {"crates/a/Cargo.toml", "[package]\nname = \"a-lib\"\n"},
       {"crates/a/src/lib.rs", ""},
       {"crates/a/src/main.rs", ""},
       {"crates/a/src/net.rs", ""},
       {"crates/a/tests/it-works.rs", ""},
       {"crates/a/tests/common/mod.rs", ""},
       {"crates/a/benches/speed.rs", ""},
       {"crates/a/examples/demo.rs", ""},
       {"crates/b/Cargo.toml",
        "[package]\nname = \"b\"\n[lib]\npath = \"src/b.rs\"\n[[bin]]\nname = \"tool\"\npath = \"src/bin/tool.rs\"\n"
        "[[bin]]\nname = \"nopath\"\n"},
       {"crates/b/src/b.rs", ""},
       {"crates/b/src/bin/tool.rs", ""},
       {"crates/readme.txt", ""},
       {"crates/broken/Cargo.toml", "[package\nname = \"broken\"\n"},
       {"crates/broken/src/lib.rs", ""},
       {"crates/nameless/Cargo.toml", "[package]\nversion = \"1.0.0\"\n"},
       {"crates/nameless/src/lib.rs", ""},
       {"tools/cli/Cargo.toml", "[package]\nname = \"cli\"\n"},
       {"tools/cli/src/main.rs", ""},
       {"extra/Cargo.toml", "[package]\nname = \"extra\"\n"},  // not a member: found through its files
       {"extra/src/deep/x/lib.rs", ""},
       {"extra/src/lib.rs", ""},
       {"outside/src/lib.rs", ""}});  // inside the repository, with no Cargo.toml of its own

  // Crates come in the order of their folders, so extra, which is no member, stands before
  // tools/cli. src/bin/tool.rs is both declared and found in src/bin but is listed once, and the
  // binary "nopath" is dropped because no file fits its name. tests/common/mod.rs and
  // extra/src/deep/x/lib.rs are no roots: the first is neither directly in tests/ nor a main.rs,
  // the second is not at src/lib.rs.
  EXPECT_EQ(read_cargo_workspace(t / "repo", files),
            (std::vector<CrateRoot>{{"a_lib", "crates/a/src/lib.rs"},
                                    {"a_lib__bin", "crates/a/src/main.rs"},
                                    {"a_lib__tests_it_works", "crates/a/tests/it-works.rs"},
                                    {"a_lib__benches_speed", "crates/a/benches/speed.rs"},
                                    {"a_lib__examples_demo", "crates/a/examples/demo.rs"},
                                    {"b", "crates/b/src/b.rs"},
                                    {"b__bin", "crates/b/src/bin/tool.rs"},
                                    {"extra", "extra/src/lib.rs"},
                                    {"cli__bin", "tools/cli/src/main.rs"}}));
}

// One manifest is both package and workspace here, so the root folder is a crate next to its
// member. Target folders belong to the crate whose manifest lies beside them: tests/smoke.rs goes
// to my_app and crates/core/tests/it.rs to core.
TEST(ReadCargoWorkspace, RootPackageAndSharedRoots) {
  TestTree t;
  core::Interner files = write_and_intern(
      t, "",
      {{"Cargo.toml", "[package]\nname = \"my-app\"\n[workspace]\nmembers = [\"crates/*\"]\n"},
       {"src/lib.rs", ""},
       {"src/main.rs", ""},
       {"tests/smoke.rs", ""},
       {"build.rs", ""},
       {"crates/core/Cargo.toml", "[package]\nname = \"core\"\n[lib]\npath = \"src/main.rs\"\n"},
       {"crates/core/src/main.rs", ""},
       {"crates/core/tests/it.rs", ""}});
  EXPECT_EQ(read_cargo_workspace(t.root(), files),
            (std::vector<CrateRoot>{{"my_app", "src/lib.rs"},
                                    {"my_app__bin", "src/main.rs"},
                                    {"my_app__tests_smoke", "tests/smoke.rs"},
                                    {"my_app__build", "build.rs"},
                                    {"core", "crates/core/src/main.rs"},  // recorded once, as the library
                                    {"core__tests_it", "crates/core/tests/it.rs"}}));
}

// Targets that a manifest declares with a path, and the build script. Each
// case is one crate, my-pkg, in the folder pkg/ of a workspace.
TEST(ReadCargoWorkspace, DeclaredTargetsAndBuildScript) {
  // One row of the table below. `package` and `manifest` are appended as they stand to a [package]
  // table that already holds the name, so the keys in `package` must end with a newline or they
  // would run into the text that follows.
  struct Case {
    const char* what;
    const char* package;   // more keys of [package]
    const char* manifest;  // the tables after [package]
    std::vector<std::string> files;  // below pkg/
    // Paths here start at the repository root and not at pkg/, unlike those in `files`. An empty
    // list means that the crate yields no roots.
    std::vector<CrateRoot> roots;
  };
  // Many rows hold a decoy file that must stay out of the result. With build = "gone.rs" a
  // build.rs is present, yet no script is expected, because a named script that is missing does
  // not fall back to the default; a value of another type, such as an array, does. A bench whose
  // name is absent, 7 or "" takes its file stem, so perf/copy-fast.rs becomes copy_fast. Discovery
  // goes one folder deep: src/bin/tool/main.rs counts, src/bin/deep/x/main.rs does not.
  const Case cases[] = {
      {"test with a name", "", "[[test]]\nname = \"net-io\"\npath = \"integration/net.rs\"\n",
       {"src/lib.rs", "integration/net.rs"},
       {{"my_pkg", "pkg/src/lib.rs"}, {"my_pkg__tests_net_io", "pkg/integration/net.rs"}}},
      {"bench without a usable name takes the file stem", "",
       "[[bench]]\npath = \"perf/copy-fast.rs\"\nharness = false\n[[bench]]\nname = 7\npath = \"perf/odd.rs\"\n"
       "[[bench]]\nname = \"\"\npath = \"perf/blank.rs\"\n",
       {"perf/copy-fast.rs", "perf/odd.rs", "perf/blank.rs"},
       {{"my_pkg__benches_copy_fast", "pkg/perf/copy-fast.rs"},
        {"my_pkg__benches_odd", "pkg/perf/odd.rs"},
        {"my_pkg__benches_blank", "pkg/perf/blank.rs"}}},
      {"examples beside the manifest of a package without a library", "",
       "[[example]]\nname = \"tinyhttp\"\npath = \"tinyhttp.rs\"\n"
       "[[example]]\nname = \"chat\"\npath = \"./chat/main.rs\"\n"
       "[[example]]\npath = \"../shared/demo.rs\"\n",
       {"tinyhttp.rs", "chat/main.rs", "chat/room.rs", "../shared/demo.rs"},
       {{"my_pkg__examples_tinyhttp", "pkg/tinyhttp.rs"},
        {"my_pkg__examples_chat", "pkg/chat/main.rs"},
        {"my_pkg__examples_demo", "shared/demo.rs"}}},
      {"kinds in the order tests, benches, examples, whatever the manifest's order", "",
       "[[example]]\npath = \"e.rs\"\n[[bench]]\npath = \"b.rs\"\n[[test]]\npath = \"t.rs\"\n",
       {"e.rs", "b.rs", "t.rs"},
       {{"my_pkg__tests_t", "pkg/t.rs"}, {"my_pkg__benches_b", "pkg/b.rs"}, {"my_pkg__examples_e", "pkg/e.rs"}}},
      {"a path not interned, a table without a path, an entry that is no table", "",
       "test = [\"x\", 1]\n[[bench]]\nname = \"gone\"\npath = \"gone.rs\"\n[[example]]\nname = \"nopath\"\n",
       {"examples/nopath.rs"},
       {{"my_pkg__examples_nopath", "pkg/examples/nopath.rs"}}},
      {"a path taken by the library, a binary or an earlier target is not taken again", "",
       "[[bin]]\npath = \"src/tool.rs\"\n[[test]]\npath = \"src/lib.rs\"\n[[test]]\npath = \"src/tool.rs\"\n"
       "[[test]]\nname = \"first\"\npath = \"both.rs\"\n[[example]]\nname = \"second\"\npath = \"both.rs\"\n",
       {"src/lib.rs", "src/tool.rs", "both.rs"},
       {{"my_pkg", "pkg/src/lib.rs"}, {"my_pkg__bin", "pkg/src/tool.rs"}, {"my_pkg__tests_first", "pkg/both.rs"}}},
      {"a declared target in a target folder keeps its declared name", "",
       "[[test]]\nname = \"alpha\"\npath = \"tests/a.rs\"\n", {"tests/a.rs", "tests/b.rs"},
       {{"my_pkg__tests_alpha", "pkg/tests/a.rs"}, {"my_pkg__tests_b", "pkg/tests/b.rs"}}},
      {"build.rs by default, after the target folders", "", "", {"build.rs", "examples/x.rs"},
       {{"my_pkg__examples_x", "pkg/examples/x.rs"}, {"my_pkg__build", "pkg/build.rs"}}},
      {"package.build names the script", "build = \"tools/gen.rs\"\n", "", {"build.rs", "tools/gen.rs"},
       {{"my_pkg__build", "pkg/tools/gen.rs"}}},
      {"package.build = true is build.rs", "build = true\n", "", {"build.rs"}, {{"my_pkg__build", "pkg/build.rs"}}},
      {"package.build of another type is build.rs", "build = [\"a.rs\"]\n", "", {"build.rs", "a.rs"},
       {{"my_pkg__build", "pkg/build.rs"}}},
      {"package.build = false: no script", "build = false\n", "", {"build.rs"}, {}},
      {"package.build naming a file not interned: no script", "build = \"gone.rs\"\n", "", {"build.rs"}, {}},
      {"build.rs taken by a binary", "", "[[bin]]\npath = \"build.rs\"\n", {"build.rs"},
       {{"my_pkg__bin", "pkg/build.rs"}}},
      {"programs in src/bin are binaries, after src/main.rs", "", "",
       {"src/main.rs", "src/bin/z.rs", "src/bin/tool/main.rs", "src/bin/tool/util.rs", "src/bin/deep/x/main.rs"},
       {{"my_pkg__bin", "pkg/src/main.rs"},
        {"my_pkg__bin", "pkg/src/bin/tool/main.rs"},
        {"my_pkg__bin", "pkg/src/bin/z.rs"}}},
      {"a binary named without a path lies in src/bin", "autobins = false\n",
       "[[bin]]\nname = \"one\"\n[[bin]]\nname = \"two\"\n[[bin]]\nname = \"gone\"\n",
       {"src/bin/one.rs", "src/bin/two/main.rs", "src/bin/other.rs"},
       {{"my_pkg__bin", "pkg/src/bin/one.rs"}, {"my_pkg__bin", "pkg/src/bin/two/main.rs"}}},
      {"a binary named like the package without a path is src/main.rs", "autobins = false\n",
       "[[bin]]\nname = \"my-pkg\"\n", {"src/main.rs", "src/bin/my-pkg.rs"}, {{"my_pkg__bin", "pkg/src/main.rs"}}},
      {"autobins = false: only declared binaries, src/main.rs too", "autobins = false\n",
       "[[bin]]\nname = \"cli\"\npath = \"src/cli.rs\"\n", {"src/main.rs", "src/cli.rs", "src/bin/a.rs"},
       {{"my_pkg__bin", "pkg/src/cli.rs"}}},
      {"a folder with main.rs is a target of its kind", "", "",
       {"tests/a.rs", "tests/slow-tests/main.rs", "tests/slow-tests/support.rs", "tests/common/mod.rs",
        "tests/deep/er/main.rs", "benches/speed/main.rs", "examples/demo/main.rs"},
       {{"my_pkg__tests_a", "pkg/tests/a.rs"},
        {"my_pkg__tests_slow_tests", "pkg/tests/slow-tests/main.rs"},
        {"my_pkg__benches_speed", "pkg/benches/speed/main.rs"},
        {"my_pkg__examples_demo", "pkg/examples/demo/main.rs"}}},
      {"autotests = false: only declared tests", "autotests = false\n",
       "[[test]]\nname = \"coretests\"\npath = \"tests/lib.rs\"\n",
       {"tests/lib.rs", "tests/any.rs", "tests/x/main.rs", "benches/b.rs"},
       {{"my_pkg__tests_coretests", "pkg/tests/lib.rs"}, {"my_pkg__benches_b", "pkg/benches/b.rs"}}},
      {"tests named without a path, with discovery off", "autotests = false\n",
       "[[test]]\nname = \"net\"\n[[test]]\nname = \"deep\"\n", {"tests/net.rs", "tests/deep/main.rs", "tests/z.rs"},
       {{"my_pkg__tests_net", "pkg/tests/net.rs"}, {"my_pkg__tests_deep", "pkg/tests/deep/main.rs"}}},
      {"autobenches = false and autoexamples = false", "autobenches = false\nautoexamples = false\n", "",
       {"tests/t.rs", "benches/b.rs", "benches/c/main.rs", "examples/e.rs"}, {{"my_pkg__tests_t", "pkg/tests/t.rs"}}},
      {"an auto key that is no boolean leaves discovery on", "autotests = \"no\"\nautobins = 0\n", "",
       {"tests/t.rs", "src/bin/b.rs"}, {{"my_pkg__bin", "pkg/src/bin/b.rs"}, {"my_pkg__tests_t", "pkg/tests/t.rs"}}},
  };
  for (const Case& c : cases) {
    // The package text begins as a std::string because two character pointers cannot be joined
    // with +.
    std::vector<std::pair<std::string, std::string>> files{
        {"Cargo.toml", "[workspace]\nmembers = [\"pkg\"]\n"},
        {"pkg/Cargo.toml", std::string("[package]\nname = \"my-pkg\"\n") + c.package + c.manifest}};
    // Normalizing lets a case place a file outside the crate: "pkg/../shared/demo.rs" becomes
    // "shared/demo.rs", the form in which the walk would intern it and the expected root names it.
    for (const std::string& f : c.files) files.emplace_back(normalize_path("pkg/" + f), "");
    // A new tree for each case keeps the files of one from being discovered in the next.
    TestTree t;
    // The files are on disk before the workspace is read, because arguments are evaluated before
    // the call. EXPECT_EQ lets the remaining cases run after a failure, and `what` tells which one
    // failed.
    EXPECT_EQ(read_cargo_workspace(t.root(), write_and_intern(t, "", files)), c.roots) << c.what;
  }
}

// Opening a named pipe for reading normally blocks until a writer appears, so a reader that opened
// these manifests without looking at the file type would hang here instead of failing.
TEST(ReadCargoWorkspace, ManifestsThatAreNoFilesAreSkipped) {
  TestTree t;
  // Both library files are interned, so either manifest would give a root if it could be read. The
  // empty result therefore comes from the manifests and not from a lack of sources.
  core::Interner files = write_and_intern(t, "", {{"src/lib.rs", ""}, {"a/src/lib.rs", ""}});
  t.fifo("Cargo.toml");
  t.fifo("a/Cargo.toml");
  EXPECT_TRUE(read_cargo_workspace(t.root(), files).empty());
  // A root folder that does not exist gives an empty list, even though the interner still knows
  // source paths.
  EXPECT_TRUE(read_cargo_workspace(t / "missing", files).empty());
}

TEST(ModuleFiles, ModuleDirFindModFileAndTargetFolders) {
  // lib.rs, main.rs and mod.rs keep their children in their own folder, while another file uses a
  // folder named after its stem, build.rs included. main.rs at the top gives the empty string, and
  // a path without the .rs ending comes back unchanged.
  const std::pair<const char*, const char*> dirs[] = {
      {"src/lib.rs", "src"}, {"src/net.rs", "src/net"}, {"src/net/mod.rs", "src/net"},
      {"build.rs", "build"}, {"main.rs", ""},           {"src/weird", "src/weird"},
  };
  for (const auto& [path, dir] : dirs) EXPECT_EQ(module_dir(path), dir) << path;

  // Both possible files of `net` are present, so the first lookup shows that net.rs wins over
  // net/mod.rs.
  core::Interner both;
  for (const char* p : {"src/net.rs", "src/net/mod.rs", "top/mod.rs"}) both.intern(p);
  EXPECT_EQ(find_mod_file(both, "src", "net"), both.get("src/net.rs"));
  // An empty folder must not leave a leading slash: the path looked up is "top/mod.rs", not
  // "/top/mod.rs".
  EXPECT_EQ(find_mod_file(both, "", "top"), both.get("top/mod.rs"));
  EXPECT_EQ(find_mod_file(both, "src", "missing"), std::nullopt);
  // With no src/net.rs interned, the same lookup has to fall through to the mod.rs form.
  core::Interner only_mod;
  only_mod.intern("src/net/mod.rs");
  EXPECT_EQ(find_mod_file(only_mod, "src", "net"), only_mod.get("src/net/mod.rs"));

  // The paths left out each miss one condition: tests/common/mod.rs lies a level deeper,
  // tests/b.py has another ending, and testsx/c.rs matches "tests" but not "tests/", which is why
  // the prefix must end in a slash.
  core::Interner files;
  for (const char* p : {"tests/a.rs", "tests/common/mod.rs", "tests/b.py", "tests/z.rs", "testsx/c.rs"}) {
    files.intern(p);
  }
  EXPECT_EQ(rust_files_in_folder(files, "tests/"), (std::vector<std::string_view>{"tests/a.rs", "tests/z.rs"}));
}

}  // namespace
}  // namespace gw::extract
