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

TEST(PublishedEntryFiles, AsAnImporterFindsThemElseTargetsElseSources) {
  core::Interner files = intern_sorted(kFiles);
  TsConfig config{{{"@acme/server/*", {"./packages/server/src/*"}}}, ""};
  struct Case {
    const char* name;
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
    index.packages = {c.package};
    std::vector<std::string> got;
    for (core::FileId id : published_entry_files(files, index, config, c.package)) got.emplace_back(files.text(id));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace gw::extract
