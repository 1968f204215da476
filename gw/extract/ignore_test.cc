/*
 * Checks the glob matcher and the ignore-file rules against fixed tables, and the matcher also
 * against a second, backtracking implementation kept here. Random short patterns go through both
 * matchers, which must agree with and without pathname rules. Patterns with many stars go through
 * the compiled matcher only, since backtracking would not finish on them. The rule tests parse a
 * small ignore file from a string and compare the verdict for one path, including cases where
 * several lines match and the latest must win.
 */
#include "gw/extract/ignore.h"

#include <cctype>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace gw::extract {
namespace {

struct WildCase {
  const char* pattern;
  const char* text;
  bool pathname;  // with '/'-aware rules
  bool plain;     // without them
};

// git's wildmatch.c as git runs it: backtracking over every split of every
// star, pruned by its two abort results. Exponential on patterns with many
// stars, so the comparison below keeps patterns and texts short; it is the
// reference the compiled matcher must agree with.
class ReferenceWild {
 public:
  // Only views are kept, so the pattern and the text must outlive the object.
  ReferenceWild(std::string_view p, std::string_view t, bool pathname) : p_(p), t_(t), pathname_(pathname) {}
  bool matches() const { return run(0, 0) == kMatch; }

 private:
  // kNoMatch lets the calling star try a later start. kAbortAll says that the text ran out, so a
  // later start, with even less text, cannot help. kAbortToStarStar says that a star was stopped
  // by a '/': stars bound by '/' pass it up, and one that may cross '/' goes on trying.
  enum { kMatch, kNoMatch, kAbortAll, kAbortToStarStar };
  // Reading past the end gives 0, so look-ahead needs no bounds check of its own. Where a real
  // zero byte could be confused with the end, the callers also compare the index with the size.
  static unsigned char at(std::string_view s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }
  static bool special(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

  // Pattern and text advance together, one byte of text per step. A star leaves the loop for good:
  // star() matches the whole rest by calling run() again.
  int run(size_t pi, size_t ti) const {
    for (; pi < p_.size(); ++pi, ++ti) {
      unsigned char pc = at(p_, pi);
      // With the text used up, only a star can still succeed, since it may take nothing.
      if (ti >= t_.size() && pc != '*') return kAbortAll;
      unsigned char tc = at(t_, ti);
      switch (pc) {
        case '\\':
          ++pi;
          // The index test keeps a trailing backslash, which reads as 0, from matching a zero byte
          // in the text.
          if (pi >= p_.size() || tc != at(p_, pi)) return kNoMatch;
          break;
        case '?':
          if (pathname_ && tc == '/') return kNoMatch;
          break;
        case '*':
          return star(pi, ti);
        case '[': {
          // bracket() moves pi to the closing ']', so the loop's own ++pi steps past the class.
          int r = bracket(pi, tc);
          if (r != kMatch) return r;
          break;
        }
        default:
          if (tc != pc) return kNoMatch;
      }
    }
    // Left-over text is kNoMatch and not an abort, because an earlier star may take more of it: in
    // "*a" against "aa" the first try stops after one 'a' and the second succeeds.
    return ti >= t_.size() ? kMatch : kNoMatch;
  }

  int star(size_t pi, size_t ti) const {
    bool match_slash = !pathname_;
    if (at(p_, pi + 1) == '*') {
      size_t first = pi;
      ++pi;
      while (at(p_, pi + 1) == '*') ++pi;
      size_t next = pi + 1;
      // Two stars cross '/' only as a whole folder part: at the start or after '/', and followed
      // by the end, a '/' or an escaped '/'. Otherwise, under pathname rules, they act as one
      // plain star.
      bool after_ok = next >= p_.size() || p_[next] == '/' || (p_[next] == '\\' && at(p_, next + 1) == '/');
      if (pathname_ && (first == 0 || p_[first - 1] == '/') && after_ok) {
        if (next < p_.size() && p_[next] == '/' && run(next + 1, ti) == kMatch) return kMatch;
        match_slash = true;
      }
    }
    ++pi;
    if (pi >= p_.size()) {
      // A star at the end takes the whole rest, unless that rest holds a '/' it may not cross.
      if (!match_slash && t_.find('/', ti) != std::string_view::npos) return kNoMatch;
      return kMatch;
    }
    if (!match_slash && p_[pi] == '/') {
      size_t slash = t_.find('/', ti);
      if (slash == std::string_view::npos) return kNoMatch;
      return run(pi, slash);
    }
    while (ti < t_.size()) {
      unsigned char pc = at(p_, pi);
      // When a plain byte follows the star, starts that do not hold this byte are skipped without
      // a recursive call. A star bound by '/' also halts at the '/', and fails there unless '/' is
      // the byte sought.
      if (!special(pc)) {
        while (ti < t_.size() && (match_slash || t_[ti] != '/') && at(t_, ti) != pc) ++ti;
        if (ti >= t_.size() || at(t_, ti) != pc) return kNoMatch;
      }
      int m = run(pi, ti);
      if (m != kNoMatch) {
        // A match or an abort ends the search at once; only a star that may cross '/' overrides
        // kAbortToStarStar and tries the next byte.
        if (!match_slash || m != kAbortToStarStar) return m;
      } else if (!match_slash && t_[ti] == '/') {
        return kAbortToStarStar;
      }
      ++ti;
    }
    // The pattern left here begins with something other than a star and so needs at least one more
    // byte, which the text no longer has.
    return kAbortAll;
  }

  int bracket(size_t& pi, unsigned char tc) const {
    unsigned char pc = at(p_, ++pi);
    if (pc == '^') pc = '!';
    bool negated = pc == '!';
    if (negated) pc = at(p_, ++pi);
    unsigned char prev = 0;
    bool matched = false;
    // The test for ']' stands at the end of the loop so that the first byte is always read as a
    // member: "[]a]" holds ']' and 'a'.
    do {
      if (pi >= p_.size()) return kAbortAll;
      if (pc == '\\') {
        pc = at(p_, ++pi);
        if (pi >= p_.size()) return kAbortAll;
        if (tc == pc) matched = true;
      } else if (pc == '-' && prev && pi + 1 < p_.size() && p_[pi + 1] != ']') {
        pc = at(p_, ++pi);
        if (pc == '\\') {
          pc = at(p_, ++pi);
          if (pi >= p_.size()) return kAbortAll;
        }
        if (tc <= pc && tc >= prev) matched = true;
        // Clearing pc leaves prev at 0, so the end of a range cannot begin another: in "[a-c-e]"
        // the second '-' is a plain member.
        pc = 0;
      } else if (pc == '[' && at(p_, pi + 1) == ':') {
        size_t e = pi + 2;
        while (e < p_.size() && p_[e] != ']') ++e;
        if (e >= p_.size()) return kAbortAll;
        if (e == pi + 2 || p_[e - 1] != ':') {
          // Here pi stays on the '[', so the bytes after it are read as members too. "[[:x]" holds
          // '[', ':' and 'x'.
          if (tc == '[') matched = true;
        } else {
          std::string_view name = p_.substr(pi + 2, e - 1 - (pi + 2));
          if (name == "alpha") {
            if (std::isalpha(tc)) matched = true;
          } else if (name == "digit") {
            if (std::isdigit(tc)) matched = true;
          } else {
            // Two names are enough for the random patterns, whose only named class is "[:alpha:]".
            // A table or piece that adds another name needs a branch here, or the comparison will
            // differ.
            return kAbortAll;
          }
          // Moves to the ']' of ":]", which the step below passes, so that it does not close the
          // whole class.
          pi = e;
          pc = 0;
        }
      } else if (tc == pc) {
        matched = true;
      }
      prev = pc;
      pc = at(p_, ++pi);
    } while (pi < p_.size() && pc != ']');
    if (pi >= p_.size()) return kAbortAll;
    // Equal flags mean failure: for "[!a]" and 'b', matched is false and negated true, so the
    // class matches. Under pathname rules even a class that lists '/' refuses it.
    if (matched == negated || (pathname_ && tc == '/')) return kNoMatch;
    return kMatch;
  }

  std::string_view p_;
  std::string_view t_;
  bool pathname_;
};

TEST(Wildmatch, AgreesWithGitsBacktrackingOnRandomPatterns) {
  // Pieces that meet each other's edges: stars next to slashes and escapes,
  // classes with ranges, negation, named classes and broken ends.
  const std::vector<std::string> pieces = {"a", "b", "/", "*", "**", "?", "[ab]", "[!a]", "[a-b]",
                                           "[]a]", "[[:alpha:]]", "[/]", "\\*", "\\", "[", "**/", "/**"};
  const std::string letters = "ab/*[";
  // The fixed seed gives the same sequence in each run, so a failing pair comes back. Adding or
  // reordering draws changes the pairs that follow.
  std::mt19937 rng(42);
  for (int round = 0; round < 200000; ++round) {
    std::string pattern;
    // Zero to five pieces, so the empty pattern is covered as well.
    for (size_t n = rng() % 6; n > 0; --n) pattern += pieces[rng() % pieces.size()];
    std::string text;
    // Up to eight bytes. Three rounds in four draw only from 'a', 'b' and '/', which makes matches
    // likelier; the fourth adds '*' and '[' so that an escaped star has something to meet.
    for (size_t n = rng() % 9; n > 0; --n) text += letters[rng() % (round % 4 == 0 ? letters.size() : 3)];
    for (bool pathname : {true, false}) {
      ASSERT_EQ(wildmatch(pattern, text, pathname), ReferenceWild(pattern, text, pathname).matches())
          << "pattern [" << pattern << "] text [" << text << "] pathname " << pathname;
    }
  }
}

TEST(Wildmatch, ManyStarsTakeNoExponentialTime) {
  // Each pattern fails against each text only after trying every way to
  // split the text between its stars: 2^40 ways for git's matcher.
  std::string forty(40, 'a');
  for (size_t stars : {10, 14, 40, 200}) {
    std::string pattern;
    for (size_t i = 0; i < stars; ++i) pattern += "*a";
    SCOPED_TRACE(stars);
    EXPECT_FALSE(wildmatch(pattern + "b", forty, true));
    EXPECT_FALSE(wildmatch(pattern + "b", forty, false));
    EXPECT_FALSE(wildmatch("**/" + pattern + "b", "x/" + forty + "/" + forty, true));
    // Each "*a" needs an 'a' of its own. Forty pairs just fit the forty bytes, with every star
    // taking nothing, while 200 pairs need more text than there is.
    EXPECT_EQ(wildmatch(pattern, forty, true), stars <= 40);
    EXPECT_TRUE(wildmatch(pattern + "*", std::string(stars, 'a'), true));
  }
  // The first line has no '/' and is tried on the last name alone; the second is anchored, with
  // "src/" compared as plain bytes before its glob runs on the rest.
  IgnoreRules rules = IgnoreRules::parse("*a*a*a*a*a*a*a*a*a*a*a*a*a*ab\nsrc/**/*a*a*a*a*a*a*a*a*a*a*a*a*ab\n");
  EXPECT_EQ(rules.match("src/x/" + forty, true), IgnoreMatch::None);
  EXPECT_EQ(rules.match("src/x/" + forty + "b", false), IgnoreMatch::Ignore);
}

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

// The text of a whole ignore file and one path asked of it. is_dir comes from the row and not from
// the disk, so no folder has to exist.
struct RuleCase {
  const char* file;
  const char* path;
  bool is_dir;
  IgnoreMatch expected;
};

TEST(IgnoreRules, FollowGitIgnoreFileFormat) {
  using enum IgnoreMatch;
  // Rows that expect None matter as much as the hits. "!" and "/" become empty once their mark is
  // removed and must add no pattern, and "   " must vanish with its spaces.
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

TEST(IgnoreRules, TheLastMatchingLineDecidesAcrossEveryKindOfPattern) {
  using enum IgnoreMatch;
  // Plain names, plain paths, endings and globs are looked up apart; the
  // verdict is still the one of the last line that matches.
  const char* file =
      "gen\n"           // 0: plain name
      "*.ts\n"          // 1: ending
      "!src/keep.ts\n"  // 2: plain path
      "!k*.ts\n"        // 3: glob
      "src/gen\n"       // 4: plain path
      "!gen/\n"         // 5: plain name, folders only
      "*.js/\n"         // 6: ending, folders only
      "!src/*.js\n"     // 7: anchored glob
      "keep.ts\n";      // 8: plain name
  const RuleCase cases[] = {
      {file, "a/gen", false, Ignore},         // 0; 5 is for folders only
      {file, "a/gen", true, Whitelist},       // 5
      {file, "src/gen", false, Ignore},       // 4 is later than 0
      {file, "src/gen", true, Whitelist},     // 5 is later than 0 and 4
      {file, "x/b.ts", false, Ignore},        // 1
      {file, "src/keep.ts", false, Ignore},   // 8 is later than 2 and 3
      {file, "src/kit.ts", false, Whitelist}, // 3
      {file, "src/a.js", true, Whitelist},    // 7 is later than 6
      {file, "lib/a.js", true, Ignore},       // 6
      {file, "lib/a.js", false, None},        // 6 is for folders only
  };
  for (const RuleCase& c : cases) {
    // The path and folder flag are printed because the file text is the same in each row.
    EXPECT_EQ(IgnoreRules::parse(c.file).match(c.path, c.is_dir), c.expected) << c.path << " dir " << c.is_dir;
  }
}

}  // namespace
}  // namespace gw::extract
