// The one JSON writer: every JSON text the program prints goes through it, in
// the pretty form (terminal) or the compact form (servers).
//
// Numbers are written as programs reading us expect: integers in decimal,
// floats in the shortest text that reads back to the same double and always
// with a '.' or an exponent ("3.0", "0.25", "1e-7", "1e21"); NaN and the
// infinities, which JSON cannot hold, are written as null. Strings are
// escaped minimally (quote, backslash, control characters); everything else,
// U+2028 and U+2029 included, is written as UTF-8, and invalid UTF-8 is
// replaced by U+FFFD so that the output is always valid JSON.
//
// Keys come in the order the value iterates them: nlohmann::json keeps its
// object keys in ascending byte order, nlohmann::ordered_json in insertion
// order (for records with a fixed field order).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace gw::core {

/// Two blanks of indentation per level, ": " after keys, "{}" and "[]" for
/// empty containers; no final line end.
std::string json_pretty(const nlohmann::json& value);
std::string json_pretty(const nlohmann::ordered_json& value);

/// No blanks and no line ends.
std::string json_compact(const nlohmann::json& value);
std::string json_compact(const nlohmann::ordered_json& value);

enum class JsonStyle { Pretty, Compact };

/// Appends `value` as it would stand `level` levels deep in a pretty document
/// (its nested lines indented accordingly); used to compose records by hand.
void append_json(std::string& out, const nlohmann::json& value, JsonStyle style, size_t level);
void append_json(std::string& out, const nlohmann::ordered_json& value, JsonStyle style, size_t level);

/// A double as JSON text (see above); "null" when not finite.
std::string json_float_text(double value);

/// A finite double as the shortest decimal text that reads back to it, never
/// with an exponent and without a fraction when whole: "1", "0.5", "-0",
/// "1" and 300 zeros for 1e300. (Not finite: "0", signed as the value.)
std::string plain_decimal_text(double value);

/// How control characters other than line feed, carriage return and tab are
/// escaped: backspace and form feed as "\\b" and "\\f" (Short), or every one
/// of them as "\\u00xx" (Numeric, the form trace payloads are stored in).
/// Yaml is Numeric and also escapes DEL, the C1 controls, U+2028, U+2029,
/// U+FFFE and U+FFFF, which a YAML reader refuses or reads as line breaks.
enum class ControlEscapes { Short, Numeric, Yaml };

/// Appends `text` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text, ControlEscapes controls = ControlEscapes::Short);

/// `text` as a YAML double-quoted scalar that reads back unchanged (invalid
/// UTF-8 aside, which becomes U+FFFD): a JSON string with the Yaml escapes.
std::string yaml_quote(std::string_view text);

}  // namespace gw::core
