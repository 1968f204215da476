/*
 * Checks configuration loading end to end: small trees are written to disk, the loaders run on
 * them, and the whole TsConfig is compared with an expected value. A table drives the cases about
 * aliases and the extends chain, while separate tests take special files, relative roots, the size
 * and nesting bounds, and folders below the root. The two text filters that run before JSON
 * parsing are also tested on plain strings. Equality covers all four fields, so a value that is
 * set where none was expected fails a test even if the aliases agree.
 */
#include "gw/extract/tsconfig.h"

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"

namespace gw::extract {

// GoogleTest finds this by argument-dependent lookup when an expectation fails, so it has to stay
// in the namespace of TsConfig and outside the unnamed one, where that lookup would not see it.
void PrintTo(const TsConfig& c, std::ostream* os) {
  // Quotes mark a value that is set: a base_url naming the root prints as "" and an unset one as
  // none, two results that compare unequal.
  auto text = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("none"); };
  *os << "{base_url=" << text(c.base_url) << " paths=[";
  for (const PathAlias& a : c.paths) {
    *os << a.pattern << "->";
    for (const std::string& t : a.targets) *os << t << ",";
    *os << " ";
  }
  *os << "] out_dir=" << text(c.out_dir) << " root_dir=" << text(c.root_dir) << "}";
}

