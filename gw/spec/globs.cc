#include "gw/spec/globs.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <re2/re2.h>
#include <re2/set.h>

#include "gw/core/paths.h"

namespace gw::spec {

namespace {

// "[...]" starting at `at` (the '['); appends the class and returns the
// position after its ']'.
std::expected<size_t, std::string> translate_class(std::string_view g, size_t at, std::string& re) {
  size_t j = at + 1;
  bool negated = j < g.size() && (g[j] == '!' || g[j] == '^');
  if (negated) ++j;
  std::string members;
  bool first = true;
  // One member character, escaped or not; advances j.
  auto member = [&]() -> std::expected<char32_t, std::string> {
    if (g[j] == '\\') {
      if (j + 1 == g.size()) return std::unexpected("dangling '\\'");
      ++j;
    }
    auto [cp, len] = core::code_point_at(g, j);
    j += len;
    return cp;
  };
  while (true) {
    if (j >= g.size()) return std::unexpected("unclosed character class; missing ']'");
    if (g[j] == ']' && !first) break;
    first = false;
    size_t start = j;
    auto lo = member();
    if (!lo) return std::unexpected(lo.error());
    char32_t hi = *lo;
    if (j + 1 < g.size() && g[j] == '-' && g[j + 1] != ']') {
      ++j;
      auto end = member();
      if (!end) return std::unexpected(end.error());
      hi = *end;
      if (hi < *lo) {
        return std::unexpected(
            fmt::format("invalid range `{}`; its end comes before its start", g.substr(start, j - start)));
      }
    }
    members += fmt::format("\\x{{{:X}}}", static_cast<uint32_t>(*lo));
    if (hi != *lo) members += fmt::format("-\\x{{{:X}}}", static_cast<uint32_t>(hi));
  }
  re += negated ? "[^" : "[";
  re += members;
  re += "]";
  return j + 1;
}

}  // namespace

std::expected<std::string, std::string> glob_regex(std::string_view g) {
  std::string re;
  std::string literal;  // a run of literal characters, quoted when it ends
  auto flush = [&] {
    for (char c : literal) {
      if (c == '\0') {
        re += "\\x00";
        continue;
      }
      if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) re += '\\';
      re += c;
    }
    literal.clear();
  };
  bool in_choice = false;
  // Where a "**" may stand as a whole component: at the start of the glob or
  // of a choice, or right after a '/'.
  bool component_start = true;
  auto component_end = [&](size_t i) {
    return i == g.size() || g[i] == '/' || (in_choice && (g[i] == ',' || g[i] == '}'));
  };
  size_t i = 0;
  while (i < g.size()) {
    char c = g[i];
    if (c == '\\') {
      if (i + 1 == g.size()) return std::unexpected("dangling '\\'");
      size_t len = core::code_point_at(g, i + 1).second;
      literal.append(g.substr(i + 1, len));
      component_start = g[i + 1] == '/';
      i += 1 + len;
      continue;
    }
    if (c == '*' || c == '?' || c == '[' || c == '{' || c == '}' || (c == ',' && in_choice)) flush();
    switch (c) {
      case '?':
        re += ".";
        component_start = false;
        ++i;
        break;
      case '*': {
        bool twice = i + 1 < g.size() && g[i + 1] == '*';
        size_t after = twice ? i + 2 : i + 1;
        if (twice && component_start && component_end(after)) {
          if (after < g.size() && g[after] == '/') {
            re += "(?:.*/)?";  // no component at all, or any number ending in '/'
            i = after + 1;
            component_start = true;
            break;
          }
        }
        re += ".*";
        component_start = false;
        i = after;
        break;
      }
      case '[': {
        auto next = translate_class(g, i, re);
        if (!next) return std::unexpected(next.error());
        i = *next;
        component_start = false;
        break;
      }
      case '{':
        if (in_choice) return std::unexpected("nested alternate groups are not allowed");
        re += "(?:";
        in_choice = true;
        component_start = true;
        ++i;
        break;
      case '}':
        if (!in_choice) return std::unexpected("unopened alternate group; missing '{'");
        re += ")";
        in_choice = false;
        component_start = false;
        ++i;
        break;
      case ',':
        if (in_choice) {
          re += "|";
          component_start = true;
        } else {
          literal.push_back(',');
          component_start = false;
        }
        ++i;
        break;
      default: {
        size_t len = core::code_point_at(g, i).second;
        literal.append(g.substr(i, len));
        component_start = c == '/';
        i += len;
        break;
      }
    }
  }
  if (in_choice) return std::unexpected("unclosed alternate group; missing '}'");
  flush();
  return re;
}

