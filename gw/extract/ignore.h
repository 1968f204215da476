// Ignore files in the git format (.gitignore, .ignore, info/exclude): parsing
// the patterns of one file and matching paths against them the way git does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gw::extract {

/// git's wildmatch: `pattern` against the whole of `text`. With `pathname`, '*',
/// '?' and classes never match '/', and "**" between slashes spans folders.
bool wildmatch(std::string_view pattern, std::string_view text, bool pathname);

enum class IgnoreMatch : uint8_t {
  None,       // no pattern of the file matched
  Ignore,     // the last matching pattern excludes the path
  Whitelist,  // the last matching pattern is a negation ("!pattern")
};

/// The patterns of one ignore file, matched against paths relative to the
/// folder that holds the file.
class IgnoreRules {
 public:
  /// Parses an ignore file: blank lines and '#' comments skipped, a UTF-8
  /// byte-order mark, CR line ends and unescaped trailing spaces removed.
  static IgnoreRules parse(std::string_view text);

  /// The verdict of the last pattern that matches `path` ('/'-separated,
  /// relative to the file's folder), or None.
  IgnoreMatch match(std::string_view path, bool is_dir) const;

  bool empty() const { return patterns_.empty(); }

 private:
  enum class Shape : uint8_t {
    Literal,  // no wildcard: compared as bytes
    Suffix,   // "*" followed by a literal: an ending of the name
    Glob,     // anything else: wildmatch
  };
  struct Pattern {
    std::string text;     // without '!', trailing '/' and leading '/'
    std::string literal;  // Literal: the text; Suffix: the part after '*'
    Shape shape = Shape::Glob;
    bool negated = false;
    bool dir_only = false;
    bool basename = false;  // no '/' in the pattern: matches the last name at any depth
  };
  static bool add_line(std::string_view line, std::vector<Pattern>& out);
  static bool matches(const Pattern& p, std::string_view path, std::string_view name);

  std::vector<Pattern> patterns_;
};

}  // namespace gw::extract
