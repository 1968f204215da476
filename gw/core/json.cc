/*
 * Turns JSON values into text, compact or indented by two spaces a level, with its own rules for
 * floats and string escapes. The public functions lead to write_value, which walks a value
 * recursively and appends to one string, handing floats to json_float_text and strings and keys to
 * append_json_string. Both number writers share shortest_digits and differ in where they place the
 * point.
 */
#include "gw/core/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gw/core/paths.h"

namespace gw::core {

namespace {

void append_indent(std::string& out, size_t level) { out.append(2 * level, ' '); }

// A template because the sorted and the insertion-ordered JSON are separate types; members come
// out in the order the given type iterates them.
template <typename Json>
void write_value(std::string& out, const Json& v, JsonStyle style, size_t level) {
  using nlohmann::detail::value_t;
  const bool pretty = style == JsonStyle::Pretty;
  switch (v.type()) {
    case value_t::null:
    case value_t::discarded:
      out += "null";
      return;
    case value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case value_t::number_integer:
      fmt::format_to(std::back_inserter(out), "{}", v.template get<int64_t>());
      return;
    case value_t::number_unsigned:
      fmt::format_to(std::back_inserter(out), "{}", v.template get<uint64_t>());
      return;
    case value_t::number_float:
      out += json_float_text(v.template get<double>());
      return;
    case value_t::string:
      append_json_string(out, v.template get_ref<const std::string&>());
      return;
    case value_t::binary: {
      // Not produced by our own values; written as the array of its bytes.
      Json bytes = Json::array();
      for (uint8_t b : v.get_binary()) bytes.push_back(b);
      write_value(out, bytes, style, level);
      return;
    }
    case value_t::object:
    case value_t::array:
      break;
  }
  const bool object = v.is_object();
  // Settled before the brackets are opened, so an empty container stays on one line in the pretty
  // style too.
  if (v.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  out += object ? '{' : '[';
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!first) out += ',';
    first = false;
    if (pretty) {
      out += '\n';
      append_indent(out, level + 1);
    }
    if (object) {
      append_json_string(out, it.key());
      out += pretty ? ": " : ":";
    }
    write_value(out, it.value(), style, level + 1);
  }
  if (pretty) {
    out += '\n';
    // The closing bracket lines up with the line that opened it, one level less than the members.
    append_indent(out, level);
  }
  out += object ? '}' : ']';
}

template <typename Json>
std::string json_text(const Json& value, JsonStyle style) {
  std::string out;
  write_value(out, value, style, 0);
  return out;
}

}  // namespace

namespace {

// The shortest decimal digits that read back to `magnitude` (finite, above
// 0), with the place of the decimal point: magnitude = 0.digits × 10^point.
struct ShortestDigits {
  std::string digits;
  int point = 0;
};

ShortestDigits shortest_digits(double magnitude) {
  // Ample room: 17 digits, a point and an exponent such as e-308 take 23 characters, so the
  // conversion cannot run out of space.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(end - buf));  // d.ddde±x
  size_t e = text.find('e');
  ShortestDigits d;
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  // One is added because the point moves from behind the first digit to before it: 1234.5 prints
  // as 1.2345e+03, giving digits "12345" and point 4.
  d.point = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  return d;
}

}  // namespace

std::string json_float_text(double value) {
  // JSON has no infinity or NaN. They and zero must leave early, since shortest_digits expects a
  // finite value above zero.
  if (!std::isfinite(value)) return "null";
  std::string out;
  if (std::signbit(value)) out += '-';
  if (value == 0) return out + "0.0";
  const auto [digits, point] = shortest_digits(std::fabs(value));
  const int n = static_cast<int>(digits.size());
  // A whole number keeps ".0" so that it reads back as a float: 1500 has digits "15" and point 4,
  // giving "1500.0".
  if (point >= n && point <= 16) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits: "125" with point 2 gives "12.5".
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  } else if (point > -5 && point <= 0) {
    // 0.00012 has digits "12" and point -3, so three zeros go in between.
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else {
    // Beyond those ranges the exponent form takes over: 1e16 (point 17) gives "1e16", and 1e-6
    // (point -5) gives "1e-6".
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    fmt::format_to(std::back_inserter(out), "e{}", point - 1);
  }
  return out;
}

std::string plain_decimal_text(double value) {
  std::string out;
  if (std::signbit(value)) out += '-';
  if (value == 0 || !std::isfinite(value)) return out + "0";
  const auto [digits, point] = shortest_digits(std::fabs(value));
  const int n = static_cast<int>(digits.size());
  // No upper bound and no ".0" here: 1e20 is written out as a one and twenty zeros.
  if (point >= n) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
  } else if (point > 0) {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text, ControlEscapes controls) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool short_forms = controls == ControlEscapes::Short;
  const bool yaml = controls == ControlEscapes::Yaml;
  // Holds the repaired copy only when the text is not valid UTF-8; it must outlive valid, which
  // may view it.
  const std::string lossy = is_utf8(text) ? std::string() : utf8_lossy(text);
  const std::string_view valid = lossy.empty() ? text : std::string_view(lossy);
  auto hex4 = [&](char32_t cp) {
    out += "\\u";
    // Four digits are enough, as no code point passed here lies above U+FFFF.
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
  };
  out.reserve(out.size() + valid.size() + 2);
  out += '"';
  size_t plain = 0;  // start of the bytes not yet written, none of which needs escaping
  for (size_t i = 0; i < valid.size(); ++i) {
    auto c = static_cast<unsigned char>(valid[i]);
    if (yaml && c >= 0x7F) {
      // The lead bytes of every code point the YAML form escapes besides C0.
      if (c != 0x7F && c != 0xC2 && c != 0xE2 && c != 0xEF) continue;
      auto [cp, len] = code_point_at(valid, i);
      bool escaped = cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFFFE ||
                     cp == 0xFFFF;
      if (!escaped) continue;
      out.append(valid, plain, i - plain);
      hex4(cp);
      // Steps to the last byte of the code point, and the loop's own increment goes past it: for
      // the three bytes of U+2028, i moves by two.
      i += len - 1;
      plain = i + 1;
      continue;
    }
    // Outside the YAML form, DEL and multibyte text pass through unescaped.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(valid, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (short_forms && c == '\b') {
          out += "\\b";
        } else if (short_forms && c == '\f') {
          out += "\\f";
        } else {
          hex4(c);
        }
    }
  }
  // Writes the run after the last escape, or the whole text if nothing was escaped.
  out.append(valid, plain);
  out += '"';
}

std::string yaml_quote(std::string_view text) {
  std::string out;
  append_json_string(out, text, ControlEscapes::Yaml);
  return out;
}

// The level is the depth at which the value sits in text already begun: its first line gets no
// indent, and at level 1 members stand at four spaces and the closing bracket at two.
void append_json(std::string& out, const nlohmann::json& value, JsonStyle style, size_t level) {
  write_value(out, value, style, level);
}

void append_json(std::string& out, const nlohmann::ordered_json& value, JsonStyle style, size_t level) {
  write_value(out, value, style, level);
}

std::string json_pretty(const nlohmann::json& value) { return json_text(value, JsonStyle::Pretty); }

std::string json_pretty(const nlohmann::ordered_json& value) { return json_text(value, JsonStyle::Pretty); }

std::string json_compact(const nlohmann::json& value) { return json_text(value, JsonStyle::Compact); }

std::string json_compact(const nlohmann::ordered_json& value) { return json_text(value, JsonStyle::Compact); }

}  // namespace gw::core
