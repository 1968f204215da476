// Decoding a request body: the JSON read once with positions, then its members read as fields.
#include "gw/engine/ops/op_decode.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gw/core/json.h"
#include "gw/core/paths.h"

namespace gw::engine {

// Lines count from 1, so 0 is free to mean "no position": the text was read, but its fields were
// refused.
std::string OpDecodeError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

namespace {

// Reading happens in two steps. The JSON text is read once, through the
// library's event interface so that duplicate keys and the nesting depth can
// be seen; the operation's name is matched on the way and its other members
// are held back as a small tree. Then the held-back members are given the
// meaning of the operation's fields. Only problems of the first step have a
// position in the body.

constexpr size_t kMaxDepth = 127;

/// A JSON value read but not yet interpreted. Integers keep their sign class,
/// so that a range check can name the number as written.
struct Held {
  // Integers from zero up are Unsigned and those below are Negative, so -5 for an unsigned field
  // can be reported as out of range rather than as a wrong type.
  enum class Kind : uint8_t { Null, Boolean, Negative, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t negative = 0;
  uint64_t unsigned_value = 0;
  double number = 0;
  std::string text;
  std::vector<std::string> keys;  // objects: keys[i] names items[i]
  std::vector<Held> items;
};
using Kind = Held::Kind;

/// Control characters written as escapes, so that a message stays on one line.
std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Without the cast, bytes from 0x80 up could be negative and would pass for control
    // characters; as it is, they are copied unchanged and UTF-8 text stays whole.
    auto u = static_cast<unsigned char>(c);
    if (u == '\n') out += "\\n";
    else if (u == '\r') out += "\\r";
    else if (u == '\t') out += "\\t";
    else if (u < 0x20 || u == 0x7f) out += fmt::format("\\u{:04x}", u);
    else out += c;
  }
  return out;
}

// Names what was found in a message: scalars with their value, containers by kind alone, so a
// large array does not fill the message.
std::string found_text(const Held& v) {
  switch (v.kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return fmt::format("boolean `{}`", v.boolean);
    case Kind::Negative: return fmt::format("integer `{}`", v.negative);
    case Kind::Unsigned: return fmt::format("integer `{}`", v.unsigned_value);
    case Kind::Float:
      return fmt::format("floating point `{}`",
                         std::isfinite(v.number) ? core::json_float_text(v.number) : fmt::format("{}", v.number));
    case Kind::String: {
      std::string out = "string ";
      core::append_json_string(out, v.text);
      return out;
    }
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

// For a value of the wrong kind: 5 where text is wanted gives "invalid type: integer `5`, expected
// a string".
std::string invalid_type(const Held& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found_text(v), expected);
}

// For an integer that the field's range cannot hold: -1 gives "invalid value: integer `-1`,
// expected u64".
std::string invalid_value(const Held& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found_text(v), expected);
}

// The name comes from the request, so its control characters are escaped before it is put in the
// message.
std::string unknown_variant(std::string_view name) {
  std::string out = fmt::format("unknown variant `{}`, expected one of ", one_line(name));
  for (size_t i = 0; i < kOpCount; ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", kOpNames[i]);
  }
  return out;
}

// ---- Step 2: values as field types -------------------------------------

/// A refusal's message, or nothing when the value was read.
using Fault = std::optional<std::string>;

// Moves the text out, so a held value can be read only once.
Fault read_value(Held& v, std::string& out) {
  if (v.kind != Kind::String) return invalid_type(v, "a string");
  out = std::move(v.text);
  return std::nullopt;
}

Fault read_value(Held& v, bool& out) {
  if (v.kind != Kind::Boolean) return invalid_type(v, "a boolean");
  out = v.boolean;
  return std::nullopt;
}

// A float is refused even when it is whole: 3.0 is an invalid type here, while -3 is an invalid
// value.
Fault read_value(Held& v, uint64_t& out) {
  if (v.kind == Kind::Negative) return invalid_value(v, "u64");
  if (v.kind != Kind::Unsigned) return invalid_type(v, "u64");
  out = v.unsigned_value;
  return std::nullopt;
}

Fault read_value(Held& v, uint32_t& out) {
  if (v.kind == Kind::Negative) return invalid_value(v, "u32");
  if (v.kind != Kind::Unsigned) return invalid_type(v, "u32");
  // Compared before the cast, which would otherwise wrap: 4294967296 would become 0.
  if (v.unsigned_value > std::numeric_limits<uint32_t>::max()) return invalid_value(v, "u32");
  out = static_cast<uint32_t>(v.unsigned_value);
  return std::nullopt;
}

// Negative values fit as they are; an unsigned one must not exceed 9223372036854775807.
Fault read_value(Held& v, int64_t& out) {
  if (v.kind == Kind::Negative) {
    out = v.negative;
    return std::nullopt;
  }
  if (v.kind != Kind::Unsigned) return invalid_type(v, "i64");
  if (v.unsigned_value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return invalid_value(v, "i64");
  out = static_cast<int64_t>(v.unsigned_value);
  return std::nullopt;
}

// Takes integers as well, so a coordinate may be written 3 or 3.0. Integers beyond 2^53 may be
// rounded.
Fault read_value(Held& v, double& out) {
  switch (v.kind) {
    case Kind::Float: out = v.number; return std::nullopt;
    case Kind::Negative: out = static_cast<double>(v.negative); return std::nullopt;
    case Kind::Unsigned: out = static_cast<double>(v.unsigned_value); return std::nullopt;
    default: return invalid_type(v, "f64");
  }
}

// Declared ahead of the templates that call them for nested records; their bodies need the field
// tables defined further on.
Fault read_value(Held& v, arch::Design& out);
Fault read_value(Held& v, arch::Part& out);
Fault read_value(Held& v, Seat& out);

// Stops at the first bad element and passes its message up unchanged, without an index. `out` then
// holds the elements before it, which does no harm because the whole operation is dropped on a
// fault.
template <class T>
Fault read_value(Held& v, std::vector<T>& out) {
  if (v.kind != Kind::Array) return invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.items.size());
  for (Held& item : v.items) {
    T value{};
    if (Fault f = read_value(item, value)) return f;
    out.push_back(std::move(value));
  }
  return std::nullopt;
}

/// Null and a missing member both mean "not given".
template <class T>
Fault read_value(Held& v, std::optional<T>& out) {
  // Null is accepted here alone. A plain field refuses it as an invalid type, even one that may be
  // left out.
  if (v.kind == Kind::Null) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (Fault f = read_value(v, value)) return f;
  out = std::move(value);
  return std::nullopt;
}

// ---- Step 2: fields of records and operations ------------------------------

template <class T>
struct FieldDef {
  std::string_view key;
  bool required;  // otherwise a missing field keeps the struct's default
  // Hides the member's type, so that one table can describe members of different types.
  std::function<Fault(Held&, T&)> read;
};

// The member's type picks the `read_value` overload at compile time, so a field whose type has no
// overload does not compile.
template <class T, class M>
FieldDef<T> field(std::string_view key, bool required, M T::*member) {
  return {key, required, [member](Held& v, T& out) { return read_value(v, out.*member); }};
}
template <class T, class M>
FieldDef<T> required(std::string_view key, M T::*member) {
  return field(key, true, member);
}
template <class T, class M>
FieldDef<T> defaulted(std::string_view key, M T::*member) {
  return field(key, false, member);
}

std::string with_elements(std::string_view description, size_t count) {
  return fmt::format("{} with {} element{}", description, count, count == 1 ? "" : "s");
}

/// Fills `out` from an object (members matched by exact key, others skipped)
/// or an array (values in field order, defaults for the missing tail).
template <class T>
Fault read_fields(Held& from, const std::vector<FieldDef<T>>& fields, std::string_view description, T& out) {
  if (from.kind == Kind::Object) {
    std::vector<bool> seen(fields.size(), false);
    for (size_t i = 0; i < from.items.size(); ++i) {
      for (size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].key != from.keys[i]) continue;
        // Only known keys are checked for repeats; an unknown key may occur any number of times.
        // "op" never gets here, since the reader keeps it out of the held members.
        if (seen[f]) return fmt::format("duplicate field `{}`", fields[f].key);
        seen[f] = true;
        if (Fault fault = fields[f].read(from.items[i], out)) return fault;
        break;
      }
    }
    // Runs after the members were read, so a bad value is reported before a missing one. With
    // several missing, the first in field order is named.
    for (size_t f = 0; f < fields.size(); ++f) {
      if (!seen[f] && fields[f].required) return fmt::format("missing field `{}`", fields[f].key);
    }
    return std::nullopt;
  }
  // The array form.
  const size_t given = from.items.size();
  // The operation's name is not counted: ["place","a","b","c"] gives "invalid length 3, expected
  // struct variant Op::Place with 2 elements".
  if (given > fields.size()) {
    return fmt::format("invalid length {}, expected {}", given, with_elements(description, fields.size()));
  }
  for (size_t f = 0; f < fields.size(); ++f) {
    if (f < given) {
      if (Fault fault = fields[f].read(from.items[f], out)) return fault;
    } else if (fields[f].required) {
      // Defaults can fill the tail only if no required field lies in it: ["place","a"] stops at
      // `name` with length 1.
      return fmt::format("invalid length {}, expected {}", given, with_elements(description, fields.size()));
    }
  }
  return std::nullopt;
}

