// One body through the decoder. Besides not crashing, an answer must hold:
// a decoded operation has one of the known names, and a refusal is one line
// of valid UTF-8, the same on a second reading.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "gw/core/paths.h"
#include "gw/engine/op_decode.h"

namespace {

[[noreturn]] void broken(const char* what, std::string_view body) {
  std::fprintf(stderr, "op_decode: %s for a body of %zu bytes\n", what, body.size());
  std::abort();
}

}  // namespace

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
