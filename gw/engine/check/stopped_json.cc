// Writing and strictly reading back the compact JSON texts stored with a stopped record.
#include "gw/engine/check/stopped_json.h"

#include <fmt/format.h>

#include "gw/core/json.h"
#include "gw/core/json_node.h"
#include "gw/spec/violation_json.h"

namespace gw::engine {

namespace {

using core::JsonNode;

// Every text starts in a buffer of this size; most fit.
constexpr size_t kBufferStart = 128;

// The comma goes before a key, not after a value, so the first key of each object must pass true
// and no trailing comma can arise. The caller writes the value straight after.
void key(std::string& out, std::string_view name, bool first = false) {
  if (!first) out += ',';
  core::append_json_string(out, name);
  out += ':';
}

void list(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    core::append_json_string(out, items[i]);
  }
  out += ']';
}

// The field comes first in the message although it is the second argument: bad("a reach", "files")
// gives "invalid value of field `files` in a reach".
core::CoreError bad(std::string_view what, std::string_view field) {
  return core::CoreError::parse(fmt::format("invalid value of field `{}` in {}", field, what));
}

// A null node means the field was left out: that counts as success and `out` keeps its default.
// Missing required fields are therefore not noticed here; the count passed to json_record has to
// catch them.
template <typename T>
bool read_field(const JsonNode* node, T& out) {
  return node == nullptr || core::read_json_value(*node, out);
}

core::Result<Decided> read_decided(const JsonNode& value) {
  static constexpr std::string_view names[] = {"id", "what", "why"};
  // The 3 makes all the names required, so a decision without its "why" is refused.
  auto f = core::json_record(value, names, 3);
  if (!f) return std::unexpected(std::move(f.error()));
  Decided d;
  // The id is unsigned, so a text with -1 is refused instead of wrapping round to a large number.
  if (!read_field((*f)[0], d.id)) return std::unexpected(bad("a decision", "id"));
  if (!read_field((*f)[1], d.what)) return std::unexpected(bad("a decision", "what"));
  if (!read_field((*f)[2], d.why)) return std::unexpected(bad("a decision", "why"));
  return d;
}

}  // namespace

// This text has the violation's own format, so it is read back with spec::read_violation_json and
// not by a reader in this namespace.
std::string detected_json(const spec::Violation& violation) { return spec::violation_json_text(violation); }

// Appends to `out` without clearing it, so the object can be written into the middle of a larger
// text. The other write functions do the same.
void write_against_json(const Against& against, std::string& out) {
  out += '{';
  key(out, "rule", true);
  core::append_json_string(out, against.rule);
  key(out, "name");
  core::append_json_string(out, against.name);
  key(out, "why");
  core::append_json_string(out, against.why);
  key(out, "decisions");
  out += '[';
  for (size_t i = 0; i < against.decisions.size(); ++i) {
    const Decided& d = against.decisions[i];
    if (i > 0) out += ',';
    out += '{';
    key(out, "id", true);
    out += std::to_string(d.id);
    key(out, "what");
    core::append_json_string(out, d.what);
    key(out, "why");
    core::append_json_string(out, d.why);
    out += '}';
  }
  // Closes the decisions array and then the object; with no decisions the text ends in
  // "decisions":[]}.
  out += "]}";
}

void write_attempt_json(const Attempt& attempt, std::string& out) {
  out += '{';
  key(out, "path", true);
  core::append_json_string(out, attempt.path);
  key(out, "base");
  core::append_json_string(out, attempt.base);
  key(out, "added");
  list(out, attempt.added);
  key(out, "clipped");
  // Written as a JSON literal because the reader refuses a number such as 1 for this field.
  out += attempt.clipped ? "true" : "false";
  out += '}';
}

void write_reach_json(const Reach& reach, std::string& out) {
  out += '{';
  key(out, "from", true);
  core::append_json_string(out, reach.from);
  key(out, "files");
  out += std::to_string(reach.files);
  key(out, "names");
  list(out, reach.names);
  key(out, "together");
  // A non-finite number has no JSON form. Since null reads back as absent, such a value returns as
  // an empty optional and not as itself.
  out += reach.together ? core::json_float_text(*reach.together) : "null";
  out += '}';
}

