#include "gw/extract/resolve.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"
#include "gw/extract/interner_testing.h"
#include "gw/extract/walk.h"

namespace gw::extract {
namespace {

using core::testing::TestTree;

std::string describe(const core::Interner& files, const JsResolution& r) {
  switch (r.kind) {
    case ResolutionKind::Resolved:
      return "resolved " + std::string(files.text(r.target));
    case ResolutionKind::Unresolved:
      return "unresolved " + std::to_string(r.reason);
    case ResolutionKind::External:
      return "external";
  }
  return "?";
}

TEST(PathText, JoinNormalizeStripExtensionAndFolder) {
  const std::tuple<const char*, const char*, bool> normalized[] = {
      {"a/./b/../c", "a/c", false}, {"../x", "x", true},  {"/abs/p", "abs/p", false}, {"a/../..", "", true},
      {"a//b/", "a/b", false},      {"", "", false},      {".", "", false},           {"src/日本/x", "src/日本/x", false},
      {"a/../b/..", "", false},
  };
  for (const auto& [in, out, climbs] : normalized) {
    bool climbed = !climbs;
    EXPECT_EQ(normalize_path(in, &climbed), out) << in;
    EXPECT_EQ(climbed, climbs) << in;
  }

  const std::tuple<const char*, const char*, const char*> joined[] = {
      {"src/", "./x", "src/x"}, {"", "../x", "../x"}, {"a", ".", "a/."}, {"a//", "././b", "a/b"}, {"", "", ""},
      {"a", "../b", "a/../b"},
  };
  for (const auto& [folder, text, out] : joined) EXPECT_EQ(join_path(folder, text), out) << folder << " + " << text;

  const std::pair<const char*, std::optional<std::string_view>> stripped[] = {
      {"src/a.d.ts", "src/a.d"}, {"src/a", std::nullopt}, {"a.b/c", std::nullopt}, {"src/.env", "src/"},
      {".env", ""},              {"a.ts", "a"},
  };
  for (const auto& [in, out] : stripped) EXPECT_EQ(strip_extension(in), out) << in;

  const std::pair<const char*, const char*> folders[] = {
      {"src/lib/a.rs", "src/lib"}, {"a.ts", ""}, {"", ""}, {"a/", "a"}, {"/x", ""},
  };
  for (const auto& [in, out] : folders) EXPECT_EQ(folder_of(in), out) << in;
}

TEST(ResolveSpecifier, ExactThenExtensionThenScriptStemThenIndex) {
  struct Case {
    std::vector<std::string> files;
    const char* candidate;
    const char* expected;  // nullptr: not found
  };
  const Case cases[] = {
      {{"src/a.ts", "src/a/index.ts"}, "src/a", "src/a.ts"},
      {{"src/a.js", "src/a.ts"}, "src/a", "src/a.ts"},     // ts is probed before js
      {{"src/a.js", "src/a.ts"}, "src/a.mjs", "src/a.js"},  // stem: lowest id in path order
      {{"src/a.ts"}, "src/a.js", "src/a.ts"},
      {{"src/a.ts"}, "src/a.ts", "src/a.ts"},
      {{"src/a.ts"}, "src/a.css", nullptr},  // only a script extension is dropped
      {{"src/a.ts", "src/a.b.ts"}, "src/a.b", "src/a.b.ts"},
      {{"src/a.b.ts"}, "src/a.b", "src/a.b.ts"},
      {{"src/a.ts"}, "src/a.b", nullptr},
      {{"src/sse.ts", "src/sse.types.ts"}, "src/sse.types", "src/sse.types.ts"},
      {{"src/sse.ts"}, "src/sse.types", nullptr},
      {{"src/data.js"}, "src/data.json", nullptr},
      {{"src/index.tsx"}, "src/index.scss", nullptr},
      {{"src/a.py", "src/a.ts"}, "src/a.js", "src/a.ts"},  // the stem finds script files only
      {{"src/a.js.ts", "src/a.ts"}, "src/a.js", "src/a.js.ts"},  // an appended extension before the stem
      {{"src/comp/index.tsx"}, "src/comp", "src/comp/index.tsx"},
      {{"src/comp/index.tsx"}, "src/comp/", nullptr},
      {{"src/m.mts", "src/m/index.js"}, "src/m", "src/m.mts"},
      {{"src/c/index.cjs"}, "src/c", "src/c/index.cjs"},
      {{"lib/x.rs"}, "lib/x", nullptr},  // no probe for Rust or Python
      {{"lib/x.rs"}, "lib/x.rs", "lib/x.rs"},
      {{"src/a.ts"}, "", nullptr},
      {{"src/a.ts"}, "src/b", nullptr},
  };
  for (const Case& c : cases) {
    core::Interner files = intern_sorted(c.files);
    PathIndex index = build_path_index(files);
    std::optional<FileId> got = resolve_specifier(index, c.candidate);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got) << c.candidate << " found " << files.text(*got);
    } else {
      ASSERT_TRUE(got) << c.candidate;
      EXPECT_EQ(files.text(*got), c.expected) << c.candidate;
    }
  }
}

