#include "gw/extract/ignore.h"

#include <cctype>

namespace gw::extract {

namespace {

enum WildResult { kMatch, kNoMatch, kAbortAll, kAbortToStarStar };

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

// The matcher of git's wildmatch.c, on byte indices. The abort results prune
// the search: kAbortAll when the text ran out, kAbortToStarStar when a single
// '*' would have to cross a '/'.
class Wild {
 public:
  Wild(std::string_view p, std::string_view t, bool pathname) : p_(p), t_(t), pathname_(pathname) {}

  int run(size_t pi, size_t ti) const {
    for (; pi < p_.size(); ++pi, ++ti) {
      unsigned char pc = at(p_, pi);
      if (ti >= t_.size() && pc != '*') return kAbortAll;
      unsigned char tc = at(t_, ti);
      switch (pc) {
        case '\\':
          // A backslash takes the next pattern byte literally; a trailing one matches nothing.
          ++pi;
          if (pi >= p_.size() || tc != at(p_, pi)) return kNoMatch;
          break;
        case '?':
          if (pathname_ && tc == '/') return kNoMatch;
          break;
        case '*':
          return star(pi, ti);
        case '[': {
          int r = bracket(pi, tc);
          if (r != kMatch) return r;
          break;
        }
        default:
          if (tc != pc) return kNoMatch;
      }
    }
    return ti >= t_.size() ? kMatch : kNoMatch;
  }

 private:
  static unsigned char at(std::string_view s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }

  int star(size_t pi, size_t ti) const {
    // Without pathname rules every star crosses '/'.
    bool match_slash = !pathname_;
    if (at(p_, pi + 1) == '*') {
      size_t first = pi;
      ++pi;
      while (at(p_, pi + 1) == '*') ++pi;
      size_t next = pi + 1;
      bool after_ok = next >= p_.size() || p_[next] == '/' || (p_[next] == '\\' && at(p_, next + 1) == '/');
      if (pathname_ && (first == 0 || p_[first - 1] == '/') && after_ok) {
        // "**/" may match no folder at all: try the rest right here first.
        if (next < p_.size() && p_[next] == '/' && run(next + 1, ti) == kMatch) return kMatch;
        match_slash = true;
      }
    }
    ++pi;
    if (pi >= p_.size()) {
      // A trailing "**" takes everything; a trailing '*' only the rest of one name.
      if (!match_slash && t_.find('/', ti) != std::string_view::npos) return kNoMatch;
      return kMatch;
    }
    if (!match_slash && p_[pi] == '/') {
      // One '*' before a '/' takes the rest of the current name.
      size_t slash = t_.find('/', ti);
      if (slash == std::string_view::npos) return kNoMatch;
      return run(pi, slash);
    }
    while (ti < t_.size()) {
      unsigned char pc = at(p_, pi);
      if (!is_glob_special(pc)) {
        // Skip ahead to the next place where the literal after the star can start.
        while (ti < t_.size() && (match_slash || t_[ti] != '/') && at(t_, ti) != pc) ++ti;
        if (ti >= t_.size() || at(t_, ti) != pc) return kNoMatch;
      }
      int m = run(pi, ti);
      if (m != kNoMatch) {
        if (!match_slash || m != kAbortToStarStar) return m;
      } else if (!match_slash && t_[ti] == '/') {
        return kAbortToStarStar;
      }
      ++ti;
    }
    return kAbortAll;
  }

  // Matches tc against the class opening at p_[pi]; on success moves pi past the
  // closing ']' (through the reference) and gives kMatch.
  int bracket(size_t& pi, unsigned char tc) const {
    unsigned char pc = at(p_, ++pi);
    if (pc == '^') pc = '!';
    bool negated = pc == '!';
    if (negated) pc = at(p_, ++pi);
    unsigned char prev = 0;
    bool matched = false;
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
        pc = 0;  // a range cannot start another range
      } else if (pc == '[' && at(p_, pi + 1) == ':') {
        size_t s = pi + 2;
        size_t e = s;
        while (e < p_.size() && p_[e] != ']') ++e;
        if (e >= p_.size()) return kAbortAll;
        if (e == s || p_[e - 1] != ':') {
          // No ":]": the '[' is an ordinary member.
          if (tc == '[') matched = true;
        } else {
          std::string_view name = p_.substr(s, e - 1 - s);
          if (!known_class(name)) return kAbortAll;
          if (in_named_class(name, tc)) matched = true;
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
    if (matched == negated || (pathname_ && tc == '/')) return kNoMatch;
    return kMatch;
  }

  std::string_view p_;
  std::string_view t_;
  bool pathname_;
};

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
  return Wild(pattern, text, pathname).run(0, 0) == kMatch;
}

IgnoreRules IgnoreRules::parse(std::string_view text) {
  IgnoreRules rules;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    add_line(line, rules.patterns_);
  }
  return rules;
}

bool IgnoreRules::add_line(std::string_view line, std::vector<Pattern>& out) {
  if (line.empty() || line.front() == '#') return false;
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
  if (line.empty()) return false;
  p.basename = line.find('/') == std::string_view::npos;
  if (!p.basename && line.front() == '/') line.remove_prefix(1);
  p.text = std::string(line);
  size_t lit = literal_length(p.text);
  if (lit == p.text.size()) {
    p.shape = Shape::Literal;
    p.literal = p.text;
  } else if (p.basename && p.text.front() == '*' && literal_length(std::string_view(p.text).substr(1)) == p.text.size() - 1) {
    p.shape = Shape::Suffix;
    p.literal = p.text.substr(1);
  } else {
    p.shape = Shape::Glob;
    // git compares the literal head of an anchored pattern first and matches
    // only the remainder as a glob, so "a**/b" behaves like "a" + "**/b".
    p.literal = p.basename ? std::string() : p.text.substr(0, lit);
  }
  out.push_back(std::move(p));
  return true;
}

bool IgnoreRules::matches(const Pattern& p, std::string_view path, std::string_view name) {
  std::string_view subject = p.basename ? name : path;
  switch (p.shape) {
    case Shape::Literal:
      return subject == p.literal;
    case Shape::Suffix:
      return subject.ends_with(p.literal);
    case Shape::Glob:
      break;
  }
  if (p.basename) return wildmatch(p.text, subject, false);
  if (!subject.starts_with(p.literal)) return false;
  return wildmatch(std::string_view(p.text).substr(p.literal.size()), subject.substr(p.literal.size()), true);
}

IgnoreMatch IgnoreRules::match(std::string_view path, bool is_dir) const {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (size_t i = patterns_.size(); i-- > 0;) {
    const Pattern& p = patterns_[i];
    if (p.dir_only && !is_dir) continue;
    if (matches(p, path, name)) return p.negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
  }
  return IgnoreMatch::None;
}

}  // namespace gw::extract
