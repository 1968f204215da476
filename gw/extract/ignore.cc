#include "gw/extract/ignore.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace gw::extract {

namespace {

bool is_glob_special(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// Length of the leading part of `s` that holds no glob character.
size_t literal_length(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && !is_glob_special(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

bool in_named_class(std::string_view name, unsigned char c) {
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  return false;
}

bool known_class(std::string_view name) {
  static constexpr std::string_view kNames[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                                "lower", "print", "punct", "space", "upper", "xdigit"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

// Where the bracket expression opening at p[open] closes, and whether `c` is
// in it, read the way git's wildmatch.c reads it: ']' right after "[" or
// "[!" is a member, "[:name:]" a named class, "a-z" a range. None when the
// expression is never closed or names an unknown class: git then matches
// nothing at all, whatever the text.
struct Bracket {
  size_t close = 0;
  bool matched = false;
};
std::optional<Bracket> read_bracket(std::string_view p, size_t open, unsigned char tc) {
  auto at = [&](size_t i) -> unsigned char { return i < p.size() ? static_cast<unsigned char>(p[i]) : 0; };
  size_t pi = open;
  unsigned char pc = at(++pi);
  if (pc == '^') pc = '!';
  bool negated = pc == '!';
  if (negated) pc = at(++pi);
  unsigned char prev = 0;
  bool matched = false;
  do {
    if (pi >= p.size()) return std::nullopt;
    if (pc == '\\') {
      pc = at(++pi);
      if (pi >= p.size()) return std::nullopt;
      if (tc == pc) matched = true;
    } else if (pc == '-' && prev && pi + 1 < p.size() && p[pi + 1] != ']') {
      pc = at(++pi);
      if (pc == '\\') {
        pc = at(++pi);
        if (pi >= p.size()) return std::nullopt;
      }
      if (tc <= pc && tc >= prev) matched = true;
      pc = 0;  // a range cannot start another range
    } else if (pc == '[' && at(pi + 1) == ':') {
      size_t s = pi + 2;
      size_t e = s;
      while (e < p.size() && p[e] != ']') ++e;
      if (e >= p.size()) return std::nullopt;
      if (e == s || p[e - 1] != ':') {
        // No ":]": the '[' is an ordinary member.
        if (tc == '[') matched = true;
      } else {
        std::string_view name = p.substr(s, e - 1 - s);
        if (!known_class(name)) return std::nullopt;
        if (in_named_class(name, tc)) matched = true;
        pi = e;
        pc = 0;
      }
    } else if (tc == pc) {
      matched = true;
    }
    prev = pc;
    pc = at(++pi);
  } while (pi < p.size() && pc != ']');
  if (pi >= p.size()) return std::nullopt;
  return Bracket{pi, matched != negated};
}

}  // namespace

// One step of a compiled pattern.
struct WildPattern::Token {
  // Fork: the start of "**/", which goes on either to its star or past its '/'.
  enum class Kind : uint8_t { Byte, AnyByte, Class, Star, Fork } kind = Kind::Byte;
  unsigned char byte = 0;     // Byte: the byte to match
  bool slash = true;          // AnyByte, Class, Star: may take '/'
  uint8_t skip = 0;           // Fork: how many steps on the step past the '/' stands
  uint32_t open = 0;          // Class: where its '[' stands in the pattern
};

WildPattern::WildPattern(std::string_view pattern, bool pathname) : pattern_(pattern) {
  using Kind = Token::Kind;
  std::string_view p = pattern_;
  for (size_t i = 0; i < p.size();) {
    unsigned char pc = static_cast<unsigned char>(p[i]);
    Token t;
    switch (pc) {
      case '\\':
        // A backslash takes the next byte literally; a trailing one matches nothing.
        if (i + 1 >= p.size()) {
          never_ = true;
          return;
        }
        t.byte = static_cast<unsigned char>(p[i + 1]);
        i += 2;
        break;
      case '?':
        t.kind = Kind::AnyByte;
        t.slash = !pathname;
        ++i;
        break;
      case '[': {
        auto bracket = read_bracket(p, i, 0);
        if (!bracket) {
          never_ = true;
          return;
        }
        t.kind = Kind::Class;
        t.slash = !pathname;
        t.open = static_cast<uint32_t>(i);
        i = bracket->close + 1;
        break;
      }
      case '*': {
        size_t first = i;
        while (i < p.size() && p[i] == '*') ++i;
        t.kind = Kind::Star;
        t.slash = !pathname;
        if (pathname && i - first >= 2 && (first == 0 || p[first - 1] == '/')) {
          // "**" as a whole folder part spans folders; "**/" may also stand for no folder at all.
          bool slash_next = i < p.size() && p[i] == '/';
          if (i >= p.size() || slash_next || (p[i] == '\\' && i + 1 < p.size() && p[i + 1] == '/')) {
            t.slash = true;
            if (slash_next) tokens_.push_back(Token{.kind = Kind::Fork, .skip = 3});
          }
        }
        break;
      }
      default:
        t.byte = pc;
        ++i;
        break;
    }
    tokens_.push_back(t);
  }
  // What every match needs: its length, and the plain bytes it starts and ends with.
  size_t skipped_until = 0;
  for (size_t k = 0; k < tokens_.size(); ++k) {
    const Token& t = tokens_[k];
    if (t.skip) skipped_until = k + t.skip;
    if (t.kind != Kind::Star && t.kind != Kind::Fork && k >= skipped_until) ++min_length_;
  }
  while (head_ < tokens_.size() && tokens_[head_].kind == Kind::Byte) prefix_ += static_cast<char>(tokens_[head_++].byte);
  size_t tail = tokens_.size();
  while (tail > head_ && tokens_[tail - 1].kind == Kind::Byte && tail - 1 >= skipped_until) --tail;
  for (size_t k = tail; k < tokens_.size(); ++k) suffix_ += static_cast<char>(tokens_[k].byte);
  tail_ = tail;
  // The longest run of plain bytes between them, which every match holds somewhere.
  std::string run;
  for (size_t k = head_; k <= tail_; ++k) {
    // The '/' of "**/" may be passed over: it is no part of a run.
    bool plain = k < tail_ && tokens_[k].kind == Kind::Byte && !(k >= 2 && tokens_[k - 2].kind == Kind::Fork);
    if (plain) {
      run += static_cast<char>(tokens_[k].byte);
    } else {
      if (run.size() > needle_.size()) needle_ = run;
      run.clear();
    }
  }
}

WildPattern::WildPattern() = default;
WildPattern::~WildPattern() = default;
WildPattern::WildPattern(WildPattern&&) noexcept = default;
WildPattern& WildPattern::operator=(WildPattern&&) noexcept = default;

// The pattern's steps run as a set of states over the text, one byte at a
// time: the work is the pattern's length times the text's, however many stars
// the pattern holds, where trying every split of every star takes exponential
// time.
bool WildPattern::matches(std::string_view text) const {
  using Kind = Token::Kind;
  if (never_ || text.size() < min_length_) return false;
  if (!text.starts_with(prefix_) || text.size() - prefix_.size() < suffix_.size() || !text.ends_with(suffix_)) {
    return false;
  }
  // The plain head and tail are matched already: the states run between them.
  text = text.substr(prefix_.size(), text.size() - prefix_.size() - suffix_.size());
  if (!needle_.empty() && text.find(needle_) == std::string_view::npos) return false;
  const size_t first = head_;
  const size_t last = tail_;  // the state past the last step
  std::vector<uint8_t> now(last - first + 1, 0);
  std::vector<uint8_t> next(now.size(), 0);
  auto close = [&](std::vector<uint8_t>& states) {
    // Passing over a star, or over "**/", moves forward only: one pass suffices.
    for (size_t k = first; k < last; ++k) {
      if (!states[k - first]) continue;
      const Token& t = tokens_[k];
      if (t.kind != Kind::Star && t.kind != Kind::Fork) continue;
      states[k + 1 - first] = 1;
      if (t.skip && k + t.skip <= last) states[k + t.skip - first] = 1;
    }
  };
  now[0] = 1;
  close(now);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t k = first; k < last; ++k) {
      if (!now[k - first]) continue;
      const Token& t = tokens_[k];
      bool slash_ok = c != '/' || t.slash;
      switch (t.kind) {
        case Kind::Byte:
          if (c == t.byte) next[k + 1 - first] = any = true;
          break;
        case Kind::AnyByte:
          if (slash_ok) next[k + 1 - first] = any = true;
          break;
        case Kind::Class:
          if (slash_ok && read_bracket(pattern_, t.open, c)->matched) next[k + 1 - first] = any = true;
          break;
        case Kind::Star:
          if (slash_ok) next[k - first] = any = true;
          break;
        case Kind::Fork:
          break;
      }
    }
    if (!any) return false;
    close(next);
    now.swap(next);
  }
  return now[last - first] != 0;
}

namespace {

// Removes trailing spaces that no backslash escapes.
std::string_view trim_trailing_spaces(std::string_view s) {
  size_t end = s.size();
  size_t last_space = std::string_view::npos;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') {
      if (last_space == std::string_view::npos) last_space = i;
    } else if (s[i] == '\\') {
      ++i;
      if (i >= s.size()) return s;
      last_space = std::string_view::npos;
    } else {
      last_space = std::string_view::npos;
    }
  }
  if (last_space != std::string_view::npos) end = last_space;
  return s.substr(0, end);
}

}  // namespace

bool wildmatch(std::string_view pattern, std::string_view text, bool pathname) {
  return WildPattern(pattern, pathname).matches(text);
}

IgnoreRules IgnoreRules::parse(std::string_view text) {
  IgnoreRules rules;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    rules.add_line(line);
  }
  return rules;
}