class ResolveJsImport : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = intern_sorted({"src/app.ts", "src/button.tsx", "src/util/index.ts", "src/lib/a.ts", "lib/shared.ts",
                            "packages/ui/src/index.ts", "packages/ui/button.ts", "packages/ui-kit/x.ts",
                            "packages/app/other.ts", "src/self.ts", "types/global.ts", "src/old.js", "src/q.ts",
                            "src/q?a=1.ts"});
    index_ = build_path_index(files_);
    index_.packages = {
        {"ui", "packages/ui", {"packages/ui/src/index", "packages/ui/index", "packages/ui/src/main"}},
        {"ui-kit", "packages/ui-kit", {"packages/ui-kit/src/index"}},
        {"app", "packages/app", {"packages/app/src/index"}},
        {"empty", "packages/empty", {"packages/empty/dist/index.js", "packages/empty/src/index"}},
    };
    sort_packages_by_name_length(index_.packages);
  }

  struct Case {
    const char* importer;
    const char* specifier;
    const char* expected;
  };
  void check(const TsConfig& config, std::initializer_list<Case> cases) const {
    for (const Case& c : cases) {
      EXPECT_EQ(describe(files_, resolve_js_import(index_, config, c.importer, c.specifier)), c.expected)
          << c.importer << " imports '" << c.specifier << "'";
    }
  }

  core::Interner files_;
  PathIndex index_;
};

TEST_F(ResolveJsImport, WithoutConfiguration) {
  check({}, {
                {"src/app.ts", "./button", "resolved src/button.tsx"},
                {"src/app.ts", "./button.js", "resolved src/button.tsx"},  // a .js specifier naming a .ts file
                {"src/app.ts", "./util", "resolved src/util/index.ts"},
                {"src/app.ts", "./util/", "resolved src/util/index.ts"},  // the slash is normalised away
                {"src/app.ts", "../lib/shared", "resolved lib/shared.ts"},
                {"src/app.ts", "../../../lib/shared", "resolved lib/shared.ts"},  // never above the root
                {"src/app.ts", "./old", "resolved src/old.js"},
                {"src/app.ts", "./missing", "unresolved 1"},
                {"src/app.ts", "", "unresolved 2"},
                {"src/self.ts", "./self", "resolved src/self.ts"},
                {"src/self.ts", "./self.js", "resolved src/self.ts"},
                {"src/self.ts", "./self.types", "unresolved 1"},  // never the importer through a foreign stem
                {"src/app.ts", "./app.css", "external"},          // assets are no graph files
                {"src/app.ts", "./styles/index.SCSS", "external"},
                {"src/app.ts", "../assets/logo.svg?raw", "external"},
                {"src/app.ts", "./data.json", "external"},
                {"src/app.ts", "./README.md", "external"},
                {"src/app.ts", "./fonts/a.woff2", "external"},
                {"src/app.ts", "./button.worker", "unresolved 1"},  // not an asset extension
                // A bundler's query or fragment is no part of the path.
                {"src/app.ts", "./button.tsx?worker", "resolved src/button.tsx"},
                {"src/app.ts", "../lib/shared.ts?worker&inline", "resolved lib/shared.ts"},
                {"src/app.ts", "./old.js?url", "resolved src/old.js"},
                {"src/app.ts", "./util?raw", "resolved src/util/index.ts"},
                {"src/app.ts", "./button#part", "resolved src/button.tsx"},
                {"src/app.ts", "./q?a=1#b?c", "resolved src/q.ts"},  // cut at the first '?' or '#'
                {"src/app.ts", "./q?a=1", "resolved src/q?a=1.ts"},  // a file so named is found whole first
                {"src/app.ts", "./data.json?raw", "external"},
                {"src/app.ts", "./logo.svg#icon", "external"},
                {"src/app.ts", "./logo.svg?x=/y", "external"},
                {"src/app.ts", "./missing.js?worker", "unresolved 1"},
                {"src/app.ts", "/src/button?raw", "external"},  // root-relative: taken whole
                {"src/app.ts", "/src/button", "resolved src/button.tsx"},  // root-relative
                {"src/app.ts", "/nowhere", "external"},
                {"src/app.ts", "src/button", "external"},  // no baseUrl: bare names are packages
                {"src/app.ts", "ui", "resolved packages/ui/src/index.ts"},
                {"src/app.ts", "ui/button", "resolved packages/ui/button.ts"},
                {"src/app.ts", "ui/missing", "external"},
                {"src/app.ts", "ui-kit/x", "resolved packages/ui-kit/x.ts"},  // the longer name first
                {"src/app.ts", "empty", "external"},  // no entry of the package exists
                {"src/app.ts", "react", "external"},
                {"src/app.ts", "node:fs", "external"},
                {"app.ts", "./src/app", "resolved src/app.ts"},  // importer in the root
                // An importer's folder that is not written plainly is normalised too.
                {"./src/app.ts", "./button", "resolved src/button.tsx"},
                {"src/./x/../app.ts", "./button", "resolved src/button.tsx"},
                {"src//app.ts", "../lib/shared", "resolved lib/shared.ts"},
                {"/src/app.ts", "./button", "resolved src/button.tsx"},
                {"src/.cache/app.ts", "../button", "resolved src/button.tsx"},
            });
}

