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

std::string json_float_text(double value) {
  if (!std::isfinite(value)) return "null";
  std::string out;
  if (std::signbit(value)) out += '-';
  if (value == 0) return out + "0.0";
  // The shortest round-trip digits, in the form d.ddde±x.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(end - buf));
  size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  // value = 0.digits × 10^point
  const int n = static_cast<int>(digits.size());
  const int point = exponent + 1;
  if (point >= n && point <= 16) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    fmt::format_to(std::back_inserter(out), "e{}", point - 1);
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string valid = utf8_lossy(text);
  out += '"';
  for (char ch : valid) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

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
