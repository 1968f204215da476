// zlib as the oracle: what it compresses, in every level and strategy and with
// every gzip header field, decodes to the same bytes; and members it made,
// corrupted in every byte or cut at every length, give an error or the
// original bytes, never anything else.
#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gw/ledger/inflate.h"

namespace gw::ledger {
namespace {

struct Settings {
  const char* name;
  int level = Z_DEFAULT_COMPRESSION;
  int strategy = Z_DEFAULT_STRATEGY;
  int mem_level = 8;
  int window_bits = 15;
  size_t flush_every = 0;  // feed in pieces with Z_SYNC_FLUSH / Z_FULL_FLUSH between
};

// `in` compressed by zlib; `gzip` wraps it in a gzip member, with `head`'s
// fields when given.
std::string deflate_with(std::string_view in, const Settings& s, bool gzip, gz_header* head = nullptr) {
  z_stream z{};
  const int bits = gzip ? s.window_bits + 16 : -s.window_bits;
  EXPECT_EQ(deflateInit2(&z, s.level, Z_DEFLATED, bits, s.mem_level, s.strategy), Z_OK);
  if (head != nullptr) {
    EXPECT_EQ(deflateSetHeader(&z, head), Z_OK);
  }
  std::string out(deflateBound(&z, in.size()) + 1024 + in.size() / 8, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  size_t at = 0;
  int piece = 0;
  do {
    const size_t n = s.flush_every == 0 ? in.size() - at : std::min(s.flush_every, in.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + at));
    z.avail_in = static_cast<uInt>(n);
    at += n;
    const int flush = at == in.size() ? Z_FINISH : (++piece % 2 ? Z_SYNC_FLUSH : Z_FULL_FLUSH);
    const int rc = deflate(&z, flush);
    EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END) << rc;
  } while (at < in.size());
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Exporter-like text: attribute keys, words and numbers.
std::string text_of(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"gen_ai.usage.input_tokens", "chat", "execute_tool", "src/app.ts", "the",
                                       "failing", "test", "\"path\":", "{", "}", "permission", "12", "345", "\n"};
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < size) {
    out += kWords[rng() % std::size(kWords)];
    out += rng() % 5 ? " " : std::to_string(rng() % 100000);
  }
  out.resize(size);
  return out;
}

std::string random_bytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Random bytes with repeats from up to 32 KiB back: long distances and lengths.
std::string repeats(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out = random_bytes(300, seed);
  while (out.size() < size) {
    const size_t from = out.size() - 1 - rng() % std::min<size_t>(out.size(), 32768);
    const size_t n = 3 + rng() % 300;
    for (size_t i = 0; i < n; ++i) out += out[from + i];
    if (rng() % 3 == 0) out += random_bytes(rng() % 20, rng());
  }
  out.resize(size);
  return out;
}

std::vector<std::pair<std::string, std::string>> inputs() {
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"70 KiB text", text_of(70 * 1024, 1)},
      {"random 1 KiB", random_bytes(1024, 2)},
      {"random 100 KiB", random_bytes(100 * 1024, 3)},
      {"repeats 200 KiB", repeats(200 * 1024, 4)},
      {"zeros 100 KiB", std::string(100 * 1024, '\0')},
  };
}

std::vector<Settings> all_settings() {
  std::vector<Settings> out;
  static const char* const kLevels[] = {"level 0", "level 1", "level 2", "level 3", "level 4",
                                        "level 5", "level 6", "level 7", "level 8", "level 9"};
  for (int level = 0; level <= 9; ++level) out.push_back({kLevels[level], level});
  out.push_back({"fixed", 6, Z_FIXED});
  out.push_back({"huffman only", 6, Z_HUFFMAN_ONLY});
  out.push_back({"rle", 6, Z_RLE});
  out.push_back({"filtered", 9, Z_FILTERED});
  out.push_back({"small blocks", 9, Z_DEFAULT_STRATEGY, 1});
  out.push_back({"small window", 6, Z_DEFAULT_STRATEGY, 8, 9});
  out.push_back({"flushed pieces", 6, Z_DEFAULT_STRATEGY, 8, 15, 5000});
  out.push_back({"stored pieces", 0, Z_DEFAULT_STRATEGY, 8, 15, 70000});
  return out;
}