TEST_F(ResolveJsImport, WithPathsAndBaseUrl) {
  TsConfig config;
  config.base_url = "";
  config.paths = {{"@/*", {"src/*"}},
                  {"app/*", {"src/*"}},
                  {"exact", {"src/button"}},
                  {"multi/*", {"nowhere/*", "types/*"}},
                  {"~*", {"./src/*.ts"}}};
  check(config, {
                    {"src/app.ts", "@/lib/a", "resolved src/lib/a.ts"},
                    {"src/app.ts", "@/button.js", "resolved src/button.tsx"},
                    {"src/app.ts", "exact", "resolved src/button.tsx"},
                    {"src/app.ts", "exact/more", "external"},  // no '*': the whole text must match
                    {"src/app.ts", "multi/global", "resolved types/global.ts"},  // targets in order
                    {"src/app.ts", "~lib/a", "resolved src/lib/a.ts"},
                    // A matching pattern that names no file leaves the import
                    // broken: neither a package nor baseUrl is tried after it.
                    {"src/app.ts", "app/other", "unresolved 1"},
                    {"src/app.ts", "@/missing", "unresolved 1"},
                    {"src/app.ts", "multi/missing", "unresolved 1"},
                    {"src/app.ts", "@/logo.svg", "external"},  // an asset, as for a relative import
                    {"src/app.ts", "ui", "resolved packages/ui/src/index.ts"},  // no pattern matches
                    {"src/app.ts", "lib/shared", "resolved lib/shared.ts"},  // baseUrl
                    {"src/app.ts", "/lib/shared", "resolved lib/shared.ts"},
                    {"src/app.ts", "./missing", "unresolved 1"},  // relative specifiers never fall through
                });
}

TEST_F(ResolveJsImport, CatchAllPatternLeavesPackagesAndExternals) {
  TsConfig config;
  config.base_url = "";
  config.paths = {{"*", {"./src/*"}}};
  check(config, {
                    {"src/app.ts", "button", "resolved src/button.tsx"},
                    {"src/app.ts", "ui", "resolved packages/ui/src/index.ts"},
                    {"src/app.ts", "react", "external"},
                    {"src/app.ts", "lib/shared", "resolved lib/shared.ts"},
                });
  // Beside a named pattern that matches too, the catch-all does not save a typo.
  config.paths = {{"*", {"./src/*"}}, {"@lib/*", {"lib/*"}}};
  check(config, {
                    {"src/app.ts", "@lib/shared", "resolved lib/shared.ts"},
                    {"src/app.ts", "@lib/typo", "unresolved 1"},
                    {"src/app.ts", "react", "external"},
                });
}

