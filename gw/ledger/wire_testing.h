// Hand-built protobuf messages for tests: a field writer and the few OTLP
// shapes (KeyValue, AnyValue, Span, ResourceSpans) the trace decoder reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace gw::ledger::testing {

inline std::string varint_bytes(uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
  return out;
}

/// A message built field by field.
class Pb {
 public:
  Pb() = default;
  Pb& varint(uint64_t number, uint64_t v) { return key(number, 0).raw(varint_bytes(v)); }
  Pb& fixed64(uint64_t number, uint64_t v) { return key(number, 1).raw(le(v, 8)); }
  Pb& fixed32(uint64_t number, uint32_t v) { return key(number, 5).raw(le(v, 4)); }
  Pb& bytes(uint64_t number, std::string_view b) { return key(number, 2).raw(varint_bytes(b.size())).raw(b); }
  Pb& msg(uint64_t number, const Pb& m) { return bytes(number, m.str()); }
  Pb& key(uint64_t number, unsigned type) { return raw(varint_bytes(number << 3 | type)); }
  Pb& raw(std::string_view b) {
    b_ += b;
    return *this;
  }
  const std::string& str() const { return b_; }

 private:
  static std::string le(uint64_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  }
  std::string b_;
};

// AnyValue shapes.
inline Pb any_string(std::string_view s) { return Pb().bytes(1, s); }
inline Pb any_bool(uint64_t v) { return Pb().varint(2, v); }
inline Pb any_int(int64_t v) { return Pb().varint(3, static_cast<uint64_t>(v)); }
inline Pb any_double(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return Pb().fixed64(4, bits);
}
inline Pb any_array(std::initializer_list<Pb> values) {
  Pb array;
  for (const Pb& v : values) array.msg(1, v);
  return Pb().msg(5, array);
}
inline Pb any_bytes(std::string_view b) { return Pb().bytes(7, b); }

inline Pb key_value(std::string_view key, const Pb& value) { return Pb().bytes(1, key).msg(2, value); }
inline Pb any_kvlist(std::initializer_list<Pb> pairs) {
  Pb list;
  for (const Pb& kv : pairs) list.msg(1, kv);
  return Pb().msg(6, list);
}

/// A span with the given ids (bytes), name and times; attributes and events
/// are added by the caller (fields 9 and 11).
inline Pb span(std::string_view trace_id, std::string_view span_id, std::string_view name = "s") {
  return Pb().bytes(1, trace_id).bytes(2, span_id).bytes(5, name);
}

inline Pb event(std::string_view name, std::initializer_list<Pb> attributes) {
  Pb e = Pb().fixed64(1, 7).bytes(2, name);
  for (const Pb& kv : attributes) e.msg(3, kv);
  return e;
}

/// An export of one ResourceSpans holding one ScopeSpans with these spans.
inline Pb export_of(const Pb& resource, std::initializer_list<Pb> spans) {
  Pb scope = Pb().msg(1, Pb().bytes(1, "scope"));
  for (const Pb& s : spans) scope.msg(2, s);
  return Pb().msg(1, Pb().msg(1, resource).msg(2, scope));
}

}  // namespace gw::ledger::testing
