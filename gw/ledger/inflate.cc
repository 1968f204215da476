/*
 * Turns a gzip body into its decompressed bytes or one fixed error text. gunzip walks the header,
 * hands what lies between header and trailer to inflate, then checks the CRC-32 and length of the
 * result. inflate reads a 3-bit head per block and passes one shared BitReader and InflateOutput
 * to the decoder for that block type, so a match can reach back into earlier blocks. Dynamic
 * blocks first build their tables, then run the same symbol loop as fixed blocks.
 */
#include "gw/ledger/inflate.h"

#include <algorithm>
#include <cstring>

namespace gw::ledger {

namespace {

// The texts of every way a body can be broken, handed on unchanged.
constexpr Broken kNoMagic{"gzip の印が無い"};
constexpr Broken kNotDeflate{"gzip の方式が deflate ではない"};
constexpr Broken kOpenString{"gzip の文字列が閉じていない"};
constexpr Broken kNoTrailer{"gzip の本体が切れている"};
constexpr Broken kBadCrc{"gzip の検査値が合わない"};
constexpr Broken kBadLength{"gzip の長さが合わない"};
constexpr Broken kCut{"deflate が途中で切れている"};
constexpr Broken kBadBlockType{"deflate の区画種別が不正"};
constexpr Broken kStoredHeadCut{"無圧縮区画の頭が切れている"};
constexpr Broken kStoredLengths{"無圧縮区画の長さが矛盾している"};
constexpr Broken kStoredBodyCut{"無圧縮区画の本体が切れている"};
constexpr Broken kBadTableSize{"動的表の大きさが不正"};
constexpr Broken kNothingToRepeat{"繰り返しの前に符号長が無い"};
constexpr Broken kRepeatPastEnd{"符号長の繰り返しが溢れた"};
constexpr Broken kZerosPastEnd{"符号長の零埋めが溢れた"};
constexpr Broken kUndecodable{"符号を復号できない"};
constexpr Broken kBadSymbol{"記号が不正"};
constexpr Broken kTooFarBack{"距離が出力の先頭を越えた"};
constexpr Broken kTooLarge{"展開後が大きすぎる"};

// Storage never grows past what the largest output that is not an error needs.
constexpr size_t kMostStorage = kMaxInflated + 65535 + 258 + 2 * InflateOutput::kSlack;

// Length symbol 257 + i means kLengthBase[i] plus the value of kLengthExtra[i] extra bits. Symbol
// 266 is entry 9: base 13 and one extra bit, so length 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbols work the same way, without an offset: symbol 4 has base 5 and one extra bit, so
// distance 5 or 6.
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The order in which a dynamic block lists the code-length code lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr int kSymbolCut = -1;
constexpr int kSymbolUnknown = -2;

Broken symbol_error(int code) { return code == kSymbolCut ? kCut : kUndecodable; }

// Canonical decoding one bit at a time: the reference every table lookup agrees with.
int decode_slowly(BitReader& in, const HuffmanTable& t) {
  // At each length, code holds the bits read so far, first is the lowest code of that length, and
  // index is where its symbols start. With lengths {1, 2, 2}, the bits 1, 0 miss at length 1; then
  // code and first are both 2 and index is 1, which gives symbols[1], symbol 1.
  int code = 0;
  int first = 0;
  int index = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    if (!in.has(1)) return kSymbolCut;
    code |= static_cast<int>(in.take(1));
    const int count = t.counts[len];
    if (code - first < count) return t.symbols[static_cast<size_t>(index + code - first)];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return kSymbolUnknown;
}

inline int decode_symbol(BitReader& in, const HuffmanTable& t) {
  if (in.buffered() < 15) in.refill();
  const uint32_t entry = t.fast[in.peek() & ((uint64_t{1} << kFastBits) - 1)];
  const unsigned len = entry & 0xFF;
  // Once the input has run out, missing bits read as zero and can select an entry longer than what
  // is left. Such an entry is refused here, and decode_slowly then reports the cut.
  if (len != 0 && len <= in.buffered()) {
    in.take(len);
    return static_cast<int>(entry >> 16);
  }
  return decode_slowly(in, t);
}

const HuffmanTable& fixed_lengths() {
  static const HuffmanTable table = [] {
    // Symbols 286 and 287 are rejected after decoding but must have lengths: without them the
    // 9-bit codes would start at 0x18C instead of 0x190.
    std::array<uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    return build_huffman(lengths);
  }();
  return table;
}

const HuffmanTable& fixed_distances() {
  static const HuffmanTable table = [] {
    // Five-bit codes 30 and 31 get no symbol, so decoding reads on and ends in an unknown code or
    // a cut, not in an index past the distance tables.
    std::array<uint8_t, 30> lengths;
    lengths.fill(5);
    return build_huffman(lengths);
  }();
  return table;
}

// Appends `length` bytes copied from `distance` back, one after another, so
// that an overlapping copy repeats the most recent bytes.
inline void copy_match(InflateOutput& out, size_t distance, size_t length) {
  // This may move the storage, so dst and src are taken only afterwards.
  out.reserve_more(length);
  char* dst = out.end();
  const char* src = dst - distance;
  if (distance >= 8) {
    // Each 8-byte piece reads only bytes already written; the last may write
    // up to 7 bytes past the match, into the reserved slack.
    for (size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
  } else if (distance == 1) {
    std::memset(dst, *src, length);
  } else {
    // Distances 2 to 7 go byte by byte, because an 8-byte piece would read bytes this match has
    // not written yet. Distance 2 and length 5 after "ab" add "ababa".
    for (size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
  out.advance(length);
}

std::expected<void, Broken> stored_block(BitReader& in, InflateOutput& out) {
  // The reader also gives back whole bytes it had buffered, so bytes_left counts them.
  in.align_to_byte();
  if (in.bytes_left() < 4) return std::unexpected(kStoredHeadCut);
  auto head = in.take_bytes(4);
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(head[i])); };
  const uint32_t len = byte(0) | byte(1) << 8;
  const uint32_t nlen = byte(2) | byte(3) << 8;
  // nlen must be the bitwise complement of len: 5 goes with 0xFFFA.
  if ((len ^ nlen) != 0xFFFF) return std::unexpected(kStoredLengths);
  if (in.bytes_left() < len) return std::unexpected(kStoredBodyCut);
  out.append(in.take_bytes(len));
  return {};
}

std::expected<void, Broken> dynamic_block(BitReader& in, InflateOutput& out) {
  if (!in.has(14)) return std::unexpected(kCut);
  const uint32_t hlit = in.take(5);
  const uint32_t hdist = in.take(5);
  const uint32_t hclen = in.take(4);
  // Allows at most 286 literal/length and 30 distance lengths, which keeps the writes below inside
  // their array of 316 and distance symbols inside kDistanceBase.
  if (hlit > 29 || hdist > 29) return std::unexpected(kBadTableSize);

  std::array<uint8_t, 19> code_lengths{};
  for (uint32_t i = 0; i < hclen + 4; ++i) {
    if (!in.has(3)) return std::unexpected(kCut);
    code_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in.take(3));
  }
  const HuffmanTable code_table = build_huffman(code_lengths);

  // Literal/length and distance lengths are one sequence: a repeat may run
  // from the one into the other.
  const size_t n = hlit + 257 + hdist + 1;
  std::array<uint8_t, 286 + 30> lengths{};
  size_t i = 0;
  while (i < n) {
    const int sym = decode_symbol(in, code_table);
    if (sym < 0) return std::unexpected(symbol_error(sym));
    if (sym < 16) {
      lengths[i++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    size_t repeat = 0;
    // Symbol 16 repeats the previous length 3 to 6 times; 17 writes 3 to 10 zeros and 18 writes 11
    // to 138. Each run is checked before the fill: it may end exactly at n but not cross it.
    if (sym == 16) {
      if (i == 0) return std::unexpected(kNothingToRepeat);
      if (!in.has(2)) return std::unexpected(kCut);
      value = lengths[i - 1];
      repeat = 3 + in.take(2);
      if (i + repeat > n) return std::unexpected(kRepeatPastEnd);
    } else {
      const unsigned extra = sym == 17 ? 3 : 7;
      if (!in.has(extra)) return std::unexpected(kCut);
      repeat = (sym == 17 ? 3 : 11) + in.take(extra);
      if (i + repeat > n) return std::unexpected(kZerosPastEnd);
    }
    std::fill_n(lengths.begin() + static_cast<ptrdiff_t>(i), repeat, value);
    i += repeat;
  }
  const HuffmanTable literal_table = build_huffman(std::span<const uint8_t>(lengths.data(), hlit + 257));
  const HuffmanTable distance_table = build_huffman(std::span<const uint8_t>(lengths.data() + hlit + 257, hdist + 1));
  return decode_huffman_block(in, out, literal_table, distance_table);
}

// Slicing by eight: eight table lookups per eight input bytes.
struct CrcTables {
  // t[0][b] is the CRC step for byte b; t[s][b] is that step followed by s zero bytes.
  uint32_t t[8][256];
};

constexpr CrcTables make_crc_tables() {
  CrcTables c{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t r = n;
    for (int k = 0; k < 8; ++k) r = (r & 1) ? 0xEDB88320u ^ (r >> 1) : r >> 1;
    c.t[0][n] = r;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (int s = 1; s < 8; ++s) c.t[s][n] = (c.t[s - 1][n] >> 8) ^ c.t[0][c.t[s - 1][n] & 0xFF];
  }
  return c;
}

constexpr CrcTables kCrc = make_crc_tables();

// Reads from the highest byte down, so b[at] ends up lowest: 05 00 00 00 gives 5. The caller must
// ensure that four bytes exist from `at`.
uint32_t le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

}  // namespace

namespace {

// Makes `buf` `n` bytes long without clearing what it adds: every byte is
// written before it counts as output.
void resize_unset(std::string& buf, size_t n) {
  // Bytes below the old size keep their values, which grow relies on in the middle of a stream.
  buf.resize_and_overwrite(n, [](char*, size_t len) { return len; });
}

}  // namespace

InflateOutput::InflateOutput(size_t reserve) { resize_unset(buf_, std::min(reserve, kMostStorage) + kSlack); }

void InflateOutput::grow(size_t n) {
  const size_t need = size_ + n + kSlack;
  // Growing fourfold keeps regrowing rare. The cap limits only the surplus and yields to need, so
  // the request still fits. With 16 bytes of storage, no output and one byte wanted, need is 17
  // and next is 64.
  size_t next = std::max(need, 4 * buf_.size());
  next = std::min(next, std::max(need, kMostStorage));
  resize_unset(buf_, next);
}

void InflateOutput::append(std::string_view bytes) {
  reserve_more(bytes.size());
  std::memcpy(end(), bytes.data(), bytes.size());
  size_ += bytes.size();
}

std::string InflateOutput::take() {
  buf_.resize(size_);
  size_ = 0;
  return std::move(buf_);
}

HuffmanTable build_huffman(std::span<const uint8_t> lengths) {
  HuffmanTable t;
  t.symbols.assign(lengths.size(), 0);
  for (uint8_t len : lengths) {
    if (len >= 1 && len <= 15) ++t.counts[len];
  }
  std::array<size_t, 16> next{};
  // Running totals give the place where the symbols of each length begin. One code of length 2 and
  // five of length 3 put length 3 at index 1 and length 4 at index 6.
  for (size_t len = 1; len < 15; ++len) next[len + 1] = next[len] + t.counts[len];
  for (size_t sym = 0; sym < lengths.size(); ++sym) {
    const uint8_t len = lengths[sym];
    if (len >= 1 && len <= 15) t.symbols[next[len]++] = static_cast<uint16_t>(sym);
  }

  // The codes of at most kFastBits bits, as the canonical decoder reads them:
  // codes first .. first+count-1 of each length, as far as they fit in that
  // many bits (an over-subscribed set leaves the rest unreachable). Each
  // entry is indexed by its bits in input order, so the code is reversed.
  uint32_t first = 0;
  uint32_t index = 0;
  for (unsigned len = 1; len <= kFastBits; ++len) {
    const uint32_t count = t.counts[len];
    for (uint32_t i = 0; i < count && first + i < (1u << len); ++i) {
      const uint32_t code = first + i;
      uint32_t reversed = 0;
      for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
      const uint32_t entry = static_cast<uint32_t>(t.symbols[index + i]) << 16 | len;
      // The bits above the code belong to whatever follows, so every index ending in the reversed
      // code gets the entry. Code 110 reversed is 011, which fills 3, 11, 19 and so on, 128 of the
      // 1024 entries.
      for (uint32_t k = reversed; k < t.fast.size(); k += 1u << len) t.fast[k] = entry;
    }
    index += count;
    first = (first + count) << 1;
  }
  return t;
}

std::expected<void, Broken> decode_huffman_block(BitReader& in, InflateOutput& out, const HuffmanTable& lengths,
                                                 const HuffmanTable& distances) {
  for (;;) {
    const int sym = decode_symbol(in, lengths);
    if (sym < 0) return std::unexpected(symbol_error(sym));
    if (sym < 256) {
      out.reserve_more(1);
      *out.end() = static_cast<char>(sym);
      out.advance(1);
      if (out.size() > kMaxInflated) return std::unexpected(kTooLarge);
      continue;
    }
    if (sym == 256) return {};
    if (sym >= 286) return std::unexpected(kBadSymbol);

    const size_t li = static_cast<size_t>(sym - 257);
    if (!in.has(kLengthExtra[li])) return std::unexpected(kCut);
    const size_t length = kLengthBase[li] + in.take(kLengthExtra[li]);
    const int dsym = decode_symbol(in, distances);
    if (dsym < 0) return std::unexpected(symbol_error(dsym));
    // A distance table has at most 30 symbols, so dsym is below 30.
    const size_t di = static_cast<size_t>(dsym);
    if (!in.has(kDistanceExtra[di])) return std::unexpected(kCut);
    const size_t distance = kDistanceBase[di] + in.take(kDistanceExtra[di]);
    // copy_match does not check this itself and would read in front of the buffer.
    if (distance > out.size()) return std::unexpected(kTooFarBack);
    copy_match(out, distance, length);
    if (out.size() > kMaxInflated) return std::unexpected(kTooLarge);
  }
}

std::expected<std::string, Broken> inflate(std::string_view data) {
  // Typical trace bodies shrink to a quarter or less: reserving four times the
  // input mostly spares regrowing.
  InflateOutput out(data.size() > kMostStorage / 4 ? kMostStorage : 4 * data.size());
  BitReader in(data);
  for (;;) {
    if (!in.has(3)) return std::unexpected(kCut);
    const bool final = in.take(1) != 0;
    const uint32_t type = in.take(2);
    std::expected<void, Broken> block;
    switch (type) {
      case 0: block = stored_block(in, out); break;
      case 1: block = decode_huffman_block(in, out, fixed_lengths(), fixed_distances()); break;
      case 2: block = dynamic_block(in, out); break;
      default: return std::unexpected(kBadBlockType);
    }
    if (!block) return std::unexpected(block.error());
    // This comes before the size test, so a final stored block may pass the limit; a Huffman-coded
    // block was already tested in its own loop.
    if (final) return out.take();
    if (out.size() > kMaxInflated) return std::unexpected(kTooLarge);
  }
}

uint32_t crc32(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  uint32_t crc = 0xFFFFFFFFu;
  // Each round mixes the running CRC into the first four bytes, then joins eight lookups. p[0] has
  // seven bytes after it in the group and uses t[7]; p[7] has none and uses t[0].
  while (n >= 8) {
    const uint32_t lo = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    crc = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^ kCrc.t[4][lo >> 24] ^
          kCrc.t[3][p[4]] ^ kCrc.t[2][p[5]] ^ kCrc.t[1][p[6]] ^ kCrc.t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = kCrc.t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

bool gzip_length_matches(uint32_t stated, uint64_t length) { return stated == static_cast<uint32_t>(length); }

std::expected<std::string, Broken> gunzip(std::string_view body) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(body[i]); };
  // 18 is the 10-byte fixed header plus the 8-byte trailer, so the reads up to offset 11 below
  // stay in range.
  if (body.size() < 18 || byte(0) != 0x1F || byte(1) != 0x8B) return std::unexpected(kNoMagic);
  if (byte(2) != 8) return std::unexpected(kNotDeflate);
  const uint8_t flags = byte(3);
  // Modification time, extra flags and operating system (offsets 4 to 9) are not read.
  size_t at = 10;
  // An extra field of 2 bytes moves `at` to 14. A larger one may put it past the end, which the
  // tests below catch.
  if (flags & 0x04) at = 12 + (size_t{byte(10)} | size_t{byte(11)} << 8);  // FEXTRA
  // The order matters: the name comes first, and the search for the comment starts behind the
  // name's zero byte.
  for (uint8_t flag : {uint8_t{0x08}, uint8_t{0x10}}) {                    // FNAME, FCOMMENT
    if (!(flags & flag)) continue;
    if (at >= body.size()) return std::unexpected(kOpenString);
    const size_t zero = body.find('\0', at);
    if (zero == std::string_view::npos) return std::unexpected(kOpenString);
    at = zero + 1;
  }
  if (flags & 0x02) at += 2;  // FHCRC: the header checksum is not verified
  // The first test keeps the unsigned subtraction in the second from wrapping around.
  if (at > body.size() || body.size() - at < 8) return std::unexpected(kNoTrailer);

  const size_t trailer = body.size() - 8;
  // The slice stops before the trailer, so a stream without a final block cannot take checksum
  // bytes for data.
  auto out = inflate(body.substr(at, trailer - at));
  if (!out) return out;
  if (crc32(*out) != le32(body, trailer)) return std::unexpected(kBadCrc);
  if (!gzip_length_matches(le32(body, trailer + 4), out->size())) return std::unexpected(kBadLength);
  return out;
}

}  // namespace gw::ledger
