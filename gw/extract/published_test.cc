/*
 * Checks which source files count as ways into a package from outside, by running
 * published_entry_files over small invented repositories held as path lists. Each table row gives
 * a package and the exact files wanted from it. Both tests loop over their rows, build a fresh
 * path index that knows the row's package alone, and turn the returned ids back into paths for
 * comparison. The first test covers imports, plain targets, '*' patterns and closed subpaths. The
 * second covers targets in build folders and the sources they map back to.
 */
#include "gw/extract/published.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "gw/extract/interner_testing.h"

namespace gw::extract {
namespace {

// A monorepo of two packages whose published targets lie in build folders
// that are not walked: @acme/server's sources are mapped by the root
// tsconfig's paths, @acme/web's are not.
const std::vector<std::string> kFiles = {
    "packages/server/src/adapters/express.ts",
    "packages/server/src/adapters/koa.ts",
    "packages/server/src/cli.ts",
    "packages/server/src/index.ts",
    "packages/web/bin/web.js",
    "packages/web/lib/widget.js",
    "packages/web/src/forms/input.tsx",
    "packages/web/src/icons/a.tsx",
    "packages/web/src/icons/b.tsx",
    "packages/web/src/icons/c.css",
    "packages/web/src/icons/deep/d.ts",
    "packages/web/src/index.ts",
    "packages/web/src/unused.ts",
    "packages/web/themes/dark.js",
    "tools/helper.py",
};

// What the import of an entry's name resolves to is collected beside what its targets give, so one
// file may be reached by several routes and must still come out once. Sources are tried for a
// target only when the target itself names no listed file, or when the entry has no targets.
TEST(PublishedEntryFiles, AsAnImporterFindsThemElseTargetsElseSources) {
  // The ids have to follow path order, because pattern_files finds the first path with a pattern's
  // head by binary search and stops at the first one without it. A new path therefore goes into
  // kFiles at its sorted place.
  core::Interner files = intern_sorted(kFiles);
  // Shared by all rows, but it maps only names below "@acme/server/":
  // "@acme/server/adapters/express" leads to packages/server/src/adapters/express. The bare
  // "@acme/server" has no slash after it and does not match, so the row for the main subpath
  // relies on the package's own entries.
  TsConfig config{{{"@acme/server/*", {"./packages/server/src/*"}}}, ""};
  struct Case {
    const char* name;
    // Given in the order name, folder, entries, published, closed. A published entry is its
    // subpath, its targets and, for a command, true. Subpaths are relative to the package, while
    // targets are paths from the repository root.
    JsPackage package;
    std::vector<std::string> want;
  };
  const std::string server = "packages/server";
  const std::string web = "packages/web";
  const std::vector<Case> cases = {
      {"a subpath through the tsconfig paths, not its build target",
       {"@acme/server", server, {}, {{"adapters/express", {server + "/dist/adapters/express.mjs"}}}},
       {"packages/server/src/adapters/express.ts"}},
      {"the main subpath through the package's own entries",
       {"@acme/server", server, {server + "/src/index"}, {{"", {server + "/dist/index.mjs"}}}},
       {"packages/server/src/index.ts"}},
      {"a subpath whose target is a walked file",
       {"@acme/web", web, {}, {{"widget", {web + "/dist/widget.d.ts", web + "/lib/widget.js"}}}},
       {"packages/web/lib/widget.js"}},
      {"a subpath found only under src",
       {"@acme/web", web, {}, {{"forms/input", {web + "/dist/forms/input.mjs"}}}},
       {"packages/web/src/forms/input.tsx"}},
      {"commands: a walked target, and one built from src",
       {"@acme/web", web, {}, {{"bin/web.js", {web + "/bin/web.js"}, true}}},
       {"packages/web/bin/web.js"}},
      {"a command built into dist from src",
       {"@acme/server", server, {}, {{"dist/cli.js", {server + "/dist/cli.js"}, true}}},
       {"packages/server/src/cli.ts"}},
      {"a pattern: every script file under src its '*' stands for, at any depth",
       {"@acme/web", web, {}, {{"icons/*", {web + "/dist/icons/*.js"}}}},
       {"packages/web/src/icons/a.tsx", "packages/web/src/icons/b.tsx", "packages/web/src/icons/deep/d.ts"}},
      {"a pattern ending in a script extension stands for its twins",
       {"@acme/web", web, {}, {{"icons/*.js", {web + "/dist/icons/*.js"}}}},
       {"packages/web/src/icons/a.tsx", "packages/web/src/icons/b.tsx", "packages/web/src/icons/deep/d.ts"}},
      {"a pattern whose targets are walked",
       {"@acme/web", web, {}, {{"themes/*", {web + "/themes/*.js"}}}},
       {"packages/web/themes/dark.js"}},
      {"several entries: sorted, each file once",
       {"@acme/server",
        server,
        {},
        {{"adapters/koa", {}}, {"adapters/express", {}}, {"express", {server + "/src/adapters/express.ts"}}}},
       {"packages/server/src/adapters/express.ts", "packages/server/src/adapters/koa.ts"}},
      {"what the package keeps closed with a more specific key is no way in",
       {"@acme/web", web, {}, {{"*", {web + "/dist/*.js"}}}, {"icons/*", "index", "*/input", "nothing/*"}},
       {"packages/web/src/unused.ts"}},
      {"a closed key less specific than the open pattern closes nothing",
       {"@acme/web", web, {}, {{"icons/*", {web + "/dist/icons/*.js"}}}, {"*", "icon*"}},
       {"packages/web/src/icons/a.tsx", "packages/web/src/icons/b.tsx", "packages/web/src/icons/deep/d.ts"}},
      {"nothing there", {"@acme/web", web, {}, {{"gone", {web + "/dist/gone.js"}}, {"gone/*", {}}}}, {}},
  };
  for (const Case& c : cases) {
    PathIndex index = build_path_index(files);
    // Resolving an import of the package by its own name needs the package in the index, which is
    // why each row puts its own there.
    index.packages = {c.package};
    std::vector<std::string> got;
    // Ids come back sorted and without repeats, so each row must list its wanted files in path
    // order and once.
    for (core::FileId id : published_entry_files(files, index, config, c.package)) got.emplace_back(files.text(id));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Packages whose targets are hand-written files in several conditions, or
// lie in build folders built from sources elsewhere.
const std::vector<std::string> kBuiltFiles = {
    "packages/adapt/src/adapters/server/index.ts",
    "packages/adapt/src/server.ts",
    "packages/built/source/cli.ts",
    "packages/built/source/main.ts",
    "packages/core/src/browser/index.ts",
    "packages/core/src/index.ts",
    "packages/core/src/node/index.ts",
    "packages/dual/x.cjs",
    "packages/dual/x.mjs",
    "packages/dual/y.browser.js",
    "packages/dual/y.node.js",
    "packages/pat/src/icons/a.ts",
    "packages/pat/src/icons/deep/b.tsx",
    "packages/pat/src/shapes/s.ts",
    "packages/srclib/lib/cli.js",
    "packages/srclib/lib/index.js",
    "packages/srclib/src/cli.ts",
    "packages/srclib/src/index.ts",
    "packages/tool/src/bin/index.ts",
    "packages/twice/src/esm/feature.ts",
    "packages/twice/src/feature.ts",
};

// A target that names no file may add two sources, one guessed from the entry's subpath and one
// from the target's own path, and both are wanted where they differ.
TEST(PublishedEntryFiles, EveryTargetAndTheSourceItIsBuiltFrom) {
  core::Interner files = intern_sorted(kBuiltFiles);
  struct Case {
    const char* name;
    JsPackage package;
    std::vector<std::string> want;
  };
  // Prefixes each path with its package's folder and keeps the order given: at("dual", {"x.mjs"})
  // is "packages/dual/x.mjs". Wanted lists must therefore already be sorted.
  auto at = [](std::string_view folder, std::vector<std::string> paths) {
    for (std::string& p : paths) p = std::string("packages/") + std::string(folder) + "/" + p;
    return paths;
  };
  // For the package "built", "esm/main.js" lies below outDir and becomes "source/main.js", which
  // finds main.ts; "dist/cli.js" does not, but dist is a conventional build folder, so it maps
  // into rootDir as well. Where rootDir is the package folder itself, "dist/node/index.js" is
  // tried as "node/index.js", names nothing, and is then found below src. In "srclib" the targets
  // exist, so the like-named files in src stay out.
  const std::vector<Case> cases = {
      {"every condition's target that is a file",
       {"dual", "packages/dual", {}, {{"x", at("dual", {"x.mjs", "x.cjs"})}, {"y", at("dual", {"y.browser.js", "y.node.js"})}}},
       at("dual", {"x.cjs", "x.mjs", "y.browser.js", "y.node.js"})},
      {"a command built into dist from a folder's index",
       {"tool", "packages/tool", {}, {{"dist/bin.js", at("tool", {"dist/bin.js"}), true}}},
       at("tool", {"src/bin/index.ts"})},
      {"main targets mapped by their own path, beside what the name imports",
       {"core",
        "packages/core",
        at("core", {"dist/node/index.js", "src/index"}),
        {{"", at("core", {"dist/node/index.js", "dist/node/index.cjs"})},
         {"browser", at("core", {"build/browser/index.mjs"})}}},
       at("core", {"src/browser/index.ts", "src/index.ts", "src/node/index.ts"})},
      {"the tsconfig's outDir and rootDir; a conventional build folder maps into rootDir too",
       {"built",
        "packages/built",
        {},
        {{"", at("built", {"esm/main.js"})}, {"cli", at("built", {"dist/cli.js"})}},
        {},
        "packages/built/esm",
        "packages/built/source"},
       at("built", {"source/cli.ts", "source/main.ts"})},
      {"a package whose lib holds its sources is not mapped away from them",
       {"srclib", "packages/srclib", {}, {{"", at("srclib", {"lib/index.js"})}, {"lib/cli.js", at("srclib", {"lib/cli.js"}), true}}},
       at("srclib", {"lib/cli.js", "lib/index.js"})},
      {"a conventional build folder maps into rootDir, then into src",
       {"core", "packages/core", {}, {{"", at("core", {"dist/node/index.js"})}}, {}, std::nullopt, "packages/core"},
       at("core", {"src/node/index.ts"})},
      // Neither source is always the one the build made the target from: a
      // dual build's "dist/esm/feature.js" comes from "src/feature.ts".
      {"both the subpath's conventional source and the built-from one",
       {"twice", "packages/twice", {}, {{"feature", at("twice", {"dist/esm/feature.js"})}}},
       at("twice", {"src/esm/feature.ts", "src/feature.ts"})},
      {"both, where the build keeps the source's own path",
       {"adapt", "packages/adapt", {}, {{"server", at("adapt", {"dist/adapters/server/index.js"})}}},
       at("adapt", {"src/adapters/server/index.ts", "src/server.ts"})},
      {"both, for a pattern",
       {"pat", "packages/pat", {}, {{"icons/*", at("pat", {"dist/shapes/*.js"})}}},
       at("pat", {"src/icons/a.ts", "src/icons/deep/b.tsx", "src/shapes/s.ts"})},
      {"a pattern target mapped from the outDir",
       {"pat", "packages/pat", {}, {{"glyphs/*", at("pat", {"esm/icons/*.js"})}}, {}, "packages/pat/esm"},
       at("pat", {"src/icons/a.ts", "src/icons/deep/b.tsx"})},
      {"a target in no build folder maps nowhere",
       {"twice", "packages/twice", {}, {{"other", at("twice", {"assets/feature.js"})}}},
       {}},
  };
  for (const Case& c : cases) {
    PathIndex index = build_path_index(files);
    index.packages = {c.package};
    std::vector<std::string> got;
    // The empty config maps no paths, so a file can be found only through the package's entries,
    // its targets or the sources derived from them.
    for (core::FileId id : published_entry_files(files, index, TsConfig{}, c.package)) {
      got.emplace_back(files.text(id));
    }
    // A failed row does not stop the loop, and its name tells which one failed.
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace gw::extract
