// Strict reading of JSON records that the program stored itself. The parsed
// value keeps what a permissive reader loses: the members of an object in
// their written order with repeats, and whether a number was written as an
// integer. Records are then read field by field, from an object (members by
// name) or from an array (values in declaration order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gw/core/error.h"

namespace gw::core {

struct JsonNode {
  enum class Type : uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  int64_t integer = 0;    // Integer: a negative number written without fraction or exponent
  uint64_t unsigned_ = 0; // Unsigned: a non-negative one
  double number = 0;      // every number, as a double
  std::string text;       // String
  std::vector<JsonNode> items;
  std::vector<std::pair<std::string, JsonNode>> members;  // written order, repeats kept

  bool is_number() const { return type == Type::Integer || type == Type::Unsigned || type == Type::Float; }
};

/// Exactly one JSON value, optionally surrounded by space, tab, CR and LF.
/// Malformed JSON, anything after the value and nesting deeper than 256 levels
/// are Parse errors.
Result<JsonNode> parse_json_node(std::string_view text);

/// The field values of a record, by field index; null for a field left out.
/// Object form: members are taken by name, names that are no field are
/// skipped, a field named twice is refused. Array form: values in field order,
/// no more than `fields` and at least `required`. Every field below index
/// `required` must be present.
Result<std::vector<const JsonNode*>> json_record(const JsonNode& value, std::span<const std::string_view> fields,
                                                 size_t required);
/// The array form over a run of values.
Result<std::vector<const JsonNode*>> json_record_items(std::span<const JsonNode> items,
                                                       std::span<const std::string_view> fields, size_t required);

// Value readers: false when the value has another form.
/// A string (null refused).
bool read_json_value(const JsonNode& node, std::string& out);
/// An integer from 0 to 4294967295 written without fraction or exponent.
bool read_json_value(const JsonNode& node, uint32_t& out);
/// Any number.
bool read_json_value(const JsonNode& node, double& out);
bool read_json_value(const JsonNode& node, bool& out);
/// An array of strings.
bool read_json_value(const JsonNode& node, std::vector<std::string>& out);

}  // namespace gw::core
