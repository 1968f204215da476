#include "gw/ledger/inflate.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include "gw/ledger/deflate_testing.h"

namespace gw::ledger {
namespace {

using testing::BitWriter;
using testing::gzip_member;

// What a decoding gave: the bytes, or the error text.
std::string outcome(const std::expected<std::string, Broken>& r) {
  return r ? "ok:" + *r : "error:" + std::string(r.error().text);
}

std::string error_of(const std::expected<std::string, Broken>& r) { return r ? "(no error)" : std::string(r.error().text); }

TEST(Crc32, KnownValues) {
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("a"), 0xE8B7BE43u);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  // Every length around the eight-byte steps agrees with the bit-by-bit definition.
  std::string bytes;
  for (int i = 0; i < 40; ++i) {
    uint32_t r = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
      r ^= c;
      for (int k = 0; k < 8; ++k) r = (r & 1) ? 0xEDB88320u ^ (r >> 1) : r >> 1;
    }
    EXPECT_EQ(crc32(bytes), r ^ 0xFFFFFFFFu) << i;
    bytes += static_cast<char>(i * 37 + 11);
  }
}

TEST(GzipLength, ComparedModulo2To32) {
  EXPECT_TRUE(gzip_length_matches(5, 5));
  EXPECT_TRUE(gzip_length_matches(5, (uint64_t{1} << 32) + 5));
  EXPECT_TRUE(gzip_length_matches(0, uint64_t{3} << 32));
  EXPECT_FALSE(gzip_length_matches(5, 6));
  EXPECT_FALSE(gzip_length_matches(5, (uint64_t{1} << 32) + 6));
}

TEST(BuildHuffman, CanonicalOrder) {
  // RFC 1951's example lengths: the symbols are ordered by code length, then by value.
  const std::vector<uint8_t> lengths = {3, 3, 3, 3, 3, 2, 4, 4};
  HuffmanTable t = build_huffman(lengths);
  EXPECT_EQ(t.counts[0], 0);
  EXPECT_EQ(t.counts[2], 1);
  EXPECT_EQ(t.counts[3], 5);
  EXPECT_EQ(t.counts[4], 2);
  EXPECT_EQ(t.symbols, (std::vector<uint16_t>{5, 0, 1, 2, 3, 4, 6, 7}));
  // Symbols without a code leave the tail of the list at 0.
  t = build_huffman(std::vector<uint8_t>{0, 1, 0, 1});
  EXPECT_EQ(t.symbols, (std::vector<uint16_t>{1, 3, 0, 0}));
}

// A bit-at-a-time decoder of one Huffman block, written from the definition:
// what the table-driven decoder must agree with, error for error.
struct Reference {
  std::string_view in;
  size_t bit = 0;
  std::string out;

