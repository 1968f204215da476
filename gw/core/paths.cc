/*
 * Turns paths and other byte strings into valid UTF-8, rewrites control characters for display on
 * a terminal, and recognises test files by their path. is_utf8, utf8_lossy and code_point_at share
 * utf8_sequence_length, so they agree on what is valid; utf8_lossy uses invalid_prefix_length to
 * step over the rest. Path strings pass through that repair, so names differing only in invalid
 * bytes can become equal, and a repaired string may no longer open its file. No state is kept
 * between calls.
 */
#include "gw/core/paths.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace gw::core {

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
size_t utf8_sequence_length(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // `s` must not be empty. The cast in b() matters where char is signed: a byte such as 0xE2 would
  // be negative and miss the ranges below.
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only spell ASCII in two bytes, such as C0 AF for
  // '/'.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (s.size() < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (s.size() < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    // F0 followed by less than 90 is overlong; F4 followed by more than 8F lies beyond U+10FFFF.
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Bytes to skip for one invalid sequence: a truncated but well-started
// sequence counts as one replacement, as Rust's from_utf8_lossy does.
size_t invalid_prefix_length(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  size_t want = 0;
  if (c >= 0xC2 && c <= 0xDF) want = 2;
  else if (c >= 0xE0 && c <= 0xEF) want = 3;
  else if (c >= 0xF0 && c <= 0xF4) want = 4;
  else return 1;
  // Starts at 1 so that the caller's loop moves on even when the second byte does not fit. For F0
  // 9F 98 'x' the loop stops at 'x' and returns 3: one replacement, and the 'x' is kept.
  size_t i = 1;
  for (; i < want && i < s.size(); ++i) {
    unsigned char d = b(i);
    unsigned char lo = 0x80, hi = 0xBF;
    if (i == 1) {
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (d < lo || d > hi) break;
  }
  return i;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  if (is_utf8(bytes)) return std::string(bytes);  // the common case, checked word by word
  std::string out;
  // Only a first estimate: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    std::string_view rest = bytes.substr(i);
    size_t n = utf8_sequence_length(rest);
    if (n > 0) {
      out.append(rest.substr(0, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_prefix_length(rest);
    }
  }
  return out;
}

bool is_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Source text is mostly ASCII: skip eight bytes at a time while no high bit is set.
    if (bytes.size() - i >= 8) {
      uint64_t word;
      // memcpy because the position need not be aligned for a uint64_t. The mask tests the top bit
      // of all eight bytes, so byte order does not matter.
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    // Takes one sequence, either in the last bytes or where the word held a high bit; the loop
    // then tries whole words again.
    size_t n = utf8_sequence_length(bytes.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::pair<char32_t, size_t> code_point_at(std::string_view s, size_t at) {
  // `at` must be less than s.size(), since the first byte is read unconditionally.
  std::string_view rest = s.substr(at);
  auto lead = static_cast<unsigned char>(rest[0]);
  size_t n = utf8_sequence_length(rest);
  // An invalid byte is returned as its own value with length 1, so callers still advance. Length 1
  // with a value of 0x80 or more therefore marks a bad byte.
  if (n <= 1) return {lead, 1};
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
  // bytes. E2 80 A8 gives 2, then 0x80, then 0x2028.
  char32_t cp = lead & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(rest[k]) & 0x3F);
  return {cp, n};
}

void append_utf8(std::string& out, char32_t c) {
  // The size of `c` alone picks the length, so the caller must keep out surrogates and values
  // above 0x10FFFF. U+00E9 becomes C3 A9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string path_to_string(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string path_to_slash_string(const std::filesystem::path& path) {
  std::string s = path_to_string(path);
  // Working byte by byte cannot split a character, as the bytes of a multi-byte sequence are all
  // 0x80 or more.
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

std::string canonical_path_string(const std::filesystem::path& path) {
  std::string text;
  char buf[PATH_MAX];
  // realpath resolves links and needs an existing path. When it fails the path is used as given,
  // so a relative one stays relative.
  if (::realpath(path.c_str(), buf) != nullptr) {
    text = utf8_lossy(buf);
  } else {
    text = path_to_string(path);
  }
  std::string_view v = text;
  // Removes the Windows verbatim prefix: \\?\C:\x becomes C:\x, and \\?\UNC\srv\share becomes
  // \\srv\share.
  if (v.starts_with("\\\\?\\")) {
    std::string_view rest = v.substr(4);
    if (rest.starts_with("UNC\\")) return "\\\\" + std::string(rest.substr(4));
    return std::string(rest);
  }
  return text;
}

std::string terminal_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Line feed and tab are escaped too, giving \x0a and \x09; text meant to keep its lines goes
    // through terminal_lines.
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      auto d = static_cast<unsigned char>(text[++i]);
      out += "\\u{";
      out.push_back('0');
      out.push_back('0');
      out.push_back(kHex[d >> 4]);
      out.push_back(kHex[d & 15]);
      out.push_back('}');
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string terminal_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (true) {
    size_t lf = text.find('\n');
    // Only the LF is kept, so a CR before it shows as \x0d. After a final LF the remaining text is
    // empty and adds nothing.
    out += terminal_text(text.substr(0, lf));
    if (lf == std::string_view::npos) return out;
    out += '\n';
    text.remove_prefix(lf + 1);
  }
}

bool is_test_path(std::string_view path) {
  static constexpr std::array<std::string_view, 12> kMarkers = {
      "/test/",      "/tests/",      "/__tests__/", "/__mocks__/", "/spec/",     "/e2e/",
      "/fixtures/",  "/benchmark/",  "/benchmarks/", "/bench/",    "/examples/", "/example/"};
  // The slashes on both sides demand a whole directory name: "src/test/a.c" matches,
  // "src/latest/a.c" does not. Matching is case-sensitive and expects '/' as separator.
  for (std::string_view m : kMarkers) {
    if (path.find(m) != std::string_view::npos) return true;
  }
  static constexpr std::array<std::string_view, 7> kFirstSegments = {
      "test", "tests", "spec", "e2e", "examples", "benchmark", "benchmarks"};
  // Covers a leading directory, which has no slash before it. A path without a slash is compared
  // whole, so a file named just "test" counts.
  std::string_view first = path.substr(0, path.find('/'));
  for (std::string_view s : kFirstSegments) {
    if (first == s) return true;
  }
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view m : {".test.", ".spec.", "-test.", "-spec."}) {
    if (name.find(m) != std::string_view::npos) return true;
  }
  if (name.size() >= 5 &&
      (name.starts_with("test-") || name.starts_with("spec-") || name.starts_with("test_"))) {
    return true;
  }
  // Cut at the first dot, so "io_test.tar.gz" has the stem "io_test".
  std::string_view stem = name.substr(0, name.find('.'));
  if (stem.size() >= 5 && stem.ends_with("_test")) return true;
  if (stem.size() >= 6 && stem.ends_with("_tests")) return true;
  // Must be the whole stem: "conftest.py" counts, "my_conftest.py" does not.
  return stem == "conftest";
}

}  // namespace gw::core