TEST_F(ResolveJsImport, PatternsOfASubfolderConfig) {
  TsConfig config;
  config.base_url = "src";
  config.paths = {{"#lib/*", {"../lib/*"}}};
  check(config, {
                    {"src/app.ts", "#lib/shared", "resolved lib/shared.ts"},
                    {"src/app.ts", "button", "resolved src/button.tsx"},
                    {"src/app.ts", "shared", "external"},
                });
}

// A repository on disk, resolved as the extraction resolves it: its walked
// files, the packages of its package.json files (longest name first) and the
// package.json files of the walked folders.
class DiskRepository {
 public:
  explicit DiskRepository(const TestTree& t) {
    std::vector<std::string> package_folders;
    std::vector<std::string> paths;
    for (WalkedFile& w : walk_sources(t.root(), &package_folders)) paths.push_back(std::move(w.path));
    files_ = intern_sorted(paths);
    index_ = build_path_index(files_);
    read_package_entries(t.root(), t.root(), 0, index_.packages);
    sort_packages_by_name_length(index_.packages);
    folders_ = FolderPackages(t.root(), package_folders, nullptr);
  }

  std::string resolve(std::string_view importer, std::string_view s) {
    return describe(files_, resolve_js_import(index_, {}, importer, s, &folders_));
  }

 private:
  core::Interner files_;
  PathIndex index_;
  FolderPackages folders_;
};

// A relative import of a folder that holds a package.json finds the file its
// "main" names, then the folder's index file, as require and the bundlers do;
// the folder's "exports" plays no part.
TEST(ResolveJsImportOnDisk, FolderWithItsOwnPackageJson) {
  TestTree t;
  const std::pair<const char*, const char*> files[] = {
      {"main.ts", ""},
      {"bar/package.json", R"({"main": "../lib/bar.js"})"},
      {"lib/bar.ts", ""},
      {"pkg/package.json", R"({"name": "pkg", "main": "./lib/entry"})"},
      {"pkg/lib/entry.ts", ""},
      {"pkg/index.ts", ""},
      {"pkg/a.js", ""},
      {"pkg/test/x.js", ""},
      {"plain/package.json", R"({"name": "plain"})"},
      {"plain/index.ts", ""},
      {"gone/package.json", R"({"main": "dist/gone.js"})"},
      {"gone/index.js", ""},
      {"exp/package.json", R"({"exports": "./e.js", "main": "m.js"})"},
      {"exp/e.ts", ""},
      {"exp/m.ts", ""},
      {"only-exports/package.json", R"({"exports": {".": "./e.js"}})"},
      {"only-exports/e.ts", ""},
      {"climb/package.json", R"({"main": "../../../outside.js"})"},
      {"climb/index.ts", ""},
      {"broken/package.json", "{ main: "},
      {"broken/index.ts", ""},
      {"twin.ts", ""},
      {"twin/package.json", R"({"main": "inner.js"})"},
      {"twin/inner.ts", ""},
      {"to-folder/package.json", R"({"main": "lib"})"},
      {"to-folder/lib/index.ts", ""},
      {"a/b/c/d/e/f/package.json", R"({"main": "src/x.js"})"},
      {"a/b/c/d/e/f/src/x.ts", ""},
  };
  for (const auto& [path, text] : files) t.write(path, text);
  t.symlink((t / "bar/package.json").string(), "linked/package.json");
  t.write("linked/index.ts");
  DiskRepository repo(t);
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"main.ts", "./bar", "resolved lib/bar.ts"},
      {"pkg/test/x.js", "..", "resolved pkg/lib/entry.ts"},  // main before index
      {"pkg/a.js", "./", "resolved pkg/lib/entry.ts"},
      {"main.ts", "./plain", "resolved plain/index.ts"},  // no main
      {"main.ts", "./gone", "resolved gone/index.js"},    // a main that names no file
      {"main.ts", "./exp", "resolved exp/m.ts"},
      {"main.ts", "./only-exports", "unresolved 1"},
      {"main.ts", "./climb", "resolved climb/index.ts"},  // a main out of the repository is none
      {"main.ts", "./broken", "resolved broken/index.ts"},
      {"main.ts", "./twin", "resolved twin.ts"},  // a file before the folder
      {"main.ts", "./to-folder", "resolved to-folder/lib/index.ts"},
      {"main.ts", "./a/b/c/d/e/f", "resolved a/b/c/d/e/f/src/x.ts"},  // however deep
      {"main.ts", "./bar?worker", "resolved lib/bar.ts"},
      {"main.ts", "./linked", "resolved linked/index.ts"},  // a linked package.json is no package.json here
      {"main.ts", "bar", "external"},  // a bare name is no folder
  };
  for (const auto& [importer, specifier, expected] : cases) {
    EXPECT_EQ(repo.resolve(importer, specifier), expected) << importer << " imports '" << specifier << "'";
  }
}

