// One body through the decoder. Besides not crashing, an answer must hold:
// a decoded operation has one of the known names, and a refusal is one line
// of valid UTF-8, the same on a second reading.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/replay.h"
#include "gw/core/paths.h"
#include "gw/engine/ops/op_decode.h"

namespace {

[[noreturn]] void broken(const char* what, std::string_view body) {
  std::fprintf(stderr, "op_decode: %s for a body of %zu bytes\n", what, body.size());
  std::abort();
}

// Pieces that make a mutation likely to reach deep into the decoder.
constexpr std::string_view kTokens[] = {
    "{", "}", "[", "]", ",", ":", "\"op\"", "\"place\"", "\"found\"", "\"board\"", "\"design\"",
    "\"part\"", "\"seats\"", "\"supersedes\"", "null", "true", "false", "0", "-1", "4294967296",
    "9223372036854775808", "18446744073709551616", "1e3", "2.0", "\"\\u0000\"", "\"\\ud800\"", "\xff",
    "\xEF\xBB\xBF", " ", "\n", "\"",
};

}  // namespace

std::span<const std::string_view> gw::fuzz::tokens() { return kTokens; }

// Nesting around the 127-level limit, inserted somewhere in the body.
std::string gw::fuzz::reshape(std::string body, std::mt19937_64& rng) {
  const size_t depth = 100 + rng() % 60;
  std::string wrap;
  if (rng() % 2) {
    wrap = std::string(depth, '[') + std::string(depth, ']');
  } else {
    for (size_t d = 0; d < depth; ++d) wrap += "{\"a\":";
    wrap += "1" + std::string(depth, '}');
  }
  body.insert(body.empty() ? 0 : rng() % (body.size() + 1), wrap);
  return body;
}

std::string gw::fuzz::first_body() { return R"({"op":"check"})"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto first = gw::engine::decode_op(body);
  auto second = gw::engine::decode_op(body);
  if (first.has_value() != second.has_value()) broken("two readings disagree", body);
  if (first) {
    if (gw::engine::op_name(*first).empty() || !(*first == *second)) broken("unstable operation", body);
    return 0;
  }
  const std::string text = first.error().text();
  if (text.empty() || text.find('\n') != std::string::npos) broken("refusal not one line", body);
  if (!gw::core::is_utf8(text)) broken("refusal not UTF-8", body);
  if (!(first.error() == second.error())) broken("unstable refusal", body);
  return 0;
}
