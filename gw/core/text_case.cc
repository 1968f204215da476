#include "gw/core/text_case.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "gw/core/paths.h"

namespace gw::core {

namespace {

// The C library's case tables of its UTF-8 locale, opened once and never
// installed as the process locale, so nothing else changes behaviour.
locale_t utf8_locale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

char32_t simple_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  locale_t loc = utf8_locale();
  if (loc == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  locale_t loc = utf8_locale();
  return loc != static_cast<locale_t>(0) && iswalpha_l(static_cast<wint_t>(c), loc) != 0;
}

/// Whether a letter follows byte `at` (the start of the next code point).
bool letter_follows(std::string_view text, size_t at) {
  if (at >= text.size()) return false;
  auto [c, n] = code_point_at(text, at);
  return n > 1 || static_cast<unsigned char>(text[at]) < 0x80 ? is_letter(c) : false;
}

}  // namespace

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_letter = false;
  for (size_t at = 0; at < text.size();) {
    auto [c, n] = code_point_at(text, at);
    bool valid = n > 1 || static_cast<unsigned char>(text[at]) < 0x80;
    if (!valid) {
      out += text[at];
      after_letter = false;
    } else if (c == U'\u0130') {
      out += "i\u0307";
      after_letter = true;
    } else if (c == U'\u03A3') {
      out += after_letter && !letter_follows(text, at + n) ? "\u03C2" : "\u03C3";
      after_letter = true;
    } else {
      append_utf8(out, simple_lower(c));
      after_letter = is_letter(c);
    }
    at += n;
  }
  return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace gw::core