// Two workspace packages share a name. The importer's own package.json (the
// nearest one above it) may name one by path; otherwise the package nearest to
// the importer in the folder tree is meant, not the first one read.
TEST(ResolveJsImportOnDisk, PackagesThatShareAName) {
  struct Case {
    const char* spec;  // apps/web's dependency on @w/shared
    const char* importer;
    const char* specifier;
    const char* expected;
  };
  const Case cases[] = {
      {"file:../../packages/shared", "apps/web/src/app.ts", "@w/shared", "resolved packages/shared/src/index.ts"},
      {"file:../../legacy/old/shared", "apps/web/src/app.ts", "@w/shared", "resolved legacy/old/shared/src/index.ts"},
      {"link:../../legacy/old/shared/", "apps/web/src/app.ts", "@w/shared", "resolved legacy/old/shared/src/index.ts"},
      {"workspace:../../legacy/old/shared", "apps/web/src/app.ts", "@w/shared",
       "resolved legacy/old/shared/src/index.ts"},
      {"file:../../legacy/old/shared", "apps/web/src/app.ts", "@w/shared/src/util",
       "resolved legacy/old/shared/src/util.ts"},
      {"file:../../legacy/old/shared", "apps/web/src/app.ts", "@w/shared/src/only-new", "external"},
      // A version range: the nearest package.
      {"workspace:*", "apps/web/src/app.ts", "@w/shared", "resolved packages/shared/src/index.ts"},
      {"workspace:^", "apps/web/src/app.ts", "@w/shared/src/util", "resolved packages/shared/src/util.ts"},
      {"^1.0.0", "apps/web/src/app.ts", "@w/shared", "resolved packages/shared/src/index.ts"},
      {"workspace:*", "legacy/old/app/src/x.ts", "@w/shared", "resolved legacy/old/shared/src/index.ts"},
      // A path that names no package of that name, or lies outside: the nearest.
      {"file:../../nowhere", "apps/web/src/app.ts", "@w/shared", "resolved packages/shared/src/index.ts"},
      {"file:../../../elsewhere/shared", "apps/web/src/app.ts", "@w/shared", "resolved packages/shared/src/index.ts"},
      {"file:/abs/legacy/old/shared", "apps/web/src/app.ts", "@w/shared", "resolved packages/shared/src/index.ts"},
      // tools/ has no package.json of its own: the root's names the package.
      {"workspace:*", "tools/x.ts", "@w/shared", "resolved legacy/old/shared/src/index.ts"},
      {"workspace:*", "apps/web/src/app.ts", "other", "resolved legacy/other/index.ts"},  // a name not shared
  };
  for (const Case& c : cases) {
    TestTree t;
    t.write("package.json", R"({"private": true, "devDependencies": {"@w/shared": "file:legacy/old/shared"}})");
    t.write("legacy/old/shared/package.json", R"({"name": "@w/shared"})");
    t.write("legacy/old/shared/src/index.ts");
    t.write("legacy/old/shared/src/util.ts");
    t.write("legacy/old/app/package.json", R"({"name": "old-app", "dependencies": {"@w/shared": "workspace:*"}})");
    t.write("legacy/old/app/src/x.ts");
    t.write("legacy/other/package.json", R"({"name": "other"})");
    t.write("legacy/other/index.ts");
    t.write("packages/shared/package.json", R"({"name": "@w/shared"})");
    t.write("packages/shared/src/index.ts");
    t.write("packages/shared/src/util.ts");
    t.write("packages/shared/src/only-new.ts");
    t.write("apps/web/package.json", std::string(R"({"name": "web", "dependencies": {"@w/shared": ")") + c.spec + "\"}}");
    t.write("apps/web/src/app.ts");
    t.write("tools/x.ts");
    DiskRepository repo(t);
    EXPECT_EQ(repo.resolve(c.importer, c.specifier), c.expected)
        << c.spec << ": " << c.importer << " imports '" << c.specifier << "'";
  }
}

}  // namespace
}  // namespace gw::extract
