// Ignore files in the git format (.gitignore, .ignore, info/exclude): parsing
// the patterns of one file and matching paths against them the way git does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gw/core/interner.h"

namespace gw::extract {

/// A pattern of git's wildmatch, compiled once. With `pathname`, '*', '?' and
/// classes never match '/', and "**" between slashes spans folders. Matching
/// takes time in proportion to the pattern's length times the text's, whatever
/// the pattern; results are those of git's own matcher.
class WildPattern {
 public:
  WildPattern();
  WildPattern(std::string_view pattern, bool pathname);
  ~WildPattern();
  WildPattern(WildPattern&&) noexcept;
  WildPattern& operator=(WildPattern&&) noexcept;

  /// True when the pattern matches the whole of `text`.
  bool matches(std::string_view text) const;

 private:
  struct Token;
  std::string pattern_;
  std::vector<Token> tokens_;
  bool never_ = false;     // a malformed class or a trailing backslash: matches nothing
  size_t min_length_ = 0;  // bytes every match takes
  std::string prefix_;     // the plain bytes every match starts with: tokens [0, head_)
  std::string suffix_;     // the plain bytes every match ends with: tokens [tail_, end)
  std::string needle_;     // the longest run of plain bytes between: found somewhere in every match
  size_t head_ = 0;
  size_t tail_ = 0;
};

/// git's wildmatch: `pattern` against the whole of `text` (see WildPattern).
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
  // The latest pattern that says a name or path, with and without the
  // patterns that only match folders.
  struct Hits {
    int64_t any = -1;
    int64_t files = -1;
    void add(uint32_t index, bool dir_only) {
      any = index;
      if (!dir_only) files = index;
    }
  };
  using Lookup = std::unordered_map<std::string, Hits, core::StringHash, std::equal_to<>>;
  struct Pattern {
    bool negated = false;
    bool dir_only = false;
    bool glob = false;
    bool basename = false;  // no '/' in the pattern: matches the last name at any depth
    std::string head;       // an anchored glob's plain head, compared as bytes
    WildPattern rest;       // the glob after its head
  };
  void add_line(std::string_view line);

  std::vector<Pattern> patterns_;  // every pattern, in file order
  Lookup names_;                   // plain names ("build"), matched against the last name
  Lookup paths_;                   // plain paths ("src/gen"), matched against the whole path
  Lookup suffixes_;                // "*" and a plain ending ("*.log"): the ending
  std::vector<size_t> suffix_lengths_;
  std::vector<uint32_t> globs_;    // indices of the other patterns, ascending
};

}  // namespace gw::extract
