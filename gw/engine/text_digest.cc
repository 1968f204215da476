#include "gw/engine/text_digest.h"

#include <cstdint>

namespace gw::engine {

namespace {

using u128 = unsigned __int128;

constexpr u128 kOffsetBasis = (u128{0x6c62272e07bb0142ULL} << 64) | u128{0x62b821756295c58dULL};
constexpr u128 kPrime = (u128{1} << 88) | u128{0x13B};

// Bytes of one trailing white-space character at the end of `line`, or 0. The
// set is Unicode's White_Space property; the text is UTF-8.
size_t trailing_space_width(std::string_view line) {
  if (line.empty()) return 0;
  auto byte = [&](size_t back) { return static_cast<unsigned char>(line[line.size() - back]); };
  unsigned char last = byte(1);
  if ((last >= 0x09 && last <= 0x0D) || last == 0x20) return 1;
  if (line.size() >= 2 && byte(2) == 0xC2 && (last == 0x85 || last == 0xA0)) return 2;  // U+0085, U+00A0
  if (line.size() < 3) return 0;
  unsigned char a = byte(3), b = byte(2);
  if (a == 0xE1 && b == 0x9A && last == 0x80) return 3;  // U+1680
  if (a == 0xE2 && b == 0x80 &&
      ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF)) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (a == 0xE2 && b == 0x81 && last == 0x9F) return 3;  // U+205F
  if (a == 0xE3 && b == 0x80 && last == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trim_end(std::string_view line) {
  while (size_t w = trailing_space_width(line)) line.remove_suffix(w);
  return line;
}

void feed(u128& h, std::string_view bytes) {
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= kPrime;  // wraps modulo 2^128
  }
}

}  // namespace

std::string text_digest(std::string_view text) {
  u128 h = kOffsetBasis;
  bool first = true;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // A CR before the LF is white space, so trimming takes it with the blanks.
    if (!first) feed(h, "\n");
    feed(h, trim_end(line));
    first = false;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 31; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kHex[static_cast<unsigned>(h & 0xF)];
    h >>= 4;
  }
  return out;
}

}  // namespace gw::engine