// record_findings stores this text when it closes a record as fixed. Reading the record back looks
// up "removed" by name, so that key must keep its spelling.
std::string closed_how_json(std::string_view path, const std::vector<std::string>& removed) {
  std::string out;
  out.reserve(kBufferStart);
  out += '{';
  key(out, "path", true);
  core::append_json_string(out, path);
  key(out, "removed");
  list(out, removed);
  out += '}';
  return out;
}

std::string against_json(const Against& against) {
  std::string out;
  out.reserve(kBufferStart);
  write_against_json(against, out);
  return out;
}

std::string attempt_json(const Attempt& attempt) {
  std::string out;
  out.reserve(kBufferStart);
  write_attempt_json(attempt, out);
  return out;
}

std::string reach_json(const Reach& reach) {
  std::string out;
  out.reserve(kBufferStart);
  write_reach_json(reach, out);
  return out;
}

// Works in three stages, as the other two readers do: parse the text, match it to the field names,
// then convert each field. The first failure returns its error and the partly filled value is
// dropped. The text may be an object or an array in the order of `names`, so ["r","n"] gives rule
// "r" and name "n".
core::Result<Against> read_against_json(std::string_view text) {
  auto value = core::parse_json_node(text);
  if (!value) return std::unexpected(std::move(value.error()));
  static constexpr std::string_view names[] = {"rule", "name", "why", "decisions"};
  // The last argument is how many names, counted from the front, must be present. Required names
  // therefore have to come before optional ones in the list.
  auto f = core::json_record(*value, names, 1);
  if (!f) return std::unexpected(std::move(f.error()));
  Against a;
  if (!read_field((*f)[0], a.rule)) return std::unexpected(bad("a rule", "rule"));
  if (!read_field((*f)[1], a.name)) return std::unexpected(bad("a rule", "name"));
  if (!read_field((*f)[2], a.why)) return std::unexpected(bad("a rule", "why"));
  // A list that is left out means no decisions, but one that is present must be an array: both {}
  // and null are refused. One bad decision refuses the whole text.
  if (const JsonNode* list = (*f)[3]) {
    if (list->type != JsonNode::Type::Array) return std::unexpected(bad("a rule", "decisions"));
    for (const JsonNode& item : list->items) {
      auto d = read_decided(item);
      if (!d) return std::unexpected(std::move(d.error()));
      a.decisions.push_back(std::move(*d));
    }
  }
  return a;
}

core::Result<Attempt> read_attempt_json(std::string_view text) {
  auto value = core::parse_json_node(text);
  if (!value) return std::unexpected(std::move(value.error()));
  static constexpr std::string_view names[] = {"path", "base", "added", "clipped"};
  // With three required names, ["a","b",["x"]] is accepted and leaves clipped false, while
  // ["a","b"] is refused.
  auto f = core::json_record(*value, names, 3);
  if (!f) return std::unexpected(std::move(f.error()));
  Attempt a;
  if (!read_field((*f)[0], a.path)) return std::unexpected(bad("an attempt", "path"));
  if (!read_field((*f)[1], a.base)) return std::unexpected(bad("an attempt", "base"));
  if (!read_field((*f)[2], a.added)) return std::unexpected(bad("an attempt", "added"));
  if (!read_field((*f)[3], a.clipped)) return std::unexpected(bad("an attempt", "clipped"));
  return a;
}

core::Result<Reach> read_reach_json(std::string_view text) {
  auto value = core::parse_json_node(text);
  if (!value) return std::unexpected(std::move(value.error()));
  static constexpr std::string_view names[] = {"from", "files", "names", "together"};
  auto f = core::json_record(*value, names, 3);
  if (!f) return std::unexpected(std::move(f.error()));
  Reach r;
  if (!read_field((*f)[0], r.from)) return std::unexpected(bad("a reach", "from"));
  // The count must be an unsigned integer in the text: 0 is accepted, -1 and 1.0 are not.
  if (!read_field((*f)[1], r.files)) return std::unexpected(bad("a reach", "files"));
  if (!read_field((*f)[2], r.names)) return std::unexpected(bad("a reach", "names"));
  // Handled apart from read_field because null is allowed here and means the same as a missing
  // field. An integer is accepted too, so 2 becomes 2.0, but the string "2" is refused.
  if (const JsonNode* together = (*f)[3]; together != nullptr && together->type != JsonNode::Type::Null) {
    if (!together->is_number()) return std::unexpected(bad("a reach", "together"));
    r.together = together->number;
  }
  return r;
}

}  // namespace gw::engine
