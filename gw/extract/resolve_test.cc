#include "gw/extract/resolve.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "gw/extract/interner_testing.h"

namespace gw::extract {
namespace {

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
                            "packages/app/other.ts", "src/self.ts", "types/global.ts", "src/old.js"});
    index_ = build_path_index(files_);
    index_.packages = {
        {"ui", "packages/ui", {"packages/ui/src/index", "packages/ui/index", "packages/ui/src/main"}},
        {"ui-kit", "packages/ui-kit", {"packages/ui-kit/src/index"}},
        {"app", "packages/app", {"packages/app/src/index"}},
        {"empty", "packages/empty", {"packages/empty/dist/index.js", "packages/empty/src/index"}},
    };
    sort_packages_by_name_length(index_.packages);
  }

  std::string describe(const JsResolution& r) const {
    switch (r.kind) {
      case ResolutionKind::Resolved:
        return "resolved " + std::string(files_.text(r.target));
      case ResolutionKind::Unresolved:
        return "unresolved " + std::to_string(r.reason);
      case ResolutionKind::External:
        return "external";
    }
    return "?";
  }

  struct Case {
    const char* importer;
    const char* specifier;
    const char* expected;
  };
  void check(const TsConfig& config, std::initializer_list<Case> cases) const {
    for (const Case& c : cases) {
      EXPECT_EQ(describe(resolve_js_import(index_, config, c.importer, c.specifier)), c.expected)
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

}  // namespace
}  // namespace gw::extract
