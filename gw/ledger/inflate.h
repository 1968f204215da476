// gzip (one member) and DEFLATE decoding for trace bodies sent with
// Content-Encoding gzip. Hostile input must never crash the decoder or make it
// hold more than a bounded amount of memory: the output stops at kMaxInflated
// (passed by at most one match, or by one stored block that ends the stream),
// and every broken input ends in one of a fixed set of texts, which the trace
// intake hands on unchanged. No output is ever returned together with an error.
//
// Symbols are decoded through a lookup table of the first kFastBits bits of
// each code, falling back to canonical bit-at-a-time decoding for longer codes
// and at the end of the input. Both give the same symbol for the same bits,
// over-subscribed and incomplete code sets included: every list of code
// lengths is accepted, and only a code that matches no symbol within 15 bits
// is an error.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gw::ledger {

/// The most bytes a Huffman-coded block may leave in the output.
inline constexpr size_t kMaxInflated = 268435456;

/// A broken gzip or DEFLATE stream: one of the decoder's fixed texts.
struct Broken {
  std::string_view text;
  bool operator==(const Broken&) const = default;
};

/// The decompressed bytes of one gzip member (RFC 1952), with the member's
/// CRC-32 and length checked; bytes after the first member's last block are
/// never read, and the trailer is always the body's last 8 bytes.
std::expected<std::string, Broken> gunzip(std::string_view body);

/// The decompressed bytes of raw DEFLATE data (RFC 1951); input after the
/// final block is ignored.
std::expected<std::string, Broken> inflate(std::string_view data);

/// The CRC-32 of RFC 1952 (reflected polynomial 0xEDB88320); 0 for no bytes.
uint32_t crc32(std::string_view bytes);

/// True when the trailer's length field states `length` modulo 2^32.
bool gzip_length_matches(uint32_t stated, uint64_t length);

/// Bits of a code resolved by one table lookup.
inline constexpr unsigned kFastBits = 10;

/// The canonical code of a list of code lengths.
struct HuffmanTable {
  std::array<uint16_t, 16> counts{};  // codes of each length 1..15; entry 0 stays 0
  std::vector<uint16_t> symbols;      // by code length, then symbol; as long as the lengths
  // Indexed by the next kFastBits input bits: the symbol in the upper 16 bits
  // and its code length in the low 8, or 0 where no code of at most
  // kFastBits bits matches.
  std::array<uint32_t, size_t{1} << kFastBits> fast{};
};

/// The table of `lengths` (each 0 to 15, 0 meaning no code; a length above 15
/// counts as no code). Every list is accepted.
HuffmanTable build_huffman(std::span<const uint8_t> lengths);

/// Input bits, least significant bit of each byte first.
class BitReader {
 public:
  explicit BitReader(std::string_view bytes)
      : at_(reinterpret_cast<const uint8_t*>(bytes.data())), end_(at_ + bytes.size()) {}

  /// Tops the bit buffer up to at least 57 bits while input remains.
  void refill() {
    if (end_ - at_ >= 8) {
      // Eight bytes at once; the bytes beyond the counted bits are loaded
      // again, in the same places, by the next refill.
      uint64_t word;
      std::memcpy(&word, at_, 8);
      if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
      bits_ |= word << count_;
      at_ += (63 - count_) >> 3;
      count_ |= 56;
    } else {
      while (count_ <= 56 && at_ < end_) {
        bits_ |= uint64_t{*at_++} << count_;
        count_ += 8;
      }
    }
  }
  /// False when fewer than `n` (at most 32) bits are left.
  bool has(unsigned n) {
    if (count_ < n) refill();
    return count_ >= n;
  }
  /// The next `n` bits as a number, first bit least significant; has(n) must hold.
  uint32_t take(unsigned n) {
    uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
    bits_ >>= n;
    count_ -= n;
    return v;
  }
  uint64_t peek() const { return bits_; }
  unsigned buffered() const { return count_; }
  /// Drops the rest of the current byte; afterwards whole bytes are read.
  void align_to_byte() {
    count_ -= count_ % 8;
    at_ -= count_ / 8;
    bits_ = 0;
    count_ = 0;
  }
  /// Bytes left after align_to_byte.
  size_t bytes_left() const { return static_cast<size_t>(end_ - at_); }
  /// The next `n` whole bytes (n <= bytes_left()), after align_to_byte.
  std::string_view take_bytes(size_t n) {
    std::string_view v(reinterpret_cast<const char*>(at_), n);
    at_ += n;
    return v;
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
};

/// The growable output of one decoding. Its length is `size()`; the storage
/// behind it is grown ahead so that a whole match fits without a check.
class InflateOutput {
 public:
  explicit InflateOutput(size_t reserve);
  size_t size() const { return size_; }
  /// Makes room for `n` more bytes (plus a few for wide copies).
  void reserve_more(size_t n) {
    if (buf_.size() - size_ < n + kSlack) grow(n);
  }
  char* end() { return buf_.data() + size_; }
  const char* data() const { return buf_.data(); }
  void advance(size_t n) { size_ += n; }
  void append(std::string_view bytes);
  /// The bytes written, leaving the output empty.
  std::string take();

  static constexpr size_t kSlack = 16;

 private:
  void grow(size_t n);
  std::string buf_;
  size_t size_ = 0;
};

/// Decodes literal/length symbols into `out` until the end-of-block symbol.
std::expected<void, Broken> decode_huffman_block(BitReader& in, InflateOutput& out, const HuffmanTable& lengths,
                                                 const HuffmanTable& distances);

}  // namespace gw::ledger
