#include "gw/extract/ignore.h"

#include <gtest/gtest.h>

namespace gw::extract {
namespace {

struct WildCase {
  const char* pattern;
  const char* text;
  bool pathname;  // with '/'-aware rules
  bool plain;     // without them
};

TEST(Wildmatch, MatchesLikeGit) {
  const WildCase cases[] = {
      {"foo", "foo", true, true},
      {"foo", "bar", false, false},
      {"", "", true, true},
      {"???", "foo", true, true},
      {"??", "foo", false, false},
      {"*", "foo", true, true},
      {"f*", "foo", true, true},
      {"*f", "foo", false, false},
      {"*ob*a*r*", "foobar", true, true},
      {"*ab", "aaaaaaabababab", true, true},
      {"foo\\*", "foo*", true, true},
      {"foo\\*bar", "foobar", false, false},
      {"f\\\\oo", "f\\oo", true, true},
      {"\\", "\\", false, false},  // a trailing backslash matches nothing
      {"*[al]?", "ball", true, true},
      {"[ten]", "ten", false, false},
      {"**[!te]", "ten", true, true},
      {"**[!ten]", "ten", false, false},
      {"t[a-g]n", "ten", true, true},
      {"t[!a-g]n", "ten", false, false},
      {"t[!a-g]n", "ton", true, true},
      {"t[^a-g]n", "ton", true, true},
      {"a[]]b", "a]b", true, true},
      {"a[]-]b", "a-b", true, true},
      {"a[]-]b", "a]b", true, true},
      {"a[]-]b", "aab", false, false},
      {"a[]a-]b", "aab", true, true},
      {"[!]-]", "a", true, true},
      {"[!]-]", "]", false, false},
      {"a[b", "a[b", false, false},  // an unclosed class matches nothing
      {"[[:alpha:]][[:digit:]][[:upper:]]", "a1B", true, true},
      {"[[:digit:][:upper:][:space:]]", "a", false, false},
      {"[[:digit:][:upper:][:space:]]", " ", true, true},
      {"[a-c[:digit:]x-z]", "5", true, true},
      {"[a-c[:digit:]x-z]", "y", true, true},
      {"[a-c[:digit:]x-z]", "q", false, false},
      {"[[:bogus:]]x", "ax", false, false},
      {"[[:x]", "[", true, true},  // no ":]": '[' is a member
      // '/' is special only with pathname rules.
      {"foo*bar", "foo/baz/bar", false, true},
      {"foo**bar", "foo/baz/bar", false, true},
      {"foo?bar", "foo/bar", false, true},
      {"foo[/]bar", "foo/bar", false, true},
      {"foo[^a-z]bar", "foo/bar", false, true},
      {"*/foo", "bar/baz/foo", false, true},
      {"foo/**/bar", "foo/bar", true, false},
      {"foo/**/bar", "foo/baz/bar", true, true},
      {"foo/**/bar", "foo/b/a/z/bar", true, true},
      {"**/foo", "foo", true, false},
      {"**/foo", "bar/baz/foo", true, true},
      {"**/bar*", "foo/bar/baz", false, true},
      {"**/bar/*", "deep/foo/bar/baz", true, true},
      {"**/bar/*", "deep/foo/bar/baz/", false, true},
      {"**/bar/**", "deep/foo/bar/baz/", true, true},
      {"**/bar/*", "deep/foo/bar", false, false},
      {"*/bar/**", "foo/bar/baz/x", true, true},
      {"foo/**", "foo", false, false},
      {"-*-*-*-*-*-*-12-*-*-*-m-*-*-*", "-adobe-courier-bold-o-normal--12-120-75-75-m-70-iso8859-1", true, true},
  };
  for (const WildCase& c : cases) {
    EXPECT_EQ(wildmatch(c.pattern, c.text, true), c.pathname) << c.pattern << " ~ " << c.text;
    EXPECT_EQ(wildmatch(c.pattern, c.text, false), c.plain) << c.pattern << " ~ " << c.text << " (plain)";
  }
}

struct RuleCase {
  const char* file;
  const char* path;
  bool is_dir;
  IgnoreMatch expected;
};

TEST(IgnoreRules, FollowGitIgnoreFileFormat) {
  using enum IgnoreMatch;
  const RuleCase cases[] = {
      // A name pattern matches at any depth.
      {"*.log\n", "a.log", false, Ignore},
      {"*.log\n", "deep/er/a.log", false, Ignore},
      {"*.log\n", "a.logx", false, None},
      {"cache\n", "src/cache", true, Ignore},
      // A leading or middle '/' anchors the pattern to the file's folder.
      {"/build\n", "build", true, Ignore},
      {"/build\n", "src/build", true, None},
      {"doc/frotz\n", "doc/frotz", false, Ignore},
      {"doc/frotz\n", "a/doc/frotz", false, None},
      // A trailing '/' matches folders only.
      {"frotz/\n", "frotz", true, Ignore},
      {"frotz/\n", "a/frotz", true, Ignore},
      {"frotz/\n", "frotz", false, None},
      // The last matching line decides; '!' re-includes.
      {"*.ts\n!keep.ts\n", "keep.ts", false, Whitelist},
      {"*.ts\n!keep.ts\n", "drop.ts", false, Ignore},
      {"!x.ts\nx.ts\n", "x.ts", false, Ignore},
      {"gen/\n!gen/\n", "gen", true, Whitelist},
      // "**" spans folders.
      {"**/gen\n", "gen", true, Ignore},
      {"**/gen\n", "a/b/gen", true, Ignore},
      {"gen/**\n", "gen/x.ts", false, Ignore},
      {"gen/**\n", "gen", true, None},
      {"a/**/b\n", "a/b", false, Ignore},
      {"a/**/b\n", "a/x/y/b", false, Ignore},
      // git matches the literal head of an anchored pattern first, so the
      // "**" of "a**/b" then stands at the start and spans folders.
      {"a**/b\n", "ax/y/b", false, Ignore},
      {"src/*.ts\n", "src/a.ts", false, Ignore},
      {"src/*.ts\n", "src/sub/a.ts", false, None},
      // Character classes.
      {"file[0-9].ts\n", "file3.ts", false, Ignore},
      {"file[0-9].ts\n", "filex.ts", false, None},
      {"file[!0-9].ts\n", "filex.ts", false, Ignore},
      // Comments, escapes and blanks.
      {"# note.ts\n", "# note.ts", false, None},
      {"\\#hash.ts\n", "#hash.ts", false, Ignore},
      {"\\!bang.ts\n", "!bang.ts", false, Ignore},
      {"trail.ts   \n", "trail.ts", false, Ignore},
      {"space.ts\\ \n", "space.ts ", false, Ignore},
      {"space.ts\\ \n", "space.ts", false, None},
      {" lead.ts\n", "lead.ts", false, None},
      {"\n\n   \n", "x", false, None},
      {"!\n/\n", "x", true, None},
      // Line ends and a byte-order mark.
      {"crlf.ts\r\nnext.ts\r\n", "crlf.ts", false, Ignore},
      {"crlf.ts\r\nnext.ts", "next.ts", false, Ignore},
      {"\xEF\xBB\xBF" "bom.ts\n", "bom.ts", false, Ignore},
  };
  for (const RuleCase& c : cases) {
    IgnoreRules rules = IgnoreRules::parse(c.file);
    EXPECT_EQ(rules.match(c.path, c.is_dir), c.expected) << "file [" << c.file << "] path " << c.path;
  }
}

}  // namespace
}  // namespace gw::extract
