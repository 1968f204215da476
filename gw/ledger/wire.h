// Protobuf wire reading and the decoding of OTLP trace exports
// (ExportTraceServiceRequest) into one record per span. A malformed field ends
// the reading of the message it stands in, what was read before it stays, and
// missing parts take their defaults; the first such wire fault in any message
// the decoder reads is reported beside the records, so that an export that
// does not decode is never taken for one that holds nothing.
//
// Secrets never reach a record (see secrets.h): a value under a key that names
// one, at any depth of nesting, and any HTTP credential text are decoded as
// "[redacted]".
//
// Hostile bodies are bounded three ways. A value nested deeper than
// kMaxValueDepth renders as the empty text, so no body drives the recursion
// deep. One rendered value never grows past kPayloadLimit bytes: nested
// values are text inside text, each level doubling the backslashes, so a few
// dozen levels would otherwise render to gigabytes. And all the text one
// export decodes to (values at every level, keys, payloads) is held to a
// fixed multiple of the body (decode_budget), so that no shape of body, such
// as a long event name folded into thousands of keys, can exhaust memory.
// Whatever is cut or dropped at these limits marks its record truncated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::ledger {

/// The size a span's payload is held to, tested before each attribute; also
/// the most bytes one rendered value may have.
inline constexpr size_t kPayloadLimit = 262144;

/// The deepest nesting of values rendered: an attribute's value is level 1,
/// the elements of an array or list in it level 2, and so on.
inline constexpr size_t kMaxValueDepth = 8;

/// The most text decoding `body_size` bytes may produce (see above).
size_t decode_budget(size_t body_size);

/// The bytes of one message and a read position.
struct WireReader {
  std::string_view bytes;
  size_t at = 0;
};

/// One field as read.
struct WireField {
  enum class Kind : uint8_t { Varint, Fixed64, Fixed32, Bytes };
  uint32_t number = 0;
  Kind kind = Kind::Varint;
  uint64_t value = 0;      // Varint, Fixed64, Fixed32 (zero-extended)
  std::string_view bytes;  // Bytes: a range of the message

  /// The value where a number is wanted: 0 for bytes.
  uint64_t numeric() const { return kind == Kind::Bytes ? 0 : value; }
  bool is_bytes() const { return kind == Kind::Bytes; }
};

/// The next field, or none at the end of the message or at the first
/// malformed field (a varint longer than 10 bytes or cut short, number 0,
/// groups, wire types 6 and 7, a value past the end).
std::optional<WireField> read_wire_field(WireReader& reader);

/// Every field numbered `number`, in order, up to the end or the first
/// malformed field.
std::vector<WireField> field_values(std::string_view message, uint32_t number);

/// The first field numbered `number`, whatever its kind.
std::optional<WireField> first_field(std::string_view message, uint32_t number);

/// Attribute texts by key, in ascending byte order of the key.
using AttributeMap = std::map<std::string, std::string, std::less<>>;

/// Adds each KeyValue found under `number` to `into`; a later value of a key
/// replaces an earlier one. Secrets are redacted, as in every decoded value.
void read_key_values(std::string_view message, uint32_t number, AttributeMap& into);

/// The text of an OTLP AnyValue: strings as they are, numbers in decimal,
/// bytes in hexadecimal, arrays and key-value lists as JSON text of the
/// texts of their members.
std::string render_any_value(std::string_view any_value);

/// Lower-case hexadecimal, two digits per byte.
std::string hex_lower(std::string_view bytes);

/// `text` as a JSON string literal; control characters other than line feed,
/// carriage return and tab as \u00xx.
std::string write_json_string(std::string_view text);

/// "{", then `"key":"value"` per attribute in key order, then "}". Before
/// each attribute, once the text is `limit` bytes or longer the rest are left
/// out and `dropped` is set; the last attribute written may pass the limit.
std::string attributes_json(const AttributeMap& attributes, size_t limit, bool& dropped);
/// Every attribute, with no limit (the resource text of a run).
std::string attributes_json(const AttributeMap& attributes);

/// One decoded span.
struct SpanRecord {
  std::string trace_id;               // lower-case hex, never empty
  std::string span_id;                // lower-case hex, may be empty
  std::string name;                   // the empty text when absent or not UTF-8
  std::string payload;                // attributes_json of `attributes`, held to kPayloadLimit
  std::optional<std::string> parent;  // none when absent, empty or all zero bytes
  uint64_t start = 0;                 // nanoseconds since 1970; 0 when absent
  uint64_t end = 0;
  AttributeMap attributes;  // the span's own, then its events' as "<event name>.<key>"
  // The attributes of the span's resource, shared by every span of it (never null).
  std::shared_ptr<const AttributeMap> resource;
  // Set when the payload left attributes out at its limit, or when a value of
  // the span or its resource was cut, nested too deep, or dropped at the
  // budget.
  bool truncated = false;
};

/// The first malformed field met: where it begins and what is wrong with it.
struct WireFault {
  size_t at = 0;          // byte offset in the body
  std::string_view what;  // a fixed text, such as "length past the end of its message"
  bool operator==(const WireFault&) const = default;
};

/// "protobuf wire error at byte {at}: {what}".
std::string wire_fault_text(const WireFault& fault);

/// What one export decodes to.
struct DecodedExport {
  std::vector<SpanRecord> spans;  // in export order, as far as the body could be read
  // The first wire fault (a varint cut short or longer than ten bytes, field
  // number 0, a group or an unknown wire type, a length or value running past
  // its enclosing message) in any message the decoder reads; fields it
  // skips unread are not looked into.
  std::optional<WireFault> fault;
};

/// The spans of an OTLP ExportTraceServiceRequest body.
DecodedExport decode_trace_export(std::string_view body);

}  // namespace gw::ledger
