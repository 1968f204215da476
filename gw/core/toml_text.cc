#include "gw/core/toml_text.h"

#include <fmt/format.h>

#include "gw/core/paths.h"

namespace gw::core {

namespace {

// TOML's control characters: U+0000–U+001F and U+007F.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Appends `text` escaped for a basic string. With `line_feeds`, a line feed is
// written as itself (for a multi-line basic string); so is a tab in that case.
void append_escaped(std::string& out, std::string_view text, bool line_feeds) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += line_feeds ? "\t" : "\\t"; break;
      case '\n': out += line_feeds ? "\n" : "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (is_control(c)) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
}

// What a text holds, as far as the choice of a string form goes.
struct Holds {
  bool double_quote = false;
  bool apostrophe = false;
  bool backslash = false;
  bool line_feed = false;
  bool other_control = false;  // a control character other than tab and line feed
  bool three_double_quotes = false;
  bool three_apostrophes = false;
};

Holds survey(std::string_view text) {
  Holds h;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"') h.double_quote = true;
    if (c == '\'') h.apostrophe = true;
    if (c == '\\') h.backslash = true;
    if (c == '\n') h.line_feed = true;
    if (is_control(c) && c != '\t' && c != '\n') h.other_control = true;
  }
  h.three_double_quotes = text.find("\"\"\"") != std::string_view::npos;
  h.three_apostrophes = text.find("'''") != std::string_view::npos;
  return h;
}

std::string toml_string_utf8(std::string_view text) {
  const Holds h = survey(text);
  std::string out;
  out.reserve(text.size() + 8);
  auto wrap = [&](std::string_view open, std::string_view close) {
    out += open;
    out += text;
    out += close;
    return out;
  };
  if (!h.double_quote && !h.backslash && !h.line_feed && !h.other_control) return wrap("\"", "\"");
  if (!h.apostrophe && !h.line_feed && !h.other_control) return wrap("'", "'");
  // A multi-line string may end in one or two of its own quote characters
  // right before the closing three: readers take them as part of the value.
  if (!h.backslash && !h.other_control && !h.three_double_quotes) return wrap("\"\"\"\n", "\"\"\"");
  if (!h.other_control && !h.three_apostrophes) return wrap("'''\n", "'''");
  if (!h.line_feed) return toml_quote(text);
  out += "\"\"\"\n";
  append_escaped(out, text, true);
  out += "\"\"\"";
  return out;
}

}  // namespace

std::string toml_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  append_escaped(out, text, false);
  out.push_back('"');
  return out;
}

std::string quote_toml_basic(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      default: out.push_back(is_control(c) ? ' ' : ch);
    }
  }
  out.push_back('"');
  return out;
}

std::string toml_string(std::string_view text) {
  if (is_utf8(text)) return toml_string_utf8(text);
  return toml_string_utf8(utf8_lossy(text));
}

}  // namespace gw::core
