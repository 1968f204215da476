// One body through the gzip reader, and the same bytes as raw DEFLATE data.
// Besides not crashing: the output stays within the size limit (a final
// stored block may pass it by 65535 bytes), a refusal is one of the
// decoder's fixed texts, a second reading gives the same, and what gunzip
// accepts carries its own CRC and length.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/replay.h"
#include "gw/ledger/inflate.h"

namespace {

constexpr std::string_view kTexts[] = {
    "gzip の印が無い",          "gzip の方式が deflate ではない", "gzip の文字列が閉じていない",
    "gzip の本体が切れている",  "gzip の検査値が合わない",        "gzip の長さが合わない",
    "deflate が途中で切れている", "deflate の区画種別が不正",     "無圧縮区画の頭が切れている",
    "無圧縮区画の長さが矛盾している", "無圧縮区画の本体が切れている", "動的表の大きさが不正",
    "繰り返しの前に符号長が無い", "符号長の繰り返しが溢れた",     "符号長の零埋めが溢れた",
    "符号を復号できない",        "記号が不正",                  "距離が出力の先頭を越えた",
    "展開後が大きすぎる",
};

[[noreturn]] void broken(const char* what, std::string_view body) {
  std::fprintf(stderr, "gunzip: %s for a body of %zu bytes\n", what, body.size());
  std::abort();
}

void check(const std::expected<std::string, gw::ledger::Broken>& first,
           const std::expected<std::string, gw::ledger::Broken>& second, std::string_view body) {
  if (first.has_value() != second.has_value()) broken("two readings disagree", body);
  if (first) {
    if (first->size() > gw::ledger::kMaxInflated + 65535) broken("output past the limit", body);
    if (*first != *second) broken("unstable output", body);
    return;
  }
  if (std::find(std::begin(kTexts), std::end(kTexts), first.error().text) == std::end(kTexts)) {
    broken("unknown error text", body);
  }
  if (first.error() != second.error()) broken("unstable error", body);
}

uint32_t le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

constexpr std::string_view kTokens[] = {
    std::string_view("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10),  // a member header
    std::string_view("\x1f\x8b\x08\x1f", 4),                          // every flag
    std::string_view("\x01\x05\x00\xfa\xff", 5),                      // a final stored block of 5 bytes
    std::string_view("\x00\x00\x00\xff\xff", 5),                      // an empty stored block
    std::string_view("\x03\x00", 2),                                  // an empty fixed block
    std::string_view("\x05\xe0", 2),                                  // a dynamic block header
    std::string_view("\x00", 1),
    std::string_view("\xff\xff\xff\xff", 4),
};

}  // namespace

std::span<const std::string_view> gw::fuzz::tokens() { return kTokens; }

// The body as the raw DEFLATE data of a member with the right trailer for
// whatever it decodes to, so the mutation reaches past the CRC test.
std::string gw::fuzz::reshape(std::string body, std::mt19937_64& rng) {
  std::string member("\x1f\x8b\x08", 3);
  member += static_cast<char>(rng() % 2 ? 0 : rng() & 0x1F);
  member += std::string(6, '\0');
  if (member[3] & 0x04) member += std::string("\x01\x00x", 3);
  if (member[3] & 0x08) member += std::string("n\0", 2);
  if (member[3] & 0x10) member += std::string("c\0", 2);
  if (member[3] & 0x02) member += "hc";
  const auto out = gw::ledger::inflate(body);
  const std::string content = out ? *out : std::string();
  member += body;
  for (uint32_t v : {gw::ledger::crc32(content), static_cast<uint32_t>(content.size())}) {
    for (int i = 0; i < 4; ++i) member += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  return member;
}

// An empty member: header, an empty fixed block, CRC 0 and length 0.
std::string gw::fuzz::first_body() { return std::string(kTokens[0]) + std::string("\x03\x00", 2) + std::string(8, '\0'); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto member = gw::ledger::gunzip(body);
  check(member, gw::ledger::gunzip(body), body);
  if (member) {
    if (gw::ledger::crc32(*member) != le32(body, size - 8)) broken("accepted a wrong CRC", body);
    if (static_cast<uint32_t>(member->size()) != le32(body, size - 4)) broken("accepted a wrong length", body);
  }
  check(gw::ledger::inflate(body), gw::ledger::inflate(body), body);
  return 0;
}