// A nested record may turn out to be any JSON value, so its kind is checked first. Operations go
// straight to `read_fields`, because the reader lets through only an object or an array as the
// outermost value.
template <class T>
Fault read_record(Held& v, const std::vector<FieldDef<T>>& fields, std::string_view description, T& out) {
  if (v.kind != Kind::Object && v.kind != Kind::Array) return invalid_type(v, description);
  return read_fields(v, fields, description, out);
}

Fault read_value(Held& v, arch::Part& out) {
  static const std::vector<FieldDef<arch::Part>> fields = {
      required("name", &arch::Part::name),
      defaulted("does", &arch::Part::does),
  };
  return read_record(v, fields, "struct Part", out);
}

// No field is required, so {} and [] both give a default design.
Fault read_value(Held& v, arch::Design& out) {
  static const std::vector<FieldDef<arch::Design>> fields = {
      defaulted("template", &arch::Design::template_), defaulted("why", &arch::Design::why),
      defaulted("about", &arch::Design::about),        defaulted("src", &arch::Design::src),
      defaulted("ext", &arch::Design::ext),            defaulted("part", &arch::Design::part),
  };
  return read_record(v, fields, "struct Design", out);
}

Fault read_value(Held& v, Seat& out) {
  static const std::vector<FieldDef<Seat>> fields = {
      required("region", &Seat::region), defaulted("name", &Seat::name), defaulted("agent", &Seat::agent),
      defaulted("task", &Seat::task),    defaulted("group", &Seat::group), defaulted("x", &Seat::x),
      defaulted("y", &Seat::y),
  };
  return read_record(v, fields, "struct Seat", out);
}

