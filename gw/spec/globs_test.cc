/*
 * Pins the glob language from two sides: the expression text a glob is translated into, and the
 * answers the compiled matcher gives for concrete paths. Most tests are tables whose rows name the
 * glob on failure. One test joins both sides by running the translated expression through RE2 and
 * demanding the matcher's answer. The folder helpers come last and are tested as plain text
 * functions, with no set compiled.
 */
#include "gw/spec/globs.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "gw/i18n/error_text.h"

namespace gw::spec {
namespace {

TEST(GlobRegex, Translation) {
  struct Case {
    std::string_view glob, regex;
  };
  const Case cases[] = {
      {"src/a.ts", R"(src/a\.ts)"},
      {"src/*", R"(src/.*)"},
      {"src/?.ts", R"(src/.\.ts)"},
      {"**", ".*"},
      {"**/x", "(?:.*/)?x"},
      {"a/**", "a/.*"},
      {"a/**/b", "a/(?:.*/)?b"},
      {"a**b", "a.*b"},
      {"a/**b", "a/.*b"},
      {"[ab]", R"([\x{61}\x{62}])"},
      {"[!a-c]", R"([^\x{61}-\x{63}])"},
      {"[^a]", R"([^\x{61}])"},
      {"[]a]", R"([\x{5D}\x{61}])"},
      {"[a-]", R"([\x{61}\x{2D}])"},
      {"[é]", R"([\x{E9}])"},
      {"{a,b}", "(?:a|b)"},
      {"{**/x,y}", "(?:(?:.*/)?x|y)"},
      {"x/{a,**}", "x/(?:a|.*)"},
      {"a,b", "a,b"},
      {R"(\*)", R"(\*)"},
      {R"(\{a\})", R"(\{a\})"},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto re = glob_regex(c.glob);
    // A failed assertion leaves the test, so the dereference below never meets an error value.
    ASSERT_TRUE(re) << c.glob << ": " << re.error();
    EXPECT_EQ(*re, c.regex) << c.glob;
  }
}

TEST(GlobSet, MatchesWholePaths) {
  struct Case {
    std::string_view glob;
    std::vector<std::string_view> yes, no;
  };
  const Case cases[] = {
      {"src/*", {"src/a.ts", "src/a/b.ts"}, {"src", "lib/src/a.ts"}},
      {"src/**", {"src/a.ts", "src/a/b/c.ts"}, {"src", "srcx/a.ts"}},
      {"src/**/*.ts", {"src/a.ts", "src/x/y/a.ts"}, {"src/a.tsx", "lib/a.ts"}},
      {"**/index.ts", {"index.ts", "a/b/index.ts"}, {"a/b/xindex.ts2"}},
      {"a/**/b", {"a/b", "a/x/b", "a/x/y/b"}, {"ab", "a/xb"}},
      {"**", {"a", "a/b/c"}, {}},
      {"*.ts", {"a.ts", "src/a.ts"}, {"a.js"}},
      {"src/?.ts", {"src/a.ts", "src/é.ts", "src//.ts"}, {"src/ab.ts"}},
      {"src/[ab].ts", {"src/a.ts", "src/b.ts"}, {"src/c.ts", "src/A.ts"}},
      {"src/[!ab].ts", {"src/c.ts", "src//.ts"}, {"src/a.ts"}},
      {"src/{app,lib}/**", {"src/app/a.ts", "src/lib/x/y.ts"}, {"src/core/a.ts", "src/app"}},
      {"{**/x.ts,y/*}", {"x.ts", "a/x.ts", "y/z"}, {"y"}},
      {"Src/A.ts", {"Src/A.ts"}, {"src/a.ts"}},
      {R"(a\*b)", {"a*b"}, {"axb"}},
      {"a.ts", {"a.ts"}, {"aXts", "b/a.ts"}},
      {"(x)|y+", {"(x)|y+"}, {"x", "y"}},
  };
  for (const Case& c : cases) {
    auto set = compile_glob(c.glob);
    ASSERT_TRUE(set) << c.glob << ": " << set.error().detail;
    for (auto p : c.yes) EXPECT_TRUE(set->matches(p)) << c.glob << " should match " << p;
    for (auto p : c.no) EXPECT_FALSE(set->matches(p)) << c.glob << " should not match " << p;
  }
}

// "docs/README.md" fails because a glob without wildcards covers the whole path, not just the file
// name.
TEST(GlobSet, AnyGlobOfTheListMatches) {
  const std::vector<std::string> globs = {"src/app/**", "lib/*.ts", "README.md"};
  auto set = compile_globs(globs);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->size(), 3u);
  const std::vector<std::pair<std::string, bool>> paths = {
      {"src/app/x.ts", true}, {"lib/a/b.ts", true}, {"README.md", true},
      {"src/lib.ts", false},  {"docs/README.md", false}, {"", false},
  };
  for (const auto& [p, want] : paths) EXPECT_EQ(set->matches(p), want) << p;
}

// The empty path is tried because an empty glob translates to an expression that matches it; an
// empty list must not behave like a list holding one empty glob.
TEST(GlobSet, EmptyListMatchesNothing) {
  auto set = compile_globs({});
  ASSERT_TRUE(set);
  EXPECT_FALSE(set->matches(""));
  EXPECT_FALSE(set->matches("a"));
  EXPECT_FALSE(GlobSet().matches("a"));
}

// The complete detail is compared, so the quoted glob and the wording of the fault are both fixed
// here.
TEST(GlobSet, BadGlobsAreSpecErrors) {
  struct Case {
    std::string_view glob, detail;
  };
  const Case cases[] = {
      {"src/[ab", "invalid pattern `src/[ab`: unclosed character class; missing ']'"},
      {"src/{a,b", "invalid pattern `src/{a,b`: unclosed alternate group; missing '}'"},
      {"src/a}", "invalid pattern `src/a}`: unopened alternate group; missing '{'"},
      {"{a,{b}}", "invalid pattern `{a,{b}}`: nested alternate groups are not allowed"},
      {"a\\", "invalid pattern `a\\`: dangling '\\'"},
      {"[z-a]", "invalid pattern `[z-a]`: invalid range `z-a`; its end comes before its start"},
  };
  for (const Case& c : cases) {
    // The bad glob is reported even behind good ones.
    const std::vector<std::string> globs = {"ok/**", std::string(c.glob)};
    auto set = compile_globs(globs);
    ASSERT_FALSE(set) << c.glob;
    EXPECT_EQ(set.error().kind, core::ErrorKind::Spec);
    EXPECT_EQ(set.error().detail, c.detail);
  }
}

// The numbers run from 0 to 39, so "pkg40" is the first outside. "pkg3" fails although it begins
// "pkg30" and names a folder of the set: the slash is missing. "pkg0/" passes, as `**` may take
// nothing.
TEST(GlobSet, ManyFolderGlobsInOneSet) {
  std::vector<std::string> globs;
  for (int i = 0; i < 40; ++i) globs.push_back("pkg" + std::to_string(i) + "/**");
  auto set = compile_globs(globs);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->matches("pkg39/src/a.ts"));
  EXPECT_TRUE(set->matches("pkg0/"));
  EXPECT_FALSE(set->matches("pkg40/a.ts"));
  EXPECT_FALSE(set->matches("pkg3"));
}

