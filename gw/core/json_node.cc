/*
 * Turns JSON text into a JsonNode tree, then matches the tree against a list of field names and
 * C++ types. The nlohmann parser sends events to TreeBuilder, which keeps a stack of open
 * containers and puts each value where slot() points. json_record then gives one pointer per
 * field, and the caller reads each through the read_json_value overload for its type. The pointers
 * lead into the tree, so it must outlive them unchanged. The readers write to their out argument
 * only on success.
 */
#include "gw/core/json_node.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace gw::core {

namespace {

// Bounds the recursion when the finished tree is destroyed as well as the stack here: 256 nested
// arrays parse, the 257th '[' is refused.
constexpr size_t kMaxDepth = 256;

// Builds the tree from the parser's events. Only the innermost open container
// grows, so the pointers on the stack stay valid.
class TreeBuilder {
 public:
  using Json = nlohmann::json;

  JsonNode root;
  std::string fault;

  bool null() { return leaf(JsonNode{}); }
  bool boolean(bool v) {
    JsonNode n;
    n.type = JsonNode::Type::Boolean;
    n.boolean = v;
    return leaf(std::move(n));
  }
  bool number_integer(Json::number_integer_t v) {
    JsonNode n;
    // The parser sends literals with a minus sign here, so "-0" is the one that is not negative;
    // it becomes Unsigned 0.
    if (v >= 0) {
      n.type = JsonNode::Type::Unsigned;
      n.unsigned_ = static_cast<uint64_t>(v);
    } else {
      n.type = JsonNode::Type::Integer;
      n.integer = v;
    }
    n.number = static_cast<double>(v);
    return leaf(std::move(n));
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    JsonNode n;
    n.type = JsonNode::Type::Unsigned;
    n.unsigned_ = v;
    // Above 2^53 this rounds: 9007199254740993 gives 9007199254740992 here, while unsigned_ stays
    // exact.
    n.number = static_cast<double>(v);
    return leaf(std::move(n));
  }
  // Integers too large for 64 bits arrive here too: 18446744073709551616 becomes a Float, which
  // the uint32_t reader refuses.
  bool number_float(Json::number_float_t v, const Json::string_t&) {
    JsonNode n;
    n.type = JsonNode::Type::Float;
    n.number = v;
    return leaf(std::move(n));
  }
  bool string(Json::string_t& v) {
    JsonNode n;
    n.type = JsonNode::Type::String;
    n.text = std::move(v);
    return leaf(std::move(n));
  }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON text"); }
  bool start_object(size_t) { return open(JsonNode::Type::Object); }
  bool key(Json::string_t& k) {
    // The name waits here until slot() creates the member. Its value comes next, so one pending
    // name is enough at any depth.
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(JsonNode::Type::Array); }
  bool end_array() { return close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) { return fail(e.what()); }

 private:
  bool fail(std::string why) {
    if (fault.empty()) fault = std::move(why);
    return false;
  }
  // Creates the place for the next value. Appending may move earlier siblings, but those are
  // closed and no longer on the stack.
  JsonNode* slot() {
    if (stack_.empty()) return &root;
    JsonNode* top = stack_.back();
    if (top->type == JsonNode::Type::Array) return &top->items.emplace_back();
    return &top->members.emplace_back(std::move(key_), JsonNode{}).second;
  }
  bool leaf(JsonNode n) {
    *slot() = std::move(n);
    return true;
  }
  bool open(JsonNode::Type type) {
    if (stack_.size() >= kMaxDepth) return fail("nesting too deep");
    JsonNode* n = slot();
    // Must be set before the next event, because slot() treats an open container that is not an
    // Array as an object.
    n->type = type;
    stack_.push_back(n);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<JsonNode*> stack_;
  std::string key_;
};

}  // namespace

Result<JsonNode> parse_json_node(std::string_view text) {
  TreeBuilder builder;
  // The last two arguments make text after the value an error and refuse comments.
  bool ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true, false);
  if (!ok) {
    return std::unexpected(CoreError::parse(builder.fault.empty() ? "invalid JSON" : builder.fault));
  }
  // A member is not moved implicitly on return; without std::move the whole tree would be copied.
  return std::move(builder.root);
}

Result<std::vector<const JsonNode*>> json_record_items(std::span<const JsonNode> items,
                                                       std::span<const std::string_view> fields, size_t required) {
  if (items.size() < required || items.size() > fields.size()) {
    return std::unexpected(CoreError::parse(
        fmt::format("invalid length {}, expected {} to {} values", items.size(), required, fields.size())));
  }
  // With three fields and two required, two items leave the third pointer null.
  std::vector<const JsonNode*> out(fields.size(), nullptr);
  for (size_t i = 0; i < items.size(); ++i) out[i] = &items[i];
  return out;
}

Result<std::vector<const JsonNode*>> json_record(const JsonNode& value, std::span<const std::string_view> fields,
                                                 size_t required) {
  if (value.type == JsonNode::Type::Array) return json_record_items(value.items, fields, required);
  if (value.type != JsonNode::Type::Object) return std::unexpected(CoreError::parse("expected an object or an array"));
  std::vector<const JsonNode*> out(fields.size(), nullptr);
  for (const auto& [name, node] : value.members) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] != name) continue;
      // A member holding JSON null still fills its slot, so a null followed by a repeat is a
      // duplicate as well.
      if (out[i] != nullptr) return std::unexpected(CoreError::parse(fmt::format("duplicate field `{}`", name)));
      out[i] = &node;
      break;
    }
  }
  // Indexes `out` directly, so `required` must not exceed the number of fields.
  for (size_t i = 0; i < required; ++i) {
    if (out[i] == nullptr) return std::unexpected(CoreError::parse(fmt::format("missing field `{}`", fields[i])));
  }
  return out;
}

bool read_json_value(const JsonNode& node, std::string& out) {
  if (node.type != JsonNode::Type::String) return false;
  out = node.text;
  return true;
}

bool read_json_value(const JsonNode& node, uint32_t& out) {
  // Goes by how the number was written: 1.0 is a Float and is refused although it is whole.
  if (node.type != JsonNode::Type::Unsigned || node.unsigned_ > std::numeric_limits<uint32_t>::max()) return false;
  out = static_cast<uint32_t>(node.unsigned_);
  return true;
}

bool read_json_value(const JsonNode& node, double& out) {
  if (!node.is_number()) return false;
  out = node.number;
  return true;
}

bool read_json_value(const JsonNode& node, bool& out) {
  if (node.type != JsonNode::Type::Boolean) return false;
  out = node.boolean;
  return true;
}

bool read_json_value(const JsonNode& node, std::vector<std::string>& out) {
  if (node.type != JsonNode::Type::Array) return false;
  // Collected aside so that a non-string late in the array leaves `out` as it was.
  std::vector<std::string> list;
  list.reserve(node.items.size());
  for (const JsonNode& item : node.items) {
    if (item.type != JsonNode::Type::String) return false;
    list.push_back(item.text);
  }
  out = std::move(list);
  return true;
}

}  // namespace gw::core