namespace {

using core::testing::TestTree;

// `expected` is filled by position: paths, base_url, out_dir, root_dir. What is left off is unset,
// so {{}, ""} means a baseUrl at the root and {} means no baseUrl at all.
struct Case {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;  // below "repo/", the project root
  TsConfig expected;
};

TEST(LoadTsconfig, ReadsAliasesThroughTheExtendsChain) {
  // Two rules explain many expected values. "paths" without any baseUrl, own or inherited, sets
  // base_url to the folder of the file holding it, hence "" or "configs". And "extends" is
  // followed from depth 0 and 1: in the loop case tsconfig.json (0) reads a.json (1), which reads
  // tsconfig.json again (2), where it stops. On the way back a.json sets baseUrl "a", and the
  // outermost file replaces the paths but keeps that baseUrl.
  const Case cases[] = {
      {"comments and trailing commas",
       {{"repo/tsconfig.json", R"({
          // line comment
          /* block
             comment */ "compilerOptions": {
            "baseUrl": "./src/", // after a value
            "paths": { "@/*": ["./*",], "u": ["http://x//y", "a/*b*/c",], },
          },
        })"}},
       {{{"@/*", {"./*"}}, {"u", {"http://x//y", "a/*b*/c"}}}, "src"}},
      {"a comma inside a string before blanks and a bracket is removed too",
       {{"repo/tsconfig.json", R"({"compilerOptions": {"paths": {"x/*": ["odd,  ]"]}}})"}},
       {{{"x/*", {"odd  ]"}}}, ""}},
      {"non-ASCII texts stay as written",
       {{"repo/tsconfig.json", R"({"compilerOptions": {"paths": {"@日本/*": ["./ソース/*"]}}})"}},
       {{{"@日本/*", {"./ソース/*"}}}, ""}},
      {"patterns come back in byte order",
       {{"repo/tsconfig.json", R"({"compilerOptions": {"paths": {"b/*": ["b"], "a/*": ["a"], "B": ["B"]}}})"}},
       {{{"B", {"B"}}, {"a/*", {"a"}}, {"b/*", {"b"}}}, ""}},
      {"baseUrl of . is the root",
       {{"repo/tsconfig.json", R"({"compilerOptions": {"baseUrl": "."}})"}},
       {{}, ""}},
      {"wrong types contribute nothing",
       {{"repo/tsconfig.json",
         R"({"compilerOptions": {"baseUrl": 3, "paths": {"s": "src/*", "n": [1, null], "e": [], "m": [2, "ok"]}}})"}},
       {{{"m", {"ok"}}}, ""}},
      {"extends without extension reads .json; its baseUrl and the child's paths",
       {{"repo/base.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"app/*": ["src/*"]}}})"},
        {"repo/tsconfig.json", R"({"extends": "./base", "compilerOptions": {"paths": {"lib/*": ["lib/*"]}}})"}},
       {{{"lib/*", {"lib/*"}}}, ""}},
      {"extends names a file with its extension",
       {{"repo/tsconfig.base.json", R"({"compilerOptions": {"baseUrl": "web"}})"},
        {"repo/tsconfig.json", R"({"extends": "./tsconfig.base.json"})"}},
       {{}, "web"}},
      {"a base in a subfolder: its folder anchors baseUrl and paths",
       {{"repo/configs/base.json", R"({"compilerOptions": {"paths": {"x/*": ["./x/*"]}}})"},
        {"repo/tsconfig.json", R"({"extends": "./configs/base"})"}},
       {{{"x/*", {"./x/*"}}}, "configs"}},
      {"a child baseUrl replaces the base's",
       {{"repo/configs/base.json", R"({"compilerOptions": {"baseUrl": "../lib", "paths": {"x/*": ["x/*"]}}})"},
        {"repo/tsconfig.json", R"({"extends": "./configs/base.json", "compilerOptions": {"baseUrl": "src"}})"}},
       {{{"x/*", {"x/*"}}}, "src"}},
      {"a package specifier is not followed",
       {{"repo/base-config/tsconfig.json", R"({"compilerOptions": {"baseUrl": "nope"}})"},
        {"repo/tsconfig.json", R"({"extends": "base-config/tsconfig.json"})"}},
       {}},
      {"an extends array is not followed",
       {{"repo/base.json", R"({"compilerOptions": {"baseUrl": "nope"}})"},
        {"repo/tsconfig.json", R"({"extends": ["./base.json"]})"}},
       {}},
      {"two levels of extends at most",
       {{"repo/c.json", R"({"compilerOptions": {"baseUrl": "c", "paths": {"c/*": ["c/*"]}}})"},
        {"repo/b.json", R"({"extends": "./c.json", "compilerOptions": {"baseUrl": "b"}})"},
        {"repo/a.json", R"({"extends": "./b.json", "compilerOptions": {"paths": {"a/*": ["a/*"]}}})"},
        {"repo/tsconfig.json", R"({"extends": "./a.json"})"}},
       {{{"a/*", {"a/*"}}}, "b"}},
      {"an extends loop ends",
       {{"repo/a.json", R"({"extends": "./tsconfig.json", "compilerOptions": {"baseUrl": "a"}})"},
        {"repo/tsconfig.json", R"({"extends": "./a.json", "compilerOptions": {"paths": {"t": ["t"]}}})"}},
       {{{"t", {"t"}}}, "a"}},
      {"a missing or broken base leaves the child's options",
       {{"repo/broken.json", R"({"compilerOptions": )"},
        {"repo/tsconfig.json", R"({"extends": "./broken.json", "compilerOptions": {"baseUrl": "src"}})"}},
       {{}, "src"}},
      {"a base outside the root is not read",
       {{"outside.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"o/*": ["o/*"]}}})"},
        {"repo/tsconfig.json", R"({"extends": "../outside.json"})"}},
       {}},
      {"nor one reached through a link",
       {{"outside.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"o/*": ["o/*"]}}})"},
        {"repo/tsconfig.json", R"({"extends": "./linked.json"})"}},
       {}},
      {"jsconfig.json when there is no tsconfig.json",
       {{"repo/jsconfig.json", R"({"compilerOptions": {"baseUrl": "js"}})"}},
       {{}, "js"}},
      {"a broken tsconfig.json does not fall back to jsconfig.json",
       {{"repo/tsconfig.json", "{"}, {"repo/jsconfig.json", R"({"compilerOptions": {"baseUrl": "js"}})"}},
       {}},
      {"text that is not UTF-8 is not read",
       {{"repo/tsconfig.json", "{\"compilerOptions\": {\"baseUrl\": \"s\xff\"}}"}},
       {}},
      {"a byte-order mark is accepted",
       {{"repo/tsconfig.json", "\xEF\xBB\xBF{\"compilerOptions\": {\"baseUrl\": \"bom\"}}"}},
       {{}, "bom"}},
      {"a top level that is no object gives nothing",
       {{"repo/tsconfig.json", "[1]"}},
       {}},
      {"no configuration at all",
       {{"repo/other.json", "{}"}},
       {}},
      {"outDir and rootDir, each anchored at the file that sets it",
       {{"repo/configs/base.json", R"({"compilerOptions": {"outDir": "../dist", "rootDir": "nope"}})"},
        {"repo/tsconfig.json", R"({"extends": "./configs/base", "compilerOptions": {"rootDir": "./src/"}})"}},
       {{}, std::nullopt, "dist", "src"}},
      {"an outDir above the root, or of the wrong type, is none",
       {{"repo/tsconfig.json", R"({"compilerOptions": {"outDir": "../../out", "rootDir": ["src"]}})"}},
       {}},
  };
  for (const Case& c : cases) {
    // A fresh tree per case keeps one case's files from serving as another's base or
    // jsconfig.json.
    TestTree t;
    t.mkdir("repo");
    for (const auto& [path, text] : c.files) t.write(path, text);
    // The table holds plain files, so the link is made here for the case picked by the start of
    // its name. Change the two together: without the link the base would merely be missing, which
    // gives the same empty result. The target is relative to repo/, so it resolves to outside.json
    // beside the project root.
    if (std::string_view(c.name).starts_with("nor one")) t.symlink("../outside.json", "repo/linked.json");
    EXPECT_EQ(load_project_tsconfig(t / "repo"), c.expected) << c.name;
  }
}

TEST(LoadTsconfig, RelativeRootAndFifos) {
  TestTree t;
  t.write("tsconfig.json", R"({"extends": "./base.json", "compilerOptions": {"paths": {"p/*": ["q/*"]}}})");
  t.fifo("base.json");
  // A FIFO in a configuration's place is refused at once instead of blocking.
  EXPECT_EQ(load_project_tsconfig(t.root()), (TsConfig{{{"p/*", {"q/*"}}}, ""}));
  TestTree u;
  // The stat that picks the file succeeds on a FIFO without opening it, so tsconfig.json is chosen
  // and its refused read leaves the configuration empty.
  u.fifo("tsconfig.json");
  EXPECT_EQ(load_project_tsconfig(u.root()), TsConfig{});

  TestTree w;
  // The empty compilerOptions override nothing, so the result is what the base sets.
  w.write("sub/tsconfig.json", R"({"extends": "./cfg/base", "compilerOptions": {}})");
  w.write("sub/cfg/base.json", R"({"compilerOptions": {"baseUrl": "./src"}})");
  std::filesystem::path old = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back below. The checks
  // between are EXPECT, not ASSERT, so a failed one still reaches that line.
  std::filesystem::current_path(w.root());
  // The root is sub, so the base's folder is "cfg" relative to it, and "./src" there becomes
  // "cfg/src" without a leading "sub".
  EXPECT_EQ(load_project_tsconfig("sub"), (TsConfig{{}, "cfg/src"}));
  EXPECT_EQ(load_project_tsconfig("./sub/."), (TsConfig{{}, "cfg/src"}));
  std::filesystem::current_path(old);
}

// A configuration past the size or nesting bound counts as a broken one and
// is named; brackets in comments are no nesting.
TEST(LoadTsconfig, FilesPastABoundAreNamed) {
  // Two objects around 255 arrays make 257 nested levels.
  const std::string deep = "{\"compilerOptions\": {\"paths\": " + std::string(255, '[') + std::string(255, ']') + "}}";
  // More brackets than in `deep`, but all inside a comment; once that is stripped, two levels
  // remain.
  const std::string commented = "/* " + std::string(300, '[') + " */ {\"compilerOptions\": {\"baseUrl\": \"c\"}}";
  TestTree t;
  t.write("tsconfig.json", R"({"extends": "./cfg/base", "compilerOptions": {"paths": {"p/*": ["q/*"]}}})");
  t.write("cfg/base.json", deep);
  std::vector<core::PassedOverFile> passed_over;
  // The refused base contributes nothing, yet the child's paths still count and anchor base_url at
  // the root.
  EXPECT_EQ(load_project_tsconfig(t.root(), &passed_over), (TsConfig{{{"p/*", {"q/*"}}}, ""}));
  EXPECT_EQ(passed_over, (std::vector<core::PassedOverFile>{{"cfg/base.json", core::JsonRefusal::TooDeep}}));

  TestTree u;
  u.write("tsconfig.json", commented);
  // Would give "js" if the loader ever fell back to it, which makes a wrong choice visible in both
  // checks below.
  u.write("jsconfig.json", R"({"compilerOptions": {"baseUrl": "js"}})");
  // Loading appends to the list, so the entry from the first tree has to go before emptiness is
  // checked.
  passed_over.clear();
  EXPECT_EQ(load_project_tsconfig(u.root(), &passed_over), (TsConfig{{}, "c"}));
  EXPECT_TRUE(passed_over.empty());
  // Past the size bound the file is not read, and jsconfig.json is not
  // consulted instead, as for any tsconfig.json that gives nothing.
  u.write("tsconfig.json", commented + std::string(core::kMaxProjectJsonBytes - commented.size() + 1, ' '));
  // The padding brings the text to kMaxProjectJsonBytes + 1 bytes, one past the bound. It is
  // spaces after a valid document, so size is the sole reason for refusal.
  EXPECT_EQ(load_project_tsconfig(u.root(), &passed_over), TsConfig{});
  EXPECT_EQ(passed_over, (std::vector<core::PassedOverFile>{{"tsconfig.json", core::JsonRefusal::TooLarge}}));
}

// load_tsconfig strips comments first and commas second, so a comma parted from its closing
// bracket by a comment is still recognised as trailing.
TEST(JsonDialect, CommentsAndTrailingCommas) {
  const std::pair<const char*, const char*> comments[] = {
      {"a // x\nb", "a \nb"},
      {"a // x", "a "},
      {"a /* x */ b", "a  b"},
      {"a /* x", "a "},
      {"a /*/ b */c", "a c"},
      {"\"//\" /**/", "\"//\" "},
      {"\"\\\"//\" x", "\"\\\"//\" x"},
      {"a / b /", "a / b /"},
  };
  for (const auto& [in, out] : comments) EXPECT_EQ(strip_json_comments(in), out) << in;
  // The comma goes but the blanks after it stay. In "[1,  " no bracket follows, so the comma is
  // kept.
  const std::pair<const char*, const char*> commas[] = {
      {"[1,]", "[1]"}, {"{\"a\":1 ,\n\t}", "{\"a\":1 \n\t}"}, {"[1, 2]", "[1, 2]"}, {"[1,  ", "[1,  "},
  };
  for (const auto& [in, out] : commas) EXPECT_EQ(strip_trailing_commas(in), out) << in;
}

}  // namespace
}  // namespace gw::extract

namespace gw::extract {
namespace {

// A package's own configuration: its folder anchors what it sets, a base
// file's folder what the base sets, and "${configDir}" in a base stands for
// the package's folder.
TEST(LoadFolderTsconfig, BuildFoldersOfAPackage) {
  TestTree t;
  // While this base is read at depth 1, outDir is kept as written, and rootDir is anchored at once
  // to "lib".
  t.write("tsconfig.base.json", R"({"compilerOptions": {"outDir": "${configDir}/out-esm", "rootDir": "./lib"}})");
  t.write("packages/a/tsconfig.json", R"({"extends": "../../tsconfig.base.json", "compilerOptions": {"rootDir": "source"}})");
  // Has no compilerOptions, so loading returns early; the inherited "${configDir}" must be
  // resolved on that path too, to packages/b.
  t.write("packages/b/tsconfig.json", R"({"extends": "../../tsconfig.base.json"})");
  // With nothing after "${configDir}", the value is the package folder itself.
  t.write("packages/c/jsconfig.json", R"({"compilerOptions": {"outDir": "${configDir}"}})");
  // Gives the folder some content but neither configuration name, so the result is empty; the
  // configuration in a folder above is not searched for.
  t.write("packages/d/package.json", "{}");
  EXPECT_EQ(load_folder_tsconfig(t.root(), t / "packages/a"), (TsConfig{{}, std::nullopt, "packages/a/out-esm",
                                                                      "packages/a/source"}));
  EXPECT_EQ(load_folder_tsconfig(t.root(), t / "packages/b"), (TsConfig{{}, std::nullopt, "packages/b/out-esm",
                                                                      "lib"}));
  EXPECT_EQ(load_folder_tsconfig(t.root(), t / "packages/c"), (TsConfig{{}, std::nullopt, "packages/c"}));
  EXPECT_EQ(load_folder_tsconfig(t.root(), t / "packages/d"), TsConfig{});
}

}  // namespace
}  // namespace gw::extract