  bool take(unsigned n, uint32_t& v) {
    v = 0;
    for (unsigned i = 0; i < n; ++i) {
      if (bit >= 8 * in.size()) return false;
      v |= ((static_cast<uint8_t>(in[bit / 8]) >> (bit % 8)) & 1u) << i;
      ++bit;
    }
    return true;
  }
  // A symbol, or -1 (input ended) or -2 (no code within 15 bits).
  int symbol(const HuffmanTable& t) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
      uint32_t b;
      if (!take(1, b)) return -1;
      code |= static_cast<int>(b);
      int count = t.counts[len];
      if (code - first < count) return t.symbols[static_cast<size_t>(index + code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -2;
  }
  std::string block(const HuffmanTable& lit, const HuffmanTable& dist) {
    for (;;) {
      int s = symbol(lit);
      if (s == -1) return "error:deflate が途中で切れている";
      if (s == -2) return "error:符号を復号できない";
      if (s < 256) {
        out += static_cast<char>(s);
        continue;
      }
      if (s == 256) return "ok:" + out;
      if (s >= 286) return "error:記号が不正";
      uint32_t extra;
      if (!take(BitWriter::kLengthExtras[s - 257], extra)) return "error:deflate が途中で切れている";
      const unsigned length = BitWriter::kLengthBases[s - 257] + extra;
      int d = symbol(dist);
      if (d == -1) return "error:deflate が途中で切れている";
      if (d == -2) return "error:符号を復号できない";
      if (!take(BitWriter::kDistanceExtras[d], extra)) return "error:deflate が途中で切れている";
      const size_t distance = BitWriter::kDistanceBases[d] + extra;
      if (distance > out.size()) return "error:距離が出力の先頭を越えた";
      for (unsigned i = 0; i < length; ++i) out += out[out.size() - distance];
    }
  }
};

std::string table_block(std::string_view in, const HuffmanTable& lit, const HuffmanTable& dist) {
  BitReader reader(in);
  InflateOutput out(0);
  auto r = decode_huffman_block(reader, out, lit, dist);
  return r ? "ok:" + out.take() : "error:" + std::string(r.error().text);
}

// Random code sets, complete, incomplete and over-subscribed, with short and
// long codes, decoding random bits: the table and the definition agree on
// every output and every error, also where the input runs out mid-code.
TEST(DecodeHuffmanBlock, TableAgreesWithBitAtATimeDecoding) {
  std::mt19937 rng(20);
  int kinds[3] = {};
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> lit(rng() % 2 ? 288 : 20 + rng() % 270);
    std::vector<uint8_t> dist(1 + rng() % 30);
    const unsigned max_len = 1 + rng() % 15;
    const unsigned sparsity = rng() % 4;
    for (auto* lens : {&lit, &dist}) {
      for (uint8_t& l : *lens) l = (rng() % 4 < sparsity) ? 0 : static_cast<uint8_t>(1 + rng() % max_len);
    }
    if (lit.size() > 256 && rng() % 2) lit[256] = static_cast<uint8_t>(1 + rng() % 3);  // let blocks end
    double kraft = 0;
    for (uint8_t l : lit) kraft += l ? 1.0 / (1 << l) : 0;
    kinds[kraft < 1 ? 0 : kraft == 1 ? 1 : 2]++;
    const HuffmanTable lt = build_huffman(lit);
    const HuffmanTable dt = build_huffman(dist);
    std::string in(rng() % 64, '\0');
    for (char& c : in) c = static_cast<char>(rng());
    Reference ref{in};
    EXPECT_EQ(table_block(in, lt, dt), ref.block(lt, dt)) << "round " << round;
  }
  EXPECT_GT(kinds[0], 0);
  EXPECT_GT(kinds[2], 0);
}

TEST(Inflate, StoredFixedAndDynamicBlocks) {
  // Stored, then fixed with a match, then dynamic: one stream.
  BitWriter w;
  w.stored(false, "hello ");
  w.block(false, 1).fixed_literals("abc").fixed_match(6, 3).fixed_symbol(256);
  std::vector<uint8_t> lit(257 + 2, 0), dist(2, 0);
  lit['x'] = 1;
  lit[256] = 2;
  lit[257] = 2;  // length 3
  dist[0] = 1;   // distance 1
  dist[1] = 1;   // distance 2
  w.dynamic(true, lit, dist,
            {{false, 'x'}, {false, 257}, {true, 0}, {false, 257}, {true, 1}, {false, 256}});
  EXPECT_EQ(outcome(inflate(w.finish())), "ok:hello abcabcabcxxxxxxx");
}

TEST(Inflate, PartCases) {
  // A stored block with LEN 5 and NLEN 0xFFFA decodes; NLEN one greater does not.
  EXPECT_EQ(outcome(inflate(BitWriter().block(true, 0).stored_head(5, 0xFFFA).bytes("12345").finish())), "ok:12345");
  EXPECT_EQ(error_of(inflate(BitWriter().block(true, 0).stored_head(5, 0xFFFB).bytes("12345").finish())),
            "無圧縮区画の長さが矛盾している");
  // One literal, then distance 1 and length 258: the byte 259 times.
  EXPECT_EQ(outcome(inflate(BitWriter().block(true, 1).fixed_literals("z").fixed_match(258, 1).fixed_symbol(256).finish())),
            "ok:" + std::string(259, 'z'));
  // Overlapping copies of a longer period repeat it.
  EXPECT_EQ(outcome(inflate(BitWriter().block(true, 1).fixed_literals("abcdefghij").fixed_match(25, 10).fixed_symbol(256).finish())),
            "ok:abcdefghijabcdefghijabcdefghijabcde");
  // Input after the final block is ignored.
  EXPECT_EQ(outcome(inflate(BitWriter().stored(true, "end").bytes("trailing junk").finish())), "ok:end");
}

