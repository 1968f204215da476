// The text digest: FNV-1a 128 fed line by line, line ends and trailing blanks left out.
#include "gw/engine/files/text_digest.h"

#include <cstdint>

#include "gw/core/lines.h"
#include "gw/core/white_space.h"

namespace gw::engine {

namespace {

using u128 = unsigned __int128;

constexpr u128 kOffsetBasis = (u128{0x6c62272e07bb0142ULL} << 64) | u128{0x62b821756295c58dULL};
// Together with the offset basis this fixes every digest: another value here or there would no
// longer match digests already stored.
constexpr u128 kPrime = (u128{1} << 88) | u128{0x13B};

std::string_view trim_end(std::string_view line) {
  while (size_t w = core::trailing_white_space_length(line)) line.remove_suffix(w);
  return line;
}

void feed(u128& h, std::string_view bytes) {
  for (char c : bytes) {
    // The byte is taken as unsigned so that one above 0x7F changes only the low eight bits of the
    // state.
    h ^= static_cast<unsigned char>(c);
    h *= kPrime;  // wraps modulo 2^128
  }
}

}  // namespace

std::string text_digest(std::string_view text) {
  u128 h = kOffsetBasis;
  bool first = true;
  core::for_each_line(text, [&](std::string_view line) {
    // The joining LF goes before a line, so "a\n" feeds only "a" and "a\n\n" feeds "a" and one LF.
    if (!first) feed(h, "\n");
    feed(h, trim_end(line));
    first = false;
  });
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  // Filled from the right, lowest four bits first; leading zeros stay.
  for (int i = 31; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kHex[static_cast<unsigned>(h & 0xF)];
    h >>= 4;
  }
  return out;
}

}  // namespace gw::engine