// "pkg0/a.ts" has no folder between, so it needs `**` to match zero components; "pkg7/a.js" gets
// past the folder and fails on the suffix choice.
TEST(GlobSet, ManyGlobsInOneSet) {
  std::vector<std::string> globs;
  for (int i = 0; i < 2000; ++i) globs.push_back("pkg" + std::to_string(i) + "/**/*.{ts,tsx}");
  auto set = compile_globs(globs);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->matches("pkg1999/src/a/b.tsx"));
  EXPECT_TRUE(set->matches("pkg0/a.ts"));
  EXPECT_FALSE(set->matches("pkg2000/a.ts"));
  EXPECT_FALSE(set->matches("pkg7/a.js"));
}

// Whole paths and folders are answered by comparison, the rest by the
// automaton: both must give what the glob's expression gives, also for
// paths that are not ASCII or not UTF-8 at all.
TEST(GlobSet, EveryGlobAgreesWithItsExpression) {
  // The explicit length of 7 keeps the NUL byte and what follows; a conversion from the bare
  // literal would stop after "n".
  const std::string globs[] = {"src/a.ts", "src/**", "**",     "/**",  "src//**", "a,b/**", "src/*.ts",
                               "src/**/x", "src/[ab]/**", std::string("n\0ul/**", 7), "é/**"};
  const std::string paths[] = {"src/a.ts", "src/a.tsx", "src", "src/", "src/x/y.ts", "src/\xff", "src/\xc3",
                               "src/é.ts", "src/\xed\xa0\x80", "src/\n", "/abs", "//", "", "src//x",
                               "a,b/c", "src/a/x", std::string("n\0ul/x", 6), "é/x", "é/\xff", "srcx/a.ts"};
  RE2::Options options;
  // By default '.' in RE2 refuses a line feed, and "src/.*" would then reject "src/\n".
  options.set_dot_nl(true);
  options.set_log_errors(false);
  for (const std::string& glob : globs) {
    auto set = compile_glob(glob);
    ASSERT_TRUE(set) << glob;
    auto regex = glob_regex(glob);
    ASSERT_TRUE(regex) << glob;
    RE2 expression(*regex, options);
    ASSERT_TRUE(expression.ok()) << *regex;
    for (const std::string& path : paths) {
      // The expression carries no anchors, so FullMatch supplies them. No answers are written
      // down: RE2's result is the reference for each pair.
      EXPECT_EQ(set->matches(path), RE2::FullMatch(path, expression)) << "glob " << glob << " path " << path;
    }
  }
}

TEST(GlobFolder, CutsTrailingDoubleStarsThenSlashes) {
  struct Case {
    std::string_view glob, folder;
  };
  const Case cases[] = {
      {"src/features/**", "src/features"},
      {"src/features/", "src/features"},
      {"src/features", "src/features"},
      {"src/**/x", "src/**/x"},
      {"src/app/*.ts", "src/app/*.ts"},
      {"**", ""},
      {"", ""},
      {"src/***", "src/*"},
      {"src/****", "src"},
      {"src/**/", "src/**"},
      {"src/**/**", "src/**"},
      {"src//", "src"},
      {"a/{b,c}/[x]?/**", "a/{b,c}/[x]?"},
      {"é/**", "é"},
      {"///", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_folder(c.glob), c.folder) << c.glob;
}

}  // namespace
}  // namespace gw::spec

namespace gw::spec {
namespace {

// The character after the folder's text decides: '/' or the end is inside, '-' or 'x' is not. Two
// empty texts are equal and still give false.
TEST(PathInFolder, WholeComponentsOnly) {
  struct Case {
    std::string_view path, folder;
    bool in;
  };
  const Case cases[] = {
      {"src/shared/a.ts", "src/shared", true},
      {"src/shared", "src/shared", true},
      {"src/shared/", "src/shared", true},
      {"src/shared-ui/a.ts", "src/shared", false},
      {"src/sharedx", "src/shared", false},
      {"src", "src/shared", false},
      {"a.ts", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(path_in_folder(c.path, c.folder), c.in) << c.path << " in " << c.folder;
}

}  // namespace
}  // namespace gw::spec