/// The fields of each operation, in declaration order; none for the others.
template <class T>
const std::vector<FieldDef<T>>& op_fields() {
  // With an empty table, members of an object are skipped, but an array with anything after the
  // name is refused: ["scan",1] has length 1 where 0 is expected.
  static const std::vector<FieldDef<T>> none;
  return none;
}

// Specialises `op_fields` for one operation. The order of the arguments is the order of the array
// form, so moving a field changes which requests are understood. An operation with fields but no
// entry would use the empty table and ignore its members.
#define GW_OP_FIELDS(T, ...)                                      \
  template <>                                                     \
  const std::vector<FieldDef<ops::T>>& op_fields<ops::T>() {      \
    static const std::vector<FieldDef<ops::T>> fields = {__VA_ARGS__}; \
    return fields;                                                \
  }

// Both are required, so {"op":"place","kind":"x"} is refused with "missing field `name`".
GW_OP_FIELDS(Place, required("kind", &ops::Place::kind), required("name", &ops::Place::name))
GW_OP_FIELDS(Contract, defaulted("task", &ops::Contract::task))
GW_OP_FIELDS(Brief, required("intent", &ops::Brief::intent))
GW_OP_FIELDS(Found, required("name", &ops::Found::name), required("intent", &ops::Found::intent),
             required("design", &ops::Found::design))
GW_OP_FIELDS(Emit, defaulted("check", &ops::Emit::check))
GW_OP_FIELDS(Decided, required("what", &ops::Decided::what), required("why", &ops::Decided::why),
             defaulted("about", &ops::Decided::about), defaulted("supersedes", &ops::Decided::supersedes),
             defaulted("region", &ops::Decided::region), defaulted("deadend", &ops::Decided::deadend))