TEST(InflateAgainstZlib, SameBytesInEveryLevelAndStrategy) {
  for (const auto& [what, in] : inputs()) {
    for (const Settings& s : all_settings()) {
      SCOPED_TRACE(std::string(what) + ", " + s.name);
      auto raw = inflate(deflate_with(in, s, false));
      ASSERT_TRUE(raw) << raw.error().text;
      EXPECT_TRUE(*raw == in);
      auto member = gunzip(deflate_with(in, s, true));
      ASSERT_TRUE(member) << member.error().text;
      EXPECT_TRUE(*member == in);
    }
  }
}

TEST(InflateAgainstZlib, GzipHeadersWithEveryFlag) {
  std::string extra = "ab\x04\x00" "data";
  std::string name = "trace.pb";
  std::string comment = "from zlib";
  gz_header head{};
  head.text = 1;
  head.time = 1735787045;
  head.os = 3;
  head.extra = reinterpret_cast<Bytef*>(extra.data());
  head.extra_len = static_cast<uInt>(extra.size());
  head.name = reinterpret_cast<Bytef*>(name.data());
  head.comment = reinterpret_cast<Bytef*>(comment.data());
  head.hcrc = 1;
  for (const auto& [what, in] : inputs()) {
    SCOPED_TRACE(what);
    const std::string member = deflate_with(in, {"level 6", 6}, true, &head);
    ASSERT_EQ(static_cast<uint8_t>(member[3]), 0x1F);  // FTEXT, FHCRC, FEXTRA, FNAME, FCOMMENT
    auto out = gunzip(member);
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_TRUE(*out == in);
  }
}

// Every byte flipped (all bits, and the lowest bit alone) and every cut
// length: an error, or exactly the original bytes.
TEST(InflateAgainstZlib, CorruptionSweep) {
  std::string extra = "xy";
  std::string name = "n";
  gz_header head{};
  head.extra = reinterpret_cast<Bytef*>(extra.data());
  head.extra_len = 2;
  head.name = reinterpret_cast<Bytef*>(name.data());
  head.hcrc = 1;
  struct Member {
    const char* what;
    std::string content;
    std::string bytes;
  };
  const std::string text = text_of(1500, 9);
  const std::string mixed = repeats(1200, 10);
  const Member members[] = {
      {"dynamic", text, deflate_with(text, {"level 6", 6}, true)},
      {"fixed", mixed, deflate_with(mixed, {"fixed", 6, Z_FIXED}, true)},
      {"stored", mixed.substr(0, 400), deflate_with(mixed.substr(0, 400), {"level 0", 0}, true)},
      {"header fields", text.substr(0, 600), deflate_with(text.substr(0, 600), {"level 9", 9}, true, &head)},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.what);
    ASSERT_EQ(gunzip(m.bytes).value_or("(error)"), m.content);
    size_t errors = 0;
    for (size_t i = 0; i < m.bytes.size(); ++i) {
      for (uint8_t mask : {uint8_t{0xFF}, uint8_t{0x01}}) {
        std::string flipped = m.bytes;
        flipped[i] = static_cast<char>(flipped[i] ^ mask);
        auto r = gunzip(flipped);
        if (r) {
          EXPECT_TRUE(*r == m.content) << "byte " << i;
        } else {
          ++errors;
        }
      }
    }
    EXPECT_GT(errors, m.bytes.size());  // the data and trailer bytes all fail
    for (size_t len = 0; len < m.bytes.size(); ++len) {
      auto r = gunzip(m.bytes.substr(0, len));
      if (r) {
        EXPECT_TRUE(*r == m.content) << "cut at " << len;
      }
    }
  }
}

}  // namespace
}  // namespace gw::ledger
