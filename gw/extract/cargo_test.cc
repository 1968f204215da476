#include "gw/extract/cargo.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"

namespace gw::extract {
void PrintTo(const CrateRoot& r, std::ostream* os) { *os << r.name << " @ " << r.path; }

namespace {

using core::testing::TestTree;

// Writes the files below `base` and interns every .rs path among them, as the walk would.
core::Interner write_and_intern(const TestTree& t, const std::string& base,
                                const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> sources;
  for (const auto& [path, text] : files) {
    t.write(base + path, text);
    if (path.ends_with(".rs")) sources.push_back(path);
  }
  std::sort(sources.begin(), sources.end());
  core::Interner interner(sources.size());
  for (const std::string& p : sources) interner.intern(p);
  return interner;
}

TEST(ReadCargoWorkspace, VirtualWorkspaceWithMemberGlobs) {
  TestTree t;
  // A crate beside the repository, which a member path climbs out to.
  t.write("outside/Cargo.toml", "[package]\nname = \"evil\"\n");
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
                                    {"core", "crates/core/src/main.rs"},  // recorded once, as the library
                                    {"core__tests_it", "crates/core/tests/it.rs"}}));
}

TEST(ReadCargoWorkspace, ManifestsThatAreNoFilesAreSkipped) {
  TestTree t;
  core::Interner files = write_and_intern(t, "", {{"src/lib.rs", ""}, {"a/src/lib.rs", ""}});
  t.fifo("Cargo.toml");
  t.fifo("a/Cargo.toml");
  EXPECT_TRUE(read_cargo_workspace(t.root(), files).empty());
  EXPECT_TRUE(read_cargo_workspace(t / "missing", files).empty());
}

TEST(ModuleFiles, ModuleDirFindModFileAndTargetFolders) {
  const std::pair<const char*, const char*> dirs[] = {
      {"src/lib.rs", "src"}, {"src/net.rs", "src/net"}, {"src/net/mod.rs", "src/net"},
      {"build.rs", "build"}, {"main.rs", ""},           {"src/weird", "src/weird"},
  };
  for (const auto& [path, dir] : dirs) EXPECT_EQ(module_dir(path), dir) << path;

  core::Interner both;
  for (const char* p : {"src/net.rs", "src/net/mod.rs", "top/mod.rs"}) both.intern(p);
  EXPECT_EQ(find_mod_file(both, "src", "net"), both.get("src/net.rs"));
  EXPECT_EQ(find_mod_file(both, "", "top"), both.get("top/mod.rs"));
  EXPECT_EQ(find_mod_file(both, "src", "missing"), std::nullopt);
  core::Interner only_mod;
  only_mod.intern("src/net/mod.rs");
  EXPECT_EQ(find_mod_file(only_mod, "src", "net"), only_mod.get("src/net/mod.rs"));

  core::Interner files;
  for (const char* p : {"tests/a.rs", "tests/common/mod.rs", "tests/b.py", "tests/z.rs", "testsx/c.rs"}) {
    files.intern(p);
  }
  EXPECT_EQ(rust_files_in_folder(files, "tests/"), (std::vector<std::string_view>{"tests/a.rs", "tests/z.rs"}));
}

}  // namespace
}  // namespace gw::extract