GW_OP_FIELDS(Context, required("paths", &ops::Context::paths))
GW_OP_FIELDS(Assign, required("region", &ops::Assign::region), defaulted("task", &ops::Assign::task),
             defaulted("ticket", &ops::Assign::ticket))
GW_OP_FIELDS(Adopt, required("template", &ops::Adopt::template_), defaulted("name", &ops::Adopt::name))
GW_OP_FIELDS(Init, defaulted("name", &ops::Init::name))
GW_OP_FIELDS(Start, required("task", &ops::Start::task))
GW_OP_FIELDS(Finish, required("id", &ops::Finish::id))
GW_OP_FIELDS(Plan, defaulted("agents", &ops::Plan::agents))
GW_OP_FIELDS(Board, defaulted("seats", &ops::Board::seats))
GW_OP_FIELDS(Conflict, required("a", &ops::Conflict::a), required("b", &ops::Conflict::b))
GW_OP_FIELDS(Decide, defaulted("dismiss", &ops::Decide::dismiss), defaulted("unmute", &ops::Decide::unmute))
GW_OP_FIELDS(Park, defaulted("region", &ops::Park::region), defaulted("done", &ops::Park::done),
             defaulted("next", &ops::Park::next))
GW_OP_FIELDS(Stopped, defaulted("limit", &ops::Stopped::limit))
GW_OP_FIELDS(Past, required("symbol", &ops::Past::symbol), defaulted("path", &ops::Past::path),
             defaulted("limit", &ops::Past::limit))
GW_OP_FIELDS(Ci, defaulted("base", &ops::Ci::base))

#undef GW_OP_FIELDS