namespace {

// What most globs of a spec are: a whole path, or a folder and everything in
// it ("src/app/**"), which a comparison answers without the automaton.
struct PlainGlob {
  std::string text;  // the whole path, or the folder with its '/' ("" for "**")
  bool folder = false;
};

std::optional<PlainGlob> plain_glob(std::string_view glob) {
  bool folder = glob == "**" || glob.ends_with("/**");
  std::string_view text = folder ? glob.substr(0, glob.size() - 2) : glob;
  if (text.find_first_of("*?[]{}\\") != std::string_view::npos) return std::nullopt;
  return PlainGlob{std::string(text), folder};
}

constexpr size_t kMaxCompared = 16;

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

struct GlobSet::Matcher {
  explicit Matcher(const RE2::Options& options) : set(options, RE2::ANCHOR_BOTH), options(options) {}

  RE2::Set set;
  RE2::Options options;
  std::vector<std::string> regexes;
  // The globs the comparison answers, and whether any needs the automaton.
  std::vector<PlainGlob> plain;
  bool all_plain = true;
  // The set's automaton can run out of memory on very large sets; the globs
  // are then tried one by one, compiled on first need.
  mutable std::once_flag singles_once;
  mutable std::vector<std::unique_ptr<RE2>> singles;

  bool match_one_by_one(std::string_view path) const {
    std::call_once(singles_once, [&] {
      for (const std::string& r : regexes) singles.push_back(std::make_unique<RE2>(r, options));
    });
    for (const auto& single : singles) {
      if (RE2::FullMatch(path, *single)) return true;
    }
    return false;
  }
};

GlobSet::GlobSet() = default;
GlobSet::GlobSet(std::unique_ptr<Matcher> matcher) : matcher_(std::move(matcher)) {}
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;
GlobSet::~GlobSet() = default;

bool GlobSet::matches(std::string_view path) const {
  if (!matcher_) return false;
  // A folder glob's ".*" matches what follows only where that is UTF-8 as the
  // automaton reads it: settled here for ASCII, left to the automaton else.
  bool unsure = false;
  for (const PlainGlob& g : matcher_->plain) {
    if (!g.folder) {
      if (path == g.text) return true;
    } else if (path.starts_with(g.text)) {
      if (is_ascii(path.substr(g.text.size()))) return true;
      unsure = true;
    }
  }
  if (matcher_->all_plain && !unsure) return false;
  RE2::Set::ErrorInfo info{RE2::Set::kNoError};
  if (matcher_->set.Match(path, nullptr, &info)) return true;
  if (info.kind == RE2::Set::kOutOfMemory) return matcher_->match_one_by_one(path);
  return false;
}

size_t GlobSet::size() const { return matcher_ ? matcher_->regexes.size() : 0; }

core::Result<GlobSet> compile_globs(std::span<const std::string> globs) {
  if (globs.empty()) return GlobSet();
  RE2::Options options;
  options.set_dot_nl(true);
  options.set_log_errors(false);
  options.set_max_mem(int64_t{64} << 20);
  auto matcher = std::make_unique<GlobSet::Matcher>(options);
  matcher->regexes.reserve(globs.size());
  for (const std::string& glob : globs) {
    auto re = glob_regex(glob);
    if (!re) return std::unexpected(core::CoreError::spec(fmt::format("invalid pattern `{}`: {}", glob, re.error())));
    std::string fault;
    if (matcher->set.Add(*re, &fault) < 0) {
      return std::unexpected(core::CoreError::spec(fmt::format("invalid pattern `{}`: {}", glob, fault)));
    }
    matcher->regexes.push_back(std::move(*re));
    if (auto plain = plain_glob(glob)) {
      matcher->plain.push_back(std::move(*plain));
    } else {
      matcher->all_plain = false;
    }
  }
  // Comparisons one by one pay off for the few globs of a layer or module;
  // a long list is left to the automaton, which reads a path once for all.
  if (matcher->plain.size() > kMaxCompared) {
    matcher->plain.clear();
    matcher->all_plain = false;
  }
  if (!matcher->set.Compile()) {
    return std::unexpected(core::CoreError::spec("the glob set is too large to compile"));
  }
  return GlobSet(std::move(matcher));
}

core::Result<GlobSet> compile_glob(std::string_view glob) {
  const std::string one[] = {std::string(glob)};
  return compile_globs(one);
}

std::string_view glob_folder(std::string_view glob) {
  while (glob.ends_with("**")) glob.remove_suffix(2);
  while (glob.ends_with('/')) glob.remove_suffix(1);
  return glob;
}

bool path_in_folder(std::string_view path, std::string_view folder) {
  return !folder.empty() && path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace gw::spec
