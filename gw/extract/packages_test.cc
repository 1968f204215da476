/*
 * Checks how the package.json files of a folder tree turn into JsPackage records: their entry
 * paths, published and closed subpaths, build folders and order. A test writes its manifests into
 * a TestTree, scan() walks the tree into a fresh vector, and the result is compared with
 * hand-written records, in order. Since scan() keeps nothing between calls, a test may rewrite a
 * manifest and scan again. The sorting test at the end needs no tree and works on records built in
 * place.
 */
#include "gw/extract/packages.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/core/project_json.h"
#include "gw/core/test_tree.h"

namespace gw::extract {

// Readable failures: a package as its fields, a published entry as
// subpath, targets and whether it is a command.
void PrintTo(const PublishedEntry& e, std::ostream* os) {
  *os << "{\"" << e.subpath << "\" " << ::testing::PrintToString(e.targets) << (e.command ? " command}" : "}");
}
void PrintTo(const JsPackage& p, std::ostream* os) {
  *os << "{" << p.name << " @ " << p.folder << " " << ::testing::PrintToString(p.entries) << " "
      << ::testing::PrintToString(p.published) << " closed " << ::testing::PrintToString(p.closed) << "}";
}

namespace {

using core::testing::TestTree;

// The root goes in twice, as the base that folders are made relative to and as the folder where
// the walk starts. Depth 0 gives the walk its full reach of four levels below the root.
std::vector<JsPackage> scan(const TestTree& t) {
  std::vector<JsPackage> out;
  read_package_entries(t.root(), t.root(), 0, out);
  return out;
}

// The fallback entries every package gets after its own.
std::vector<std::string> with_fallbacks(const std::string& folder, std::vector<std::string> entries) {
  // The root package has an empty folder. Its prefix must stay empty too, so that its fallback is
  // "src/index" and not "/src/index".
  std::string prefix = folder.empty() ? "" : folder + "/";
  for (const char* f : {"src/index", "index", "src/main"}) entries.push_back(prefix + f);
  return entries;
}

// One manifest and what it must give. `published` has a default, so a row that publishes nothing
// can leave it out.
struct EntryCase {
  const char* name;
  const char* manifest;  // packages/ui/package.json
  std::vector<std::string> entries;  // before the fallbacks
  std::vector<PublishedEntry> published = {};
};

TEST(ReadPackageEntries, EntriesFromFieldsAndExports) {
  // Paths lose their "./" and are joined to the package folder: "././src/ui.ts" gives
  // packages/ui/src/ui.ts, and "../shared/x" gives packages/shared/x. Entries and published
  // targets are ordered apart: source, module, main for the entries, but main before module for
  // the published ones. In the nested row the "default" beside "." still gives the entry d.js, yet
  // publishes nothing, because there it stands among subpaths.
  const EntryCase cases[] = {
      {"no entry fields", R"({"name": "ui"})", {}},
      {"source, module and main in that order",
       R"({"name": "ui", "main": "./dist/index.js", "module": "esm/index.mjs", "source": "././src/ui.ts"})",
       {"packages/ui/src/ui.ts", "packages/ui/esm/index.mjs", "packages/ui/dist/index.js"},
       {{"", {"packages/ui/dist/index.js", "packages/ui/esm/index.mjs"}}}},
      {"a path that climbs out of the folder", R"({"name": "ui", "main": "../shared/x"})", {"packages/shared/x"},
       {{"", {"packages/shared/x"}}}},
      {"fields of the wrong type", R"({"name": "ui", "main": 1, "module": null, "source": ["a"]})", {}},
      {"exports as a string", R"({"name": "ui", "exports": "./src/index.ts"})", {"packages/ui/src/index.ts"},
       {{"", {"packages/ui/src/index.ts"}}}},
      {"conditional exports: import, then types; require is not an entry",
       R"({"name": "ui", "exports": {".": {"types": "./t.d.ts", "require": "./c.cjs", "import": "./e.mjs"}}})",
       {"packages/ui/e.mjs", "packages/ui/t.d.ts"},
       {{"", {"packages/ui/e.mjs", "packages/ui/c.cjs"}}}},
      {"nested conditions in key order",
       R"({"name": "ui", "exports": {".": {"import": {"types": "./a.d.mts", "default": "./a.mjs"}}, "default": "./d.js"}})",
       {"packages/ui/a.mjs", "packages/ui/a.d.mts", "packages/ui/d.js"},
       {{"", {"packages/ui/a.mjs"}}}},
      {"subpaths and other conditions are not followed",
       R"({"name": "ui", "exports": {"./button": "./b.js", "node": "./n.js", "browser": {"default": "./x.js"}}})",
       {},
       {{"button", {"packages/ui/b.js"}}}},
      {"an exports array adds nothing", R"({"name": "ui", "exports": ["./a.js"]})", {},
       {{"", {"packages/ui/a.js"}}}},
      {"everything together",
       R"({"name": "ui", "main": "main.js", "exports": {".": "./e.js"}, "types": "./types.d.ts"})",
       {"packages/ui/main.js", "packages/ui/e.js"},
       {{"", {"packages/ui/main.js"}}, {"", {"packages/ui/e.js"}}}},
  };
  for (const EntryCase& c : cases) {
    TestTree t;
    t.write("packages/ui/package.json", c.manifest);
    std::vector<JsPackage> got = scan(t);
    // An assertion that ends the test, since the next check reads got[0], which an empty result
    // does not have.
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], (JsPackage{"ui", "packages/ui", with_fallbacks("packages/ui", c.entries), c.published}))
        << c.name;
  }
}

