#include "gw/ledger/wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "gw/core/digest.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/ledger/secrets.h"

namespace gw::ledger {

namespace {

// Field numbers of the OTLP trace protocol that are read.
namespace field {
constexpr uint32_t kResourceSpans = 1;  // ExportTraceServiceRequest
constexpr uint32_t kResource = 1;       // ResourceSpans
constexpr uint32_t kScopeSpans = 2;     // ResourceSpans
constexpr uint32_t kResourceAttributes = 1;
constexpr uint32_t kSpans = 2;  // ScopeSpans
constexpr uint32_t kTraceId = 1;
constexpr uint32_t kSpanId = 2;
constexpr uint32_t kParentSpanId = 4;
constexpr uint32_t kName = 5;
constexpr uint32_t kStart = 7;
constexpr uint32_t kEnd = 8;
constexpr uint32_t kSpanAttributes = 9;
constexpr uint32_t kEvents = 11;
constexpr uint32_t kEventName = 2;
constexpr uint32_t kEventAttributes = 3;
constexpr uint32_t kKey = 1;    // KeyValue
constexpr uint32_t kValue = 2;  // KeyValue
constexpr uint32_t kValues = 1;  // ArrayValue, KeyValueList
}  // namespace field

// How much text a body may decode to: legitimate exports decode to a few
// times their size at most (ids in hexadecimal, each attribute once in the
// map and once in the payload).
constexpr size_t kBudgetPerBodyByte = 8;
constexpr size_t kBudgetBase = size_t{64} << 20;

// The fixed texts of the wire faults.
constexpr std::string_view kVarintCut = "varint cut short";
constexpr std::string_view kVarintLong = "varint longer than ten bytes";
constexpr std::string_view kNumberZero = "field number 0";
constexpr std::string_view kPastEnd = "length past the end of its message";
constexpr std::string_view kValueCut = "value past the end of its message";
constexpr std::string_view kGroup = "group (wire type 3 or 4), which is not supported";
constexpr std::string_view kUnknownType = "unknown wire type (6 or 7)";

// Reads a varint at `at`; on failure `what` says why and `at` is left anywhere.
bool read_varint(std::string_view b, size_t& at, uint64_t& value, std::string_view& what) {
  value = 0;
  for (unsigned i = 0; i < 10; ++i) {
    if (at >= b.size()) {
      what = kVarintCut;
      return false;
    }
    const auto c = static_cast<uint8_t>(b[at++]);
    value |= uint64_t{c & 0x7Fu} << (7 * i);  // the tenth byte keeps only its lowest bit
    if (!(c & 0x80)) return true;
  }
  what = kVarintLong;
  return false;
}

// The field at the reader's position into `f`, the position moved past it.
// False at the end of the message, and at a malformed field: then the
// position stays at the field's start and `what` names the fault.
bool read_field(WireReader& reader, WireField& f, std::string_view& what) {
  const std::string_view b = reader.bytes;
  size_t at = reader.at;
  if (at >= b.size()) return false;
  uint64_t key = 0;
  if (!read_varint(b, at, key, what)) return false;
  f = WireField{};
  f.number = static_cast<uint32_t>(key >> 3);
  if (f.number == 0) {
    what = kNumberZero;
    return false;
  }
  switch (key & 7) {
    case 0:
      f.kind = WireField::Kind::Varint;
      if (!read_varint(b, at, f.value, what)) return false;
      break;
    case 1:
    case 5: {
      const size_t n = (key & 7) == 1 ? 8 : 4;
      f.kind = n == 8 ? WireField::Kind::Fixed64 : WireField::Kind::Fixed32;
      if (b.size() - at < n) {
        what = kValueCut;
        return false;
      }
      f.value = 0;
      for (size_t i = n; i-- > 0;) f.value = (f.value << 8) | static_cast<uint8_t>(b[at + i]);
      at += n;
      break;
    }
    case 2: {
      f.kind = WireField::Kind::Bytes;
      uint64_t len = 0;
      if (!read_varint(b, at, len, what)) return false;
      if (len > b.size() - at) {
        what = kPastEnd;
        return false;
      }
      f.bytes = b.substr(at, static_cast<size_t>(len));
      at += static_cast<size_t>(len);
      break;
    }
    case 3:
    case 4:
      what = kGroup;
      return false;
    default:  // 6 and 7 are not used by protobuf
      what = kUnknownType;
      return false;
  }
  reader.at = at;
  return true;
}

// Calls `fn` with every field numbered `number`, in order; `fn` returns false to stop.
template <typename Fn>
void for_each_field(std::string_view message, uint32_t number, Fn&& fn) {
  WireReader reader{message};
  while (auto f = read_wire_field(reader)) {
    if (f->number == number && !fn(*f)) return;
  }
}

std::optional<std::string_view> utf8_bytes(const std::optional<WireField>& f) {
  if (!f || !f->is_bytes() || !core::is_utf8(f->bytes)) return std::nullopt;
  return f->bytes;
}

// `text` cut to at most `cap` bytes, never inside a UTF-8 sequence.
void cut_to(std::string& text, size_t cap) {
  if (text.size() <= cap) return;
  size_t n = cap;
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

// A value read under a key with `rule`, as it is kept.
void hold_to_rule(KeyRule rule, std::string& text) {
  if (rule == KeyRule::Redact || (rule == KeyRule::KeepCount && !text.empty() && !is_whole_number(text))) {
    text = kRedacted;
  }
}

// One decoding of `body`: the budget left, whether the record being read lost
// text, and the first wire fault met.
class Decoder {
 public:
  explicit Decoder(std::string_view body) : body_(body), budget_(decode_budget(body.size())) {}

  bool cut = false;

  void charge(size_t n) { budget_ -= std::min(n, budget_); }
  size_t budget() const { return budget_; }
  const std::optional<WireFault>& fault() const { return fault_; }

  // Reads `message`, a part of the body, to its end once, to find its first
  // malformed field; called for every message as it is entered, so a message
  // read only up to the field sought is still judged whole.
  void check(std::string_view message) {
    if (fault_) return;
    WireReader reader{message};
    WireField f;
    std::string_view what;
    while (read_field(reader, f, what)) {
    }
    if (reader.at < message.size()) {
      fault_ = WireFault{static_cast<size_t>(message.data() - body_.data()) + reader.at, what};
    }
  }

  // The text of the AnyValue `bytes` standing `depth` levels deep.
  std::string render(std::string_view bytes, size_t depth) {
    check(bytes);
    std::optional<WireField> decides;
    WireReader reader{bytes};
    while (auto f = read_wire_field(reader)) {
      if (f->number >= 1 && f->number <= 7) {
        decides = *f;
        break;
      }
    }
    if (!decides) return {};
    if (depth > kMaxValueDepth) {
      cut = true;
      return {};
    }
    // Arrays and lists are held to the payload limit; every value to what is
    // left of the budget. A string or bytes value is no longer than the body,
    // so only a body's nesting can make one value big.
    const bool composite = decides->number == 5 || decides->number == 6;
    const size_t cap = composite ? std::min(kPayloadLimit, budget_) : budget_;
    std::string text = render_field(*decides, depth, cap);
    if (text.size() > cap) {
      cut_to(text, cap);
      cut = true;
    }
    charge(text.size());
    return text;
  }

  // The KeyValues under `number` of `message` (checked by the caller).
  void read_key_values(std::string_view message, uint32_t number, AttributeMap& into, size_t depth) {
    for_each_field(message, number, [&](const WireField& kv) {
      if (!kv.is_bytes()) return true;
      check(kv.bytes);
      auto key = utf8_bytes(first_field(kv.bytes, field::kKey));
      if (!key) return true;
      if (budget_ < key->size()) {
        // Nothing more of this map is kept; reading on would only cost time.
        cut = true;
        return false;
      }
      charge(key->size());
      auto value = first_field(kv.bytes, field::kValue);
      const KeyRule rule = key_rule(*key);
      std::string text;
      if (rule == KeyRule::Redact) {
        // A secret is never rendered, however deep or large.
        if (value && value->is_bytes()) check(value->bytes);
        text = kRedacted;
        charge(text.size());
      } else {
        if (value && value->is_bytes()) text = render(value->bytes, depth);
        hold_to_rule(rule, text);
      }
      into.insert_or_assign(std::string(*key), std::move(text));
      return true;
    });
  }

 private:
  std::string render_field(const WireField& f, size_t depth, size_t cap) {
    switch (f.number) {
      case 1: {  // string_value
        if (!f.is_bytes() || !core::is_utf8(f.bytes)) return {};
        // Redacted whole before any cut, so that a cut never parts a
        // credential from what marks it as one.
        std::string text = redact_credentials(f.bytes);
        // One byte past the cap, so the caller can cut at a whole character.
        if (text.size() > cap) text.resize(cap + 1);
        return text;
      }
      case 2:  // bool_value
        return !f.is_bytes() && f.value == 0 ? "false" : "true";
      case 3:  // int_value
        if (f.is_bytes()) return "0";
        if (f.kind == WireField::Kind::Fixed32) return fmt::format("{}", f.value);
        return fmt::format("{}", static_cast<int64_t>(f.value));
      case 4: {  // double_value
        if (f.is_bytes()) return "0";
        double d;
        std::memcpy(&d, &f.value, sizeof d);
        if (std::isnan(d)) return "NaN";
        if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
        return core::plain_decimal_text(d);
      }
      case 5:  // array_value
        return f.is_bytes() ? render_array(f.bytes, depth, cap) : std::string();
      case 6:  // kvlist_value
        return f.is_bytes() ? render_list(f.bytes, depth, cap) : std::string();
      default:  // 7, bytes_value
        return f.is_bytes() ? core::to_hex(f.bytes.substr(0, std::min(f.bytes.size(), cap / 2) + 1)) : std::string();
    }
  }

  // Each element's own text as a JSON string, so every level nests the
  // escapes of the one inside it; reading stops once the text is past `cap`.
  std::string render_array(std::string_view array, size_t depth, size_t cap) {
    check(array);
    std::string out = "[";
    bool first = true;
    for_each_field(array, field::kValues, [&](const WireField& element) {
      if (!element.is_bytes()) return true;
      if (!first) out += ',';
      first = false;
      core::append_json_string(out, render(element.bytes, depth + 1), core::ControlEscapes::Numeric);
      return out.size() <= cap;
    });
    out += ']';
    return out;
  }

  std::string render_list(std::string_view list, size_t depth, size_t cap) {
    check(list);
    AttributeMap pairs;
    read_key_values(list, field::kValues, pairs, depth + 1);
    std::string out = "{";
    for (const auto& [key, value] : pairs) {
      if (out.size() > cap) break;
      if (out.size() > 1) out += ',';
      core::append_json_string(out, key, core::ControlEscapes::Numeric);
      out += ':';
      core::append_json_string(out, value, core::ControlEscapes::Numeric);
    }
    out += '}';
    return out;
  }

  std::string_view body_;
  size_t budget_;
  std::optional<WireFault> fault_;
};

// The attributes as a JSON object: the limit is tested before each attribute
// (the last one written may pass it); an attribute that would take the text
// past `most` is left out, with all after it.
std::string payload_text(const AttributeMap& attributes, size_t limit, size_t most, bool& dropped) {
  std::string out = "{";
  for (const auto& [key, value] : attributes) {
    const size_t before = out.size();
    if (before >= limit) {
      dropped = true;
      break;
    }
    if (before > 1) out += ',';
    core::append_json_string(out, key, core::ControlEscapes::Numeric);
    out += ':';
    core::append_json_string(out, value, core::ControlEscapes::Numeric);
    if (out.size() + 1 > most) {
      out.resize(before);
      dropped = true;
      break;
    }
  }
  out += '}';
  return out;
}

std::string id_hex(const std::optional<WireField>& f) { return core::to_hex(f->bytes); }

std::optional<SpanRecord> decode_span(std::string_view span, const std::shared_ptr<const AttributeMap>& resource,
                                      bool resource_cut, Decoder& d) {
  d.check(span);
  auto trace = first_field(span, field::kTraceId);
  if (!trace || !trace->is_bytes() || trace->bytes.empty()) return std::nullopt;
  auto span_id = first_field(span, field::kSpanId);
  if (!span_id || !span_id->is_bytes()) return std::nullopt;

  SpanRecord r;
  r.trace_id = id_hex(trace);
  r.span_id = id_hex(span_id);
  auto parent = first_field(span, field::kParentSpanId);
  if (parent && parent->is_bytes() && parent->bytes.find_first_not_of('\0') != std::string_view::npos) {
    r.parent = id_hex(parent);
  }
  if (auto name = utf8_bytes(first_field(span, field::kName))) r.name = *name;
  if (auto start = first_field(span, field::kStart)) r.start = start->numeric();
  if (auto end = first_field(span, field::kEnd)) r.end = end->numeric();

  d.cut = resource_cut;
  d.read_key_values(span, field::kSpanAttributes, r.attributes, 1);
  for_each_field(span, field::kEvents, [&](const WireField& event) {
    if (!event.is_bytes()) return true;
    d.check(event.bytes);
    auto name = utf8_bytes(first_field(event.bytes, field::kEventName));
    const std::string_view prefix = name ? *name : std::string_view("event");
    AttributeMap own;
    d.read_key_values(event.bytes, field::kEventAttributes, own, 1);
    for (auto& [key, value] : own) {
      const size_t size = prefix.size() + 1 + key.size() + value.size();
      if (d.budget() < size) {
        d.cut = true;
        return false;
      }
      d.charge(size);
      // The folded key may name a secret its parts do not (an event "secret").
      std::string folded = fmt::format("{}.{}", prefix, key);
      hold_to_rule(key_rule(folded), value);
      r.attributes.insert_or_assign(std::move(folded), std::move(value));
    }
    return true;
  });

  bool dropped = false;
  r.payload = payload_text(r.attributes, kPayloadLimit, d.budget(), dropped);
  d.charge(r.payload.size());
  r.resource = resource;
  r.truncated = dropped || d.cut;
  return r;
}

}  // namespace

size_t decode_budget(size_t body_size) {
  if (body_size > (std::numeric_limits<size_t>::max() - kBudgetBase) / kBudgetPerBodyByte) {
    return std::numeric_limits<size_t>::max();
  }
  return kBudgetBase + kBudgetPerBodyByte * body_size;
}

std::optional<WireField> read_wire_field(WireReader& reader) {
  WireField f;
  std::string_view what;
  if (!read_field(reader, f, what)) return std::nullopt;
  return f;
}

std::string wire_fault_text(const WireFault& fault) {
  return fmt::format("protobuf wire error at byte {}: {}", fault.at, fault.what);
}

std::vector<WireField> field_values(std::string_view message, uint32_t number) {
  std::vector<WireField> out;
  for_each_field(message, number, [&](const WireField& f) {
    out.push_back(f);
    return true;
  });
  return out;
}

std::optional<WireField> first_field(std::string_view message, uint32_t number) {
  std::optional<WireField> out;
  for_each_field(message, number, [&](const WireField& f) {
    out = f;
    return false;
  });
  return out;
}

void read_key_values(std::string_view message, uint32_t number, AttributeMap& into) {
  Decoder(message).read_key_values(message, number, into, 1);
}

std::string render_any_value(std::string_view any_value) { return Decoder(any_value).render(any_value, 1); }

std::string hex_lower(std::string_view bytes) { return core::to_hex(bytes); }

std::string write_json_string(std::string_view text) {
  std::string out;
  core::append_json_string(out, text, core::ControlEscapes::Numeric);
  return out;
}

std::string attributes_json(const AttributeMap& attributes, size_t limit, bool& dropped) {
  return payload_text(attributes, limit, std::numeric_limits<size_t>::max(), dropped);
}

std::string attributes_json(const AttributeMap& attributes) {
  bool dropped = false;
  return attributes_json(attributes, std::numeric_limits<size_t>::max(), dropped);
}

DecodedExport decode_trace_export(std::string_view body) {
  std::vector<SpanRecord> spans;
  Decoder d(body);
  d.check(body);
  for_each_field(body, field::kResourceSpans, [&](const WireField& rs) {
    if (!rs.is_bytes()) return true;
    d.check(rs.bytes);
    auto resource = std::make_shared<AttributeMap>();
    d.cut = false;
    if (auto r = first_field(rs.bytes, field::kResource); r && r->is_bytes()) {
      d.check(r->bytes);
      d.read_key_values(r->bytes, field::kResourceAttributes, *resource, 1);
    }
    const bool resource_cut = d.cut;
    const std::shared_ptr<const AttributeMap> shared = std::move(resource);
    for_each_field(rs.bytes, field::kScopeSpans, [&](const WireField& ss) {
      if (!ss.is_bytes()) return true;
      d.check(ss.bytes);
      for_each_field(ss.bytes, field::kSpans, [&](const WireField& span) {
        if (!span.is_bytes()) return true;
        if (auto record = decode_span(span.bytes, shared, resource_cut, d)) spans.push_back(std::move(*record));
        return true;
      });
      return true;
    });
    return true;
  });
  return {std::move(spans), d.fault()};
}

}  // namespace gw::ledger
