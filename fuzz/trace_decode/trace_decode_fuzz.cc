// One body through the OTLP trace decoder. Besides not crashing: every trace,
// span and parent id is lower-case hexadecimal (the trace id never empty,
// a parent never empty), every payload and resource text is a JSON object
// whose values are all strings, the text held stays within the budget (each
// payload holds at least "{}"), a wire fault lies inside the body, and no
// attribute holds a secret in the clear.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/replay.h"
#include "gw/ledger/secrets.h"
#include "gw/ledger/wire.h"

namespace {

[[noreturn]] void broken(const char* what, std::string_view body) {
  std::fprintf(stderr, "trace_decode: %s for a body of %zu bytes\n", what, body.size());
  std::abort();
}

bool is_hex_id(std::string_view id) {
  return id.size() % 2 == 0 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Secret-keyed values and credentials, at the top level of a map.
bool holds_a_secret(const gw::ledger::AttributeMap& attributes) {
  for (const auto& [key, value] : attributes) {
    if (gw::ledger::is_secret_key(key) && value != gw::ledger::kRedacted) return true;
    if (gw::ledger::is_credential_text(value)) return true;
  }
  return false;
}

bool is_object_of_strings(const std::string& text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return false;
  for (const auto& [key, value] : json.items()) {
    if (!value.is_string()) return false;
  }
  return true;
}

// A varint, as protobuf writes it.
std::string varint(uint64_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out += static_cast<char>((v & 0x7F) | 0x80);
  return out + static_cast<char>(v);
}

std::string field(uint32_t number, std::string_view bytes) {
  return varint(uint64_t{number} << 3 | 2) + varint(bytes.size()) + std::string(bytes);
}

constexpr std::string_view kTokens[] = {
    std::string_view("\x0a\x10", 2),  // trace id, 16 bytes
    std::string_view("\x12\x08", 2),  // span id, 8 bytes
    std::string_view("\x22\x08\0\0\0\0\0\0\0\0", 10),
    std::string_view("\x4a", 1),  // an attribute
    std::string_view("\x5a", 1),  // an event
    std::string_view("\x2a\x02", 2),  // an array value
    std::string_view("\x32\x02", 2),  // a kvlist value
    std::string_view("\x18\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11),
    std::string_view("\x21\0\0\0\0\0\0\xf0\x7f", 9),  // double inf
    std::string_view("\x0a\x01\"", 3),
    std::string_view("\x0a\x01\\", 3),
    std::string_view("\x0a\x01\x01", 3),
    std::string_view("\xff\xff\xff\xff\x0f", 5),
};

}  // namespace

std::span<const std::string_view> gw::fuzz::tokens() { return kTokens; }

// The body as an AnyValue nested some levels deep in arrays and lists, as an
// attribute of a span of an export.
std::string gw::fuzz::reshape(std::string body, std::mt19937_64& rng) {
  std::string value = body;
  for (size_t depth = rng() % 40; depth > 0; --depth) {
    value = rng() % 2 ? field(5, field(1, value)) : field(6, field(1, field(1, "k") + field(2, value)));
  }
  std::string span = field(1, std::string(16, '\x01')) + field(2, std::string(8, '\x02')) +
                     field(9, field(1, "a") + field(2, value)) + field(11, field(2, "e") + field(3, field(1, "b") + field(2, value)));
  return field(1, field(1, field(1, field(1, "r") + field(2, value))) + field(2, field(2, span)));
}

std::string gw::fuzz::first_body() {
  std::mt19937_64 rng(1);
  return reshape(field(1, "x"), rng);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto decoded = gw::ledger::decode_trace_export(body);
  if (decoded.fault && (decoded.fault->at >= size || decoded.fault->what.empty())) broken("fault outside the body", body);
  const auto& spans = decoded.spans;
  size_t held = 0;
  for (const auto& s : spans) {
    if (s.trace_id.empty() || !is_hex_id(s.trace_id) || !is_hex_id(s.span_id)) broken("id not hexadecimal", body);
    if (s.parent && (s.parent->empty() || !is_hex_id(*s.parent))) broken("parent not hexadecimal", body);
    if (s.resource == nullptr) broken("no resource", body);
    if (!is_object_of_strings(s.payload)) broken("payload not an object of strings", body);
    if (!is_object_of_strings(gw::ledger::attributes_json(*s.resource))) broken("resource not an object of strings", body);
    if (holds_a_secret(s.attributes) || holds_a_secret(*s.resource)) broken("a secret in the clear", body);
    held += s.payload.size();
    for (const auto& [k, v] : s.attributes) held += k.size() + v.size();
  }
  if (held > gw::ledger::decode_budget(size) + 2 * spans.size()) broken("decoded text past the budget", body);
  return 0;
}