/// How a message names a variant: its tag with the first letter in upper case
/// ("Place" for "place").
std::string variant_name(size_t index) {
  std::string name(kOpNames[index]);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

using Built = std::expected<Op, std::string>;

// One instance per variant number. It starts from the struct's defaults, so fields the request
// leaves out keep them.
template <size_t I>
Built build_op(Held& held) {
  using T = std::variant_alternative_t<I, Op>;
  T out{};
  std::string description = fmt::format("struct variant Op::{}", variant_name(I));
  if (Fault f = read_fields(held, op_fields<T>(), description, out)) return std::unexpected(std::move(*f));
  return Op(std::in_place_index<I>, std::move(out));
}

// Turns an operation number known only at run time into the instance made for it: entry i is
// `build_op<i>`. The table follows the variant by itself when an operation is added.
template <size_t... I>
constexpr std::array<Built (*)(Held&), sizeof...(I)> op_builders(std::index_sequence<I...>) {
  return {&build_op<I>...};
}
constexpr auto kBuilders = op_builders(std::make_index_sequence<kOpCount>());

// ---- Step 1: the JSON text -------------------------------------------

/// Where reading stands in the body, as a line (from 1) and the column of the
/// last byte read (bytes since the line began).
std::pair<size_t, size_t> line_column(std::string_view body, size_t consumed) {
  // A count past the end of the body is brought back to it, so the loop below stays inside the
  // text.
  consumed = std::min(consumed, body.size());
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < consumed; ++i) {
    if (body[i] == '\n' && i + 1 < consumed) {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, consumed - line_start};
}

// `consumed` includes the byte complained about, so the column points at that byte, counted from
// 1.
OpDecodeError positioned(std::string message, std::string_view body, size_t consumed) {
  auto [line, column] = line_column(body, consumed);
  return {std::move(message), line, column};
}

/// A forward iterator over the body that leaves behind how far the reader got,
/// since the event interface does not tell.
class Cursor {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // A forward iterator has to be default constructible.
  Cursor() = default;
  // `mark` points to a variable outside the iterator, so copies the library makes go on reporting
  // to the same place. The end iterator gets none.
  Cursor(const char* at, const char** mark) : at_(at), mark_(mark) {}
  reference operator*() const { return *at_; }
  Cursor& operator++() {
    ++at_;
    if (mark_ != nullptr) *mark_ = at_;
    return *this;
  }
  Cursor operator++(int) {
    Cursor before = *this;
    ++*this;
    return before;
  }
  // Compares the position alone, so that a marked cursor can equal the unmarked end.
  bool operator==(const Cursor& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char** mark_ = nullptr;
};

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

/// The event side of the reading: matches "op" and holds everything else back.
class Reader {
 public:
  using json = nlohmann::json;

  // Keeps a view of the body and a pointer to the caller's mark; both must outlive the reader. The
  // callbacks below return false to stop the parse, after setting `error_`.
  Reader(std::string_view body, const char* const* mark) : body_(body), mark_(mark) {}

  bool null() { return scalar(Held{}); }
  bool boolean(bool value) {
    Held h;
    h.kind = Kind::Boolean;
    h.boolean = value;
    return scalar(std::move(h));
  }
  bool number_integer(json::number_integer_t value) {
    Held h;
    // A "-0" arrives here as zero and is held as Unsigned, so unsigned fields accept it.
    h.kind = value < 0 ? Kind::Negative : Kind::Unsigned;
    h.negative = value;
    h.unsigned_value = value < 0 ? 0 : static_cast<uint64_t>(value);
    return scalar(std::move(h));
  }
  bool number_unsigned(json::number_unsigned_t value) {
    Held h;
    h.kind = Kind::Unsigned;
    h.unsigned_value = value;
    return scalar(std::move(h));
  }
  // Integers too large for 64 bits also arrive here, so an integer field refuses them as floating
  // point.
  bool number_float(json::number_float_t value, const json::string_t&) {
    Held h;
    h.kind = Kind::Float;
    h.number = value;
    return scalar(std::move(h));
  }
  bool string(json::string_t& value) {
    Held h;
    h.kind = Kind::String;
    h.text = std::move(value);
    return scalar(std::move(h));
  }
  bool binary(json::binary_t&) { return fail("unexpected binary value"); }  // not produced by JSON text
  bool start_object(size_t) { return open(Kind::Object); }
  bool start_array(size_t) { return open(Kind::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    after_number_ = false;
    // Depth 1 is the operation itself. An "op" deeper down is an ordinary key.
    if (depth_ == 1) {
      if (name == "op") {
        if (op_seen_) return fail("duplicate field `op`");
        op_seen_ = true;
        // The key is not stored, since its value is not either; this keeps `keys` and `items` of
        // the object in step.
        awaiting_name_ = true;
        return true;
      }
      held_.keys.push_back(std::move(name));
      return true;
    }
    open_.back()->keys.push_back(std::move(name));
    return true;
  }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // The library's text begins with its own tag and position; keep what follows.
    std::string_view what = ex.what();
    // The tag in brackets spells it "parse_error", so the search with a blank finds the phrase
    // after it. The position ends at the next ": ", and the rest is kept. A text without the
    // phrase stays whole.
    size_t at = what.find("parse error");
    if (at != std::string_view::npos) {
      size_t colon = what.find(": ", at);
      if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    }
    // The library's text may quote raw bytes of the body, which need not be UTF-8.
    error_ = positioned(core::utf8_lossy(what), body_, position);
    return false;
  }

  const std::optional<OpDecodeError>& error() const { return error_; }
  std::optional<size_t> op() const { return op_; }
  Held& held() { return held_; }

 private:
  /// True when the next value is the operation's name.
  bool wants_name() const { return depth_ == 1 && (awaiting_name_ || (form_ == Kind::Array && !op_)); }

  // The position comes from the mark, so this must be called while the offending value is the last
  // thing read.
  bool fail(std::string message) {
    // In {"op":5} the number ends only when "}" has been read, 8 bytes in; stepping back one gives
    // column 7, the 5. A number that ends the body needs no step back.
    size_t consumed = static_cast<size_t>(*mark_ - body_.data());
    // A number is known only once the byte after it was read; point at its end.
    if (after_number_ && consumed > 0 && !is_number_byte(body_[consumed - 1])) --consumed;
    error_ = positioned(std::move(message), body_, consumed);
    return false;
  }

  // An unknown name stops the parse at once, so it is reported even if the rest of the body is
  // malformed.
  bool take_name(const Held& value) {
    awaiting_name_ = false;
    if (value.kind != Kind::String) return fail(invalid_type(value, "an operation name"));
    op_ = op_index(value.text);
    if (!op_) return fail(unknown_variant(value.text));
    return true;
  }

  // The reference holds until the next item goes into the same container, which may move its
  // items.
  Held& keep(Held&& value) {
    Held& container = open_.empty() ? held_ : *open_.back();
    container.items.push_back(std::move(value));
    return container.items.back();
  }

  bool scalar(Held&& value) {
    // Set before the checks below, because `fail` uses it to place the error.
    after_number_ = value.kind == Kind::Negative || value.kind == Kind::Unsigned || value.kind == Kind::Float;
    if (depth_ == 0) return fail(invalid_type(value, "internally tagged enum Op"));
    if (wants_name()) return take_name(value);
    keep(std::move(value));
    return true;
  }

  bool open(Kind kind) {
    after_number_ = false;
    // A container where the name belongs is refused by its kind alone, before its contents are
    // read; `take_name` accepts nothing but a string.
    if (wants_name()) {
      Held shape;
      shape.kind = kind;
      return take_name(shape);
    }
    // The outermost value counts as 1, so 127 levels pass and the next is refused. Held values are
    // read and destroyed recursively, so this also bounds the stack they need.
    if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
    // The outermost container is `held_` itself and is not put on `open_`, which therefore has one
    // entry fewer than the depth.
    if (depth_ == 1) {
      form_ = kind;
      held_.kind = kind;
      return true;
    }
    Held container;
    container.kind = kind;
    // The address stays good while this container is open: its parent gets no further item, and so
    // cannot reallocate, until `close` drops the pointer.
    open_.push_back(&keep(std::move(container)));
    return true;
  }

  bool close() {
    after_number_ = false;
    if (depth_ == 1) {
      // In an object the name may come last, so its absence is known only at the closing bracket.
      // This is also what lets `decode_op` use the number without a check.
      if (!op_) return fail("missing field `op`");
    } else {
      open_.pop_back();
    }
    --depth_;
    return true;
  }

  std::string_view body_;
  const char* const* mark_;
  size_t depth_ = 0;
  // In an array the first element is the name; in an object the name may stand anywhere.
  Kind form_ = Kind::Null;
  bool op_seen_ = false;
  bool awaiting_name_ = false;
  bool after_number_ = false;
  std::optional<size_t> op_;
  Held held_;                // members or elements besides the name, in order
  std::vector<Held*> open_;  // containers being filled inside held_; each points into its parent
  std::optional<OpDecodeError> error_;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_blanks(std::string_view body, size_t at) {
  while (at < body.size() && is_blank(body[at])) ++at;
  return at;
}

// Looks at the first byte alone; whether "t" really begins "true" is left to the library.
bool starts_value(char c) {
  return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' ||
         c == 'n';
}

}  // namespace

std::expected<Op, OpDecodeError> decode_op(std::string_view body) {
  size_t at = skip_blanks(body, 0);
  if (at == body.size()) return std::unexpected(positioned("EOF while parsing a value", body, at));
  // Checked here because the library would step over a byte order mark.
  if (!starts_value(body[at])) return std::unexpected(positioned("expected value", body, at + 1));

  const char* mark = body.data();
  Reader reader(body, &mark);
  Cursor first(body.data(), &mark);
  Cursor last(body.data() + body.size(), nullptr);
  // Not strict, so the library stops after the first value. What follows is checked last, and a
  // fault in the fields is reported before trailing text.
  bool read = nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json,
                                        /*strict=*/false);
  if (!read) {
    if (reader.error()) return std::unexpected(*reader.error());
    return std::unexpected(positioned("unreadable JSON", body, static_cast<size_t>(mark - body.data())));
  }

  Built op = kBuilders[*reader.op()](reader.held());
  // Just the message, without a position: held values do not remember where they stood.
  if (!op) return std::unexpected(OpDecodeError{std::move(op.error())});

  // An accepted body ends in a closing bracket, which needs no look at the next byte, so the mark
  // stands right behind it. For {"op":"scan"} x that is offset 13, and the "x" is reported at
  // column 15.
  size_t end = skip_blanks(body, static_cast<size_t>(mark - body.data()));
  if (end != body.size()) return std::unexpected(positioned("trailing characters", body, end + 1));
  return std::move(*op);
}

}  // namespace gw::engine
