// Hand-made DEFLATE and gzip streams for tests: a bit writer with the fixed
// codes, stored blocks and dynamic block headers, so that a test can build
// exactly the stream a case needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gw/ledger/inflate.h"

namespace gw::ledger::testing {

/// The canonical codes of a list of code lengths (RFC 1951 section 3.2.2);
/// codes of an over-subscribed list overflow their lengths and are not used.
inline std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  uint32_t count[16] = {};
  for (uint8_t l : lengths) count[l]++;
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

class BitWriter {
 public:
  /// `n` bits of `value`, least significant first (header fields, extra bits).
  BitWriter& bits(uint32_t value, unsigned n) {
    pending_ |= uint64_t{value & static_cast<uint32_t>((uint64_t{1} << n) - 1)} << used_;
    used_ += n;
    for (; used_ >= 8; used_ -= 8, pending_ >>= 8) out_ += static_cast<char>(pending_ & 0xFF);
    return *this;
  }
  /// A Huffman code of `len` bits, most significant first.
  BitWriter& code(uint32_t value, unsigned len) {
    uint32_t reversed = 0;
    for (unsigned i = 0; i < len; ++i) reversed |= ((value >> i) & 1) << (len - 1 - i);
    return bits(reversed, len);
  }
  /// Pads the current byte with zero bits.
  BitWriter& align() {
    if (used_ != 0) bits(0, 8 - used_);
    return *this;
  }
  BitWriter& bytes(std::string_view b) {
    align();
    out_ += b;
    return *this;
  }

  BitWriter& block(bool final, unsigned type) { return bits(final ? 1 : 0, 1).bits(type, 2); }

  /// A whole stored block.
  BitWriter& stored(bool final, std::string_view data) {
    block(final, 0).align();
    const auto len = static_cast<uint32_t>(data.size());
    return stored_head(len, len ^ 0xFFFF).bytes(data);
  }
  BitWriter& stored_head(uint32_t len, uint32_t nlen) {
    std::string head;
    for (uint32_t v : {len, nlen}) {
      head += static_cast<char>(v & 0xFF);
      head += static_cast<char>((v >> 8) & 0xFF);
    }
    return bytes(head);
  }

  /// One symbol of the fixed literal/length code.
  BitWriter& fixed_symbol(unsigned sym) {
    if (sym < 144) return code(0x30 + sym, 8);
    if (sym < 256) return code(0x190 + sym - 144, 9);
    if (sym < 280) return code(sym - 256, 7);
    return code(0xC0 + sym - 280, 8);
  }
  BitWriter& fixed_literals(std::string_view text) {
    for (unsigned char c : text) fixed_symbol(c);
    return *this;
  }
  /// A match (length 3..258, distance 1..32768) in the fixed codes.
  BitWriter& fixed_match(unsigned length, unsigned distance) {
    unsigned li = length == 258 ? 28 : 0;
    if (length != 258) {
      while (li + 1 < 28 && kLengthBases[li + 1] <= length) ++li;
    }
    fixed_symbol(257 + li).bits(length - kLengthBases[li], kLengthExtras[li]);
    unsigned di = 0;
    while (di + 1 < 30 && kDistanceBases[di + 1] <= distance) ++di;
    return code(di, 5).bits(distance - kDistanceBases[di], kDistanceExtras[di]);
  }

  /// The header of a dynamic block whose code-length code gives every one of
  /// the 19 code-length symbols 5 bits, so symbol s is written as code(s, 5).
  BitWriter& dynamic_head(bool final, unsigned hlit, unsigned hdist) {
    block(final, 2).bits(hlit, 5).bits(hdist, 5).bits(15, 4);
    for (int i = 0; i < 19; ++i) bits(5, 3);
    return *this;
  }
  /// A whole dynamic block: the lengths written one symbol each, then the
  /// given literal/length symbols (each a pair of symbol and extra bits
  /// with their count) and distance symbols, in the codes of those lengths.
  struct Symbol {
    bool distance = false;
    unsigned sym = 0;
    uint32_t extra = 0;
    unsigned extra_bits = 0;
  };
  BitWriter& dynamic(bool final, const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist,
                     const std::vector<Symbol>& symbols) {
    dynamic_head(final, static_cast<unsigned>(lit.size() - 257), static_cast<unsigned>(dist.size() - 1));
    for (uint8_t l : lit) code(l, 5);
    for (uint8_t l : dist) code(l, 5);
    const auto lit_codes = canonical_codes(lit);
    const auto dist_codes = canonical_codes(dist);
    for (const Symbol& s : symbols) {
      if (s.distance) {
        code(dist_codes[s.sym], dist[s.sym]);
      } else {
        code(lit_codes[s.sym], lit[s.sym]);
      }
      bits(s.extra, s.extra_bits);
    }
    return *this;
  }

  std::string finish() {
    align();
    return out_;
  }

  static constexpr unsigned kLengthBases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr unsigned kLengthExtras[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static constexpr unsigned kDistanceBases[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                                  33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static constexpr unsigned kDistanceExtras[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

 private:
  std::string out_;
  uint64_t pending_ = 0;  // bits not yet in out_, first bit lowest
  unsigned used_ = 0;     // how many (below 8 between calls)
};

/// gzip header flags.
enum : uint8_t { kFText = 0x01, kFHcrc = 0x02, kFExtra = 0x04, kFName = 0x08, kFComment = 0x10 };

/// A gzip member around `deflate`, whose decompressed bytes are `content`.
/// Flags add their fields (extra "ab", name "trace.pb", comment "c", a header
/// checksum of 0xFFFF that is not the real one).
inline std::string gzip_member(std::string_view deflate, std::string_view content, uint8_t flags = 0) {
  std::string m = {'\x1f', '\x8b', '\x08', static_cast<char>(flags), 1, 2, 3, 4, 0, 3};
  if (flags & kFExtra) m += std::string("\x02\x00" "ab", 4);
  if (flags & kFName) m += std::string("trace.pb\0", 9);
  if (flags & kFComment) m += std::string("c\0", 2);
  if (flags & kFHcrc) m += "\xff\xff";
  m += deflate;
  for (uint32_t v : {crc32(content), static_cast<uint32_t>(content.size())}) {
    for (int i = 0; i < 4; ++i) m += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  return m;
}

}  // namespace gw::ledger::testing