// What reachability starts from besides the main entry; the entries that
// answer an import of the name stay as they are (above).
TEST(ReadPackageEntries, PublishedSubpathsAndCommands) {
  // `fields` is only the inside of a manifest, spliced in after the name; `want` and `closed` are
  // the two lists a subpath can land in.
  struct Case {
    const char* name;
    const char* fields;  // after "name": "@acme/ui",
    std::vector<PublishedEntry> want;
    std::vector<std::string> closed = {};
  };
  // Key order is sorted order, not the order written: "require" comes before "import" in the text,
  // yet the targets are e.mjs, n.mjs, c.cjs, as import sorts before require and default before
  // node. In the types row "./x.js" is dropped for its condition and "./x.d.cts" for its ending,
  // while "./t" stays published with no targets at all. A command's subpath is its cleaned target
  // and not its key, so "./bin/../dist/cli.js" becomes dist/cli.js.
  const Case cases[] = {
      {"no exports, no bin", R"("version": "1.0.0")", {}},
      {"main and module as a main subpath of their own",
       R"("module": "./dist/index.mjs", "main": "./dist/index.cjs", "types": "./dist/index.d.ts")",
       {{"", {"packages/ui/dist/index.cjs", "packages/ui/dist/index.mjs"}}}},
      {"exports as a string is the main subpath", R"("exports": "./dist/index.js")",
       {{"", {"packages/ui/dist/index.js"}}}},
      {"an object of conditions is the main subpath, every condition's target in key order",
       R"("exports": {"require": "./c.cjs", "import": {"node": "./n.mjs", "default": "./e.mjs"}})",
       {{"", {"packages/ui/e.mjs", "packages/ui/n.mjs", "packages/ui/c.cjs"}}}},
      {"type declarations are no target: a types condition at any depth, a declaration file anywhere",
       R"("exports": {"./x": {"types": "./x.js", "import": {"types": "./x.d.mts", "default": "./x.mjs"},
                             "require": ["./x.d.cts", "./x.cjs"]}, "./t": {"types": "./t.d.ts"}})",
       {{"t", {}}, {"x", {"packages/ui/x.mjs", "packages/ui/x.cjs"}}}},
      {"a condition mapped to null is no target; a subpath mapped to null is closed",
       R"("exports": {"./x": {"browser": null, "default": "./x.js"}, "./y": null})",
       {{"x", {"packages/ui/x.js"}}},
       {"y"}},
      {"subpaths in key order, closed ones apart; a condition among them and malformed keys name nothing",
       R"("exports": {"./server": {"import": {"default": "./dist/server.mjs"}}, ".": "./dist/index.js",
                      "./adapters/express": ["./dist/a/express.mjs", "./dist/a/express.cjs"],
                      "./internal/*": null, "import": "./x.js", "./a/*/b/*": "./y.js", "./folder/": "./z/",
                      "plain": "./p.js", "./feature/*": "./dist/feature/*.js"})",
       {{"", {"packages/ui/dist/index.js"}},
        {"adapters/express", {"packages/ui/dist/a/express.mjs", "packages/ui/dist/a/express.cjs"}},
        {"feature/*", {"packages/ui/dist/feature/*.js"}},
        {"server", {"packages/ui/dist/server.mjs"}}},
       {"internal/*"}},
      {"bin as a string", R"("bin": "./bin/../dist/cli.js")", {{"dist/cli.js", {"packages/ui/dist/cli.js"}, true}}},
      {"bin as a map; targets that are no text are passed over",
       R"("bin": {"acme": "dist/acme.js", "odd": 7, "acme-dev": "./scripts/dev.mjs"})",
       {{"dist/acme.js", {"packages/ui/dist/acme.js"}, true}, {"scripts/dev.mjs", {"packages/ui/scripts/dev.mjs"}, true}}},
      {"exports and bin of the wrong type", R"("exports": 5, "bin": ["./a.js"])", {}},
  };
  for (const Case& c : cases) {
    TestTree t;
    // The opening text ends in a comma, so `fields` must hold at least one field and bring no
    // braces of its own.
    t.write("packages/ui/package.json", std::string(R"({"name": "@acme/ui", )") + c.fields + "}");
    std::vector<JsPackage> got = scan(t);
    ASSERT_EQ(got.size(), 1u) << c.name;
    // Both lists are checked, so that a subpath mapped to null must turn up in `closed` and also
    // stay out of `published`.
    EXPECT_EQ(got[0].published, c.want) << c.name;
    EXPECT_EQ(got[0].closed, c.closed) << c.name;
  }
}

