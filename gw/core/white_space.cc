/*
 * Recognises one blank at the start of a text and builds the rest on that: the end is tested by
 * trying suffixes of one to three bytes, and trimming repeats both.
 */
#include "gw/core/white_space.h"

namespace gw::core {

size_t white_space_length(std::string_view s) {
  if (s.empty()) return 0;
  auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  for (std::string_view w : {"\u0085", "\u00A0", "\u1680", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"}) {
    if (s.starts_with(w)) return w.size();
  }
  // U+2000 … U+200A: E2 80 80 … E2 80 8A
  if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A) {
    return 3;
  }
  return 0;
}

size_t trailing_white_space_length(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    // The blank must fill the suffix: in " ab" the three-byte suffix begins with a blank of length
    // 1, so it does not count.
    if (white_space_length(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

std::string_view trim_white_space(std::string_view s) {
  while (size_t n = white_space_length(s)) s.remove_prefix(n);
  while (size_t n = trailing_white_space_length(s)) s.remove_suffix(n);
  return s;
}

}  // namespace gw::core