void IgnoreRules::add_line(std::string_view line) {
  if (line.empty() || line.front() == '#') return;
  line = trim_trailing_spaces(line);
  Pattern p;
  if (line.starts_with('!')) {
    p.negated = true;
    line.remove_prefix(1);
  }
  if (line.ends_with('/')) {
    p.dir_only = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return;
  bool basename = line.find('/') == std::string_view::npos;
  if (!basename && line.front() == '/') line.remove_prefix(1);
  size_t lit = literal_length(line);
  auto index = static_cast<uint32_t>(patterns_.size());
  if (lit == line.size()) {
    (basename ? names_ : paths_)[std::string(line)].add(index, p.dir_only);
  } else if (basename && line.front() == '*' && literal_length(line.substr(1)) == line.size() - 1) {
    std::string_view suffix = line.substr(1);
    suffixes_[std::string(suffix)].add(index, p.dir_only);
    if (std::find(suffix_lengths_.begin(), suffix_lengths_.end(), suffix.size()) == suffix_lengths_.end()) {
      suffix_lengths_.push_back(suffix.size());
    }
  } else {
    p.glob = true;
    p.basename = basename;
    // git compares the literal head of an anchored pattern first and matches
    // only the remainder as a glob, so "a**/b" behaves like "a" + "**/b".
    if (!basename) p.head = std::string(line.substr(0, lit));
    p.rest = WildPattern(basename ? line : line.substr(lit), !basename);
    globs_.push_back(index);
  }
  patterns_.push_back(std::move(p));
}

IgnoreMatch IgnoreRules::match(std::string_view path, bool is_dir) const {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last pattern that matches decides: the exact names, paths and endings
  // are looked up, then only the globs after the latest of those are tried.
  int64_t best = -1;
  auto look = [&](const Lookup& table, std::string_view key) {
    auto it = table.find(key);
    if (it != table.end()) best = std::max(best, is_dir ? it->second.any : it->second.files);
  };
  look(names_, name);
  look(paths_, path);
  for (size_t length : suffix_lengths_) {
    if (length <= name.size()) look(suffixes_, name.substr(name.size() - length));
  }
  for (auto it = globs_.rbegin(); it != globs_.rend() && int64_t{*it} > best; ++it) {
    const Pattern& p = patterns_[*it];
    if (p.dir_only && !is_dir) continue;
    bool hit = p.basename ? p.rest.matches(name)
                          : path.starts_with(p.head) && p.rest.matches(path.substr(p.head.size()));
    if (hit) {
      best = *it;
      break;
    }
  }
  if (best < 0) return IgnoreMatch::None;
  return patterns_[static_cast<size_t>(best)].negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
}

}  // namespace gw::extract