// Where each package's build lands, from its own configuration only.
TEST(ReadPackageEntries, BuildFoldersFromThePackagesOwnConfiguration) {
  // The root's outDir is the trap here: package b has no tsconfig.json, and must show no build
  // folder instead of taking "built" from above.
  TestTree t;
  t.write("package.json", R"({"name": "root"})");
  t.write("tsconfig.json", R"({"compilerOptions": {"outDir": "./built"}})");
  t.write("packages/a/package.json", R"({"name": "a"})");
  t.write("packages/a/tsconfig.json", R"({"compilerOptions": {"outDir": "./esm", "rootDir": "./source"}})");
  t.write("packages/b/package.json", R"({"name": "b"})");
  std::vector<std::string> got;
  for (const JsPackage& p : scan(t)) {
    // "-" marks a value that is absent, which keeps it apart from an empty path. Folders come out
    // relative to the tree's root, so "./esm" in packages/a reads packages/a/esm.
    got.push_back(p.name + " " + p.out_dir.value_or("-") + " " + p.root_dir.value_or("-"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"root built -", "a packages/a/esm packages/a/source", "b - -"}));
}

// Plain subpaths and patterns each have a bound; a manifest past one of them is cut down to it,
// and the package itself is still read.
TEST(ReadPackageEntries, PublishedEntriesAreBounded) {
  // One subpath a key, then patterns; all past the bounds are passed over.
  auto manifest = [](size_t subpaths, size_t patterns) {
    std::string exports;
    // The number makes each key distinct while the target stays the same, so what is counted is
    // subpaths and not files.
    for (size_t i = 0; i < subpaths; ++i) exports += fmt::format(R"("./s{:05}": "./s.js",)", i);
    for (size_t i = 0; i < patterns; ++i) exports += fmt::format(R"("./p{:05}/*": "./p/*.js",)", i);
    // Drops the comma after the last key. At least one key must have been written, since pop_back
    // on an empty string is undefined.
    exports.pop_back();
    return R"({"name": "big", "exports": {)" + exports + "}}";
  };
  // How many keys the manifest holds, then how many of them must survive.
  struct Case {
    size_t subpaths, patterns;
    size_t kept_subpaths, kept_patterns;
  };
  // Each bound is tried exactly full and one past it. The lone plain subpath in the pattern rows
  // must be kept even when a pattern is dropped.
  const Case cases[] = {
      {kMaxPublishedEntries, 0, kMaxPublishedEntries, 0},
      {kMaxPublishedEntries + 1, 0, kMaxPublishedEntries, 0},
      {1, kMaxPublishedPatterns, 1, kMaxPublishedPatterns},
      {1, kMaxPublishedPatterns + 1, 1, kMaxPublishedPatterns},
  };
  for (const Case& c : cases) {
    TestTree t;
    t.write("package.json", manifest(c.subpaths, c.patterns));
    std::vector<JsPackage> got = scan(t);
    ASSERT_EQ(got.size(), 1u);
    size_t patterns = 0;
    // A star in the subpath marks a pattern; the plain subpaths are then what remains of the
    // total.
    for (const PublishedEntry& e : got[0].published) patterns += e.subpath.find('*') != std::string::npos ? 1 : 0;
    EXPECT_EQ(got[0].published.size() - patterns, c.kept_subpaths) << c.subpaths << " " << c.patterns;
    EXPECT_EQ(patterns, c.kept_patterns) << c.subpaths << " " << c.patterns;
  }
}

// The "workspaces" globs do not limit the search: lib, twin-a and .config match none of them and
// are still expected.
TEST(ReadPackageEntries, FindsWorkspacePackagesInNameOrder) {
  TestTree t;
  t.write("package.json", R"({"name": "root", "private": true, "workspaces": ["packages/*", "apps/*"]})");
  t.write("packages/ui-kit/package.json", R"({"name": "ui-kit", "exports": {".": {"import": "./src/kit.ts"}}})");
  t.write("packages/ui/package.json", R"({"name": "ui"})");
  t.write("apps/web/package.json", R"({"name": "web"})");
  t.write("apps/web/node_modules/dep/package.json", R"({"name": "dep"})");
  // Folder d lies four levels below the root, the deepest the walk goes; e lies five below and is
  // not read.
  t.write("a/b/c/d/package.json", R"({"name": "four-down"})");
  t.write("a/b/c/d/e/package.json", R"({"name": "five-down"})");
  // These six names are skipped wherever they occur, as with apps/web/node_modules above.
  for (const char* skipped : {"dist", "build", "out", "target", ".git", "node_modules"}) {
    t.write(std::string(skipped) + "/package.json", R"({"name": "skipped"})");
  }
  t.write("lib/package.json", R"({"name": "in-lib"})");
  // A leading dot alone does not hide a folder; .git is skipped only because it is listed by name.
  t.write(".config/package.json", R"({"name": "hidden"})");
  // Two folders may claim one name. Both are kept, as nothing here treats the name as a unique
  // key.
  t.write("twin-a/package.json", R"({"name": "twin"})");
  t.write("twin-b/package.json", R"({"name": "twin"})");
  // From here to the fifo each manifest must be passed over without ending the scan: first those
  // without a usable name, then those that are not a readable JSON object.
  t.write("bad/nameless/package.json", R"({"version": "1.0.0"})");
  t.write("bad/empty/package.json", R"({"name": ""})");
  t.write("bad/number/package.json", R"({"name": 7})");
  t.write("bad/broken/package.json", R"({"name": "broken",)");
  t.write("bad/array/package.json", R"(["name"])");
  // A lone E9 byte is Latin-1 text but not valid UTF-8.
  t.write("bad/latin1/package.json", "{\"name\": \"caf\xe9\"}");
  // Opening a fifo for reading normally blocks until a writer comes, so a scan that opened this
  // one like a file would hang.
  t.fifo("bad/fifo/package.json");
  // A UTF-8 byte order mark before the JSON must not make the manifest count as broken.
  t.write("bom/package.json", "\xEF\xBB\xBF{\"name\": \"bom\"}");

  std::vector<std::pair<std::string, std::string>> got;
  for (const JsPackage& p : scan(t)) got.emplace_back(p.name, p.folder);
  // Files and folders are sorted together in each listing, so the root's own package comes at the
  // place of "package.json": after "lib" and before "packages", since '.' sorts before 's'.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"hidden", ".config"},
                                                                    {"four-down", "a/b/c/d"},
                                                                    {"web", "apps/web"},
                                                                    {"bom", "bom"},
                                                                    {"in-lib", "lib"},
                                                                    {"root", ""},
                                                                    {"ui", "packages/ui"},
                                                                    {"ui-kit", "packages/ui-kit"},
                                                                    {"twin", "twin-a"},
                                                                    {"twin", "twin-b"}}));
  // The indexes below follow the order just checked: 5 is the root and 7 is ui-kit.
  std::vector<JsPackage> all = scan(t);
  EXPECT_EQ(all[5], (JsPackage{"root", "", with_fallbacks("", {})}));
  EXPECT_EQ(all[7].entries, with_fallbacks("packages/ui-kit", {"packages/ui-kit/src/kit.ts"}));
}

// "exports" nested as deep as a package.json may be is walked to its entry;
// one nested deeper is never parsed, let alone walked: the package is passed
// over as a broken one.
TEST(ReadPackageEntries, DeepExportsDoNotExhaustTheStack) {
  // Two levels give {".":{".":"./x.js"}}.
  auto nested = [](size_t levels) {
    std::string deep;
    for (size_t i = 0; i < levels; ++i) deep += R"({".":)";
    return deep + R"("./x.js")" + std::string(levels, '}');
  };
  TestTree t;
  // The manifest's own braces take one level, so one less here brings the whole file exactly to
  // the limit.
  t.write("package.json", R"({"name": "deep", "exports": )" + nested(core::kMaxJsonNesting - 1) + "}");
  std::vector<JsPackage> got = scan(t);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].entries.front(), "x.js");
  // Far past the limit. The package must vanish from the result, and the process must survive
  // reading it.
  t.write("package.json", R"({"name": "deep", "exports": )" + nested(200000) + "}");
  EXPECT_TRUE(scan(t).empty());
}

// Three links, each harmful in its own way if followed: one brings in packages of another tree,
// one leads to the whole file system, and one would list ui a second time.
TEST(ReadPackageEntries, NeverFollowsAFolderLink) {
  TestTree outside;
  outside.write("package.json", R"({"name": "outside"})");
  outside.write("deep/package.json", R"({"name": "outside-deep"})");
  TestTree t;
  t.write("packages/ui/package.json", R"({"name": "ui"})");
  t.symlink(outside.root().string(), "src/rootdir");
  t.symlink("/", "src/slash");
  // The target is relative to src, where the link lies, so it does reach the real packages/ui.
  t.symlink("../packages/ui", "src/ui-again");
  std::vector<std::string> names;
  for (const JsPackage& p : scan(t)) names.push_back(p.name + "@" + p.folder);
  EXPECT_EQ(names, std::vector<std::string>{"ui@packages/ui"});
}

// The lengths are 8 for "@scope/x", 6 for "ui-kit" and 2 for the rest. Those three keep their
// given order a, c, d, which a sort by name would break by putting "db" first. Folders identify
// the records, since "ui" occurs twice.
TEST(SortPackagesByNameLength, LongestFirstAndStable) {
  std::vector<JsPackage> packages = {{"ui", "a", {}}, {"ui-kit", "b", {}}, {"db", "c", {}}, {"ui", "d", {}},
                                     {"@scope/x", "e", {}}};
  sort_packages_by_name_length(packages);
  std::vector<std::string> folders;
  for (const JsPackage& p : packages) folders.push_back(p.folder);
  EXPECT_EQ(folders, (std::vector<std::string>{"e", "b", "a", "c", "d"}));
}

}  // namespace
}  // namespace gw::extract