// Each of the texts, from a stream made to give it.
TEST(Inflate, EveryErrorText) {
  auto dynamic_lengths = [](std::vector<unsigned> symbols) {
    BitWriter w;
    w.dynamic_head(true, 0, 0);  // 257 + 1 lengths
    for (unsigned s : symbols) {
      w.code(s, 5);
      if (s == 16) w.bits(3, 2);
      if (s == 17) w.bits(7, 3);
      if (s == 18) w.bits(127, 7);
    }
    return w.finish();
  };
  struct Case {
    const char* what;
    std::string stream;
    std::string_view text;
  };
  const Case cases[] = {
      {"no input", "", "deflate が途中で切れている"},
      {"cut in a fixed block", BitWriter().block(true, 1).fixed_literals("ab").finish(), "deflate が途中で切れている"},
      {"cut in a dynamic header", BitWriter().block(true, 2).bits(3, 5).finish(), "deflate が途中で切れている"},
      {"block type 3", BitWriter().block(true, 3).finish(), "deflate の区画種別が不正"},
      {"stored head cut", BitWriter().block(true, 0).bytes(std::string("\x05\x00\xfa", 3)).finish(), "無圧縮区画の頭が切れている"},
      {"stored lengths", BitWriter().block(true, 0).stored_head(5, 5).finish(), "無圧縮区画の長さが矛盾している"},
      {"stored body cut", BitWriter().block(true, 0).stored_head(5, 0xFFFA).bytes("123").finish(), "無圧縮区画の本体が切れている"},
      {"HLIT 30", BitWriter().block(true, 2).bits(30, 5).bits(0, 5).bits(0, 4).finish(), "動的表の大きさが不正"},
      {"HDIST 30", BitWriter().block(true, 2).bits(0, 5).bits(30, 5).bits(0, 4).finish(), "動的表の大きさが不正"},
      {"repeat first", dynamic_lengths({16}), "繰り返しの前に符号長が無い"},
      {"zeros past end", dynamic_lengths({18, 18, 18}), "符号長の零埋めが溢れた"},
      {"distance code 30", BitWriter().block(true, 1).fixed_literals("a").fixed_symbol(257).code(30, 5).bits(0, 10).finish(),
       "符号を復号できない"},
      {"distance code 31, then the end", BitWriter().block(true, 1).fixed_literals("a").fixed_symbol(257).code(31, 5).finish(),
       "deflate が途中で切れている"},
      {"symbol 286", BitWriter().block(true, 1).fixed_symbol(286).finish(), "記号が不正"},
      {"symbol 287", BitWriter().block(true, 1).fixed_symbol(287).finish(), "記号が不正"},
      {"distance 2 after one byte", BitWriter().block(true, 1).fixed_literals("a").fixed_match(3, 2).fixed_symbol(256).finish(),
       "距離が出力の先頭を越えた"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(inflate(c.stream)), c.text) << c.what;

  // A repeat running past the end: 257 + 1 lengths are 18 (138 zeros) + 18
  // (118 zeros, 7 extra bits of 107) + one 3, leaving one length; 16 repeats 3+.
  BitWriter w;
  w.dynamic_head(true, 0, 0);
  w.code(18, 5).bits(127, 7).code(18, 5).bits(107, 7).code(3, 5).code(16, 5).bits(0, 2);
  EXPECT_EQ(error_of(inflate(w.finish())), "符号長の繰り返しが溢れた");

  // An incomplete literal code: only 'a' (1 bit, code 0) and the end (2 bits, code 10); 11 matches nothing.
  std::vector<uint8_t> lit(257, 0), dist(1, 0);
  lit['a'] = 1;
  lit[256] = 2;
  BitWriter inc;
  inc.dynamic(true, lit, dist, {{false, 'a'}});
  inc.code(3, 2).bits(0, 13);
  EXPECT_EQ(error_of(inflate(inc.finish())), "符号を復号できない");
}

TEST(Gunzip, EveryHeaderErrorAndTheTrailer) {
  const std::string empty_final = BitWriter().stored(true, "").finish();
  const std::string data = BitWriter().block(true, 1).fixed_literals("trace").fixed_symbol(256).finish();
  const std::string good = gzip_member(data, "trace");
  std::string bad_crc = good;
  bad_crc[bad_crc.size() - 8] ^= 1;
  std::string bad_len = good;
  bad_len[bad_len.size() - 4] ^= 1;
  std::string method = good;
  method[2] = 7;
  struct Case {
    const char* what;
    std::string body;
    std::string_view text;
  };
  const Case cases[] = {
      {"17 bytes with the magic", std::string("\x1f\x8b\x08\x00", 4) + std::string(13, '\0'), "gzip の印が無い"},
      {"wrong magic", std::string("\x1f\x8c", 2) + good.substr(2), "gzip の印が無い"},
      {"method 7", method, "gzip の方式が deflate ではない"},
      {"name to the end", std::string("\x1f\x8b\x08\x08", 4) + std::string(6, '\0') + "name-runs-to-the-end", "gzip の文字列が閉じていない"},
      {"comment to the end", std::string("\x1f\x8b\x08\x10", 4) + std::string(6, '\0') + "comment without end", "gzip の文字列が閉じていない"},
      {"extra past the end, then a name", std::string("\x1f\x8b\x08\x0c", 4) + std::string(6, '\0') + std::string("\xff\x00", 2) + std::string(10, 'x'),
       "gzip の文字列が閉じていない"},
      {"extra past the end", std::string("\x1f\x8b\x08\x04", 4) + std::string(6, '\0') + std::string("\x04\x00", 2) + std::string(8, 'x'),
       "gzip の本体が切れている"},
      {"no room for the trailer", std::string("\x1f\x8b\x08\x06", 4) + std::string(6, '\0') + std::string("\x02\x00", 2) + "ab" +
                                      "cr" + std::string(7, '\0'),
       "gzip の本体が切れている"},
      {"no deflate data", std::string("\x1f\x8b\x08\x00", 4) + std::string(14, '\0'), "deflate が途中で切れている"},
      {"crc", bad_crc, "gzip の検査値が合わない"},
      {"length", bad_len, "gzip の長さが合わない"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(gunzip(c.body)), c.text) << c.what;

  EXPECT_EQ(outcome(gunzip(good)), "ok:trace");
  // An empty final stored block: empty output, CRC 0 and length 0.
  EXPECT_EQ(outcome(gunzip(gzip_member(empty_final, ""))), "ok:");
  // Every flag at once, the text flag and reserved bits included; the header
  // checksum is wrong and not looked at.
  EXPECT_EQ(outcome(gunzip(gzip_member(data, "trace", 0xFF))), "ok:trace");
  // Bytes after the final block, before the trailer, are ignored.
  EXPECT_EQ(outcome(gunzip(gzip_member(data + "junk", "trace"))), "ok:trace");
  // Only the first member is read and the trailer is the last 8 bytes: two
  // members agree only when they hold the same bytes.
  const std::string other = gzip_member(BitWriter().stored(true, "other").finish(), "other");
  EXPECT_EQ(error_of(gunzip(good + other)), "gzip の検査値が合わない");
  EXPECT_EQ(outcome(gunzip(good + good)), "ok:trace");
}

// Output of `total` zero bytes in Huffman-coded blocks: a literal, then
// matches of distance 1.
BitWriter& zeros(BitWriter& w, size_t total) {
  w.fixed_symbol(0);
  size_t made = 1;
  while (total - made >= 258 + 3 || total - made == 258) {
    w.fixed_match(258, 1);
    made += 258;
  }
  while (made < total) {
    const size_t n = std::min<size_t>(total - made, 258);
    if (n >= 3) {
      w.fixed_match(static_cast<unsigned>(n), 1);
      made += n;
    } else {
      w.fixed_symbol(0);
      made += 1;
    }
  }
  return w;
}

TEST(Inflate, SizeLimit) {
  // Inside a Huffman-coded block, the limit is tested after every literal and match.
  BitWriter closed;
  zeros(closed.block(true, 1), kMaxInflated - 1);
  {
    BitWriter w = closed;
    auto r = inflate(w.fixed_symbol(0).fixed_symbol(256).finish());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), kMaxInflated);
  }
  {
    BitWriter w = closed;
    EXPECT_EQ(error_of(inflate(w.fixed_symbol(0).fixed_symbol(0).fixed_symbol(256).finish())), "展開後が大きすぎる");
  }
  {
    BitWriter w = closed;
    EXPECT_EQ(error_of(inflate(w.fixed_match(3, 1).fixed_symbol(256).finish())), "展開後が大きすぎる");
  }
  // A stored block is tested when it ends, and only when it is not the last:
  // the last may carry the output up to 65535 bytes past the limit.
  const std::string stored(65535, 's');
  BitWriter open;
  zeros(open.block(false, 1), kMaxInflated - 10).fixed_symbol(256);
  {
    BitWriter w = open;
    EXPECT_EQ(error_of(inflate(w.stored(false, stored).stored(true, "").finish())), "展開後が大きすぎる");
  }
  {
    BitWriter w = open;
    auto r = inflate(w.stored(true, stored).finish());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), kMaxInflated - 10 + 65535);
  }
}

}  // namespace
}  // namespace gw::ledger
